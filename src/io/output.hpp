// Snapshots of the fields for visualisation.
#pragma once

#include <string>
#include <vector>

namespace tolvena {

void outkolm();

// The files a snapshot writes with the current switches, its index last.
std::vector<std::string> snapshot_outputs();

// On continuing from the model time time: cuts the snapshot series back to its last snapshot
// whose time is not after time (the index, and every file this run writes), so that the series
// goes on in increasing time.
void trim_snapshots(double time);

}  // namespace tolvena
