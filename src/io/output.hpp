// Snapshots of the fields for visualisation.
#pragma once

#include <string>
#include <vector>

namespace tolvena {

void outkolm();

// A continuation, or a snapshot, refuses to go on (status 1, nothing changed) when snapshot
// files are here but their index "_contents.0" is missing or empty: the next snapshot would
// be written over them from record 1. Does nothing when keep_last_out = 1.
void refuse_lost_snapshot_index();

// A new start never adds to an earlier run's series: every snapshot file and "_contents.0"
// found is moved into a new directory "earlier-snapshots-N" (the first N free), with the
// run's "nxnz.0" and "platform.s" when the series has this run's grid, and the log says so.
void set_aside_snapshots();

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
