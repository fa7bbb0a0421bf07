// The start of a run and one pass of its time loop, shared by the program and the Python
// module: the same calls in the same order, so a model stepped from Python gives the same bits.
#pragma once

#include <string>

#include "driver/cli.hpp"

namespace tolvena {

// Starts the run in opt.run_dir as the program does: enters the directory, leaves a finished
// run alone, takes the run lock, opens the log and "area.dat", reads the parameters, and makes
// a new start or continues from the save. With catch_signals, SIGTERM and SIGINT end the run
// after the step in progress with a save and a snapshot. A write beyond the file-size limit
// fails and is reported, instead of ending the process.
void start_run(const Options& opt, bool catch_signals);

// One pass of the time loop: the step counters, the progress lines, the step (kolm_), the
// particles, a remeshing when due, the snapshot, save and diagnostics when due, and the time
// advance. The caller loops while the model time is below time_max.
void run_step();

// Sets the z (m) of the top row of nodes to z[0 .. nx-1], between two steps, and brings the
// inverse triangle areas of the top row of elements and the next step's strain rates up to
// date, as the grid motion does after its own surface processes. Returns "" when done; a text
// saying why when a height is not finite or would invert an element of the top row, and then
// the model is left as it was.
std::string set_top_heights(const double* z);

// Closes "area.dat" and flushes standard output, checking both: the end of a run.
void close_run();

}  // namespace tolvena
