// Snapshots of the fields for visualisation.
#pragma once

#include <string>
#include <vector>

namespace tolvena {

void outkolm();

// The files a snapshot writes with the current switches, its index last.
std::vector<std::string> snapshot_outputs();

// On continuing from the model time time: cuts the snapshot series (the index, and every file
// this run writes) back to the snapshots that the continuation will not write again: those up
// to half a dt_out after time, since its first snapshot, one dt_out after time, stands for the
// earlier run's snapshot nearest to it. That first snapshot, whenever it comes (a stop signal
// may bring it early), also replaces any earlier-run snapshot at or after its own time, so the
// series goes on in increasing time, with none twice.
void trim_snapshots(double time);

}  // namespace tolvena
