// The run log "sys.msg" and the ways a run ends: numbered stops (the code on standard error
// with the word STOP, and as exit status), failures that end with status 1, and the normal end.
// reads: process (nloop, time, sec_year)
#pragma once

#include <string>

namespace tolvena {

// Stop codes of the program, one table.
namespace stopcode {
constexpr int zone_size_x = 16;        // grid zone fractions in x do not add up to 1
constexpr int zone_nelem_x = 17;       // grid zone element counts in x do not match nx
constexpr int zone_size_z = 18;        // grid zone fractions in z
constexpr int zone_nelem_z = 19;       // grid zone element counts in z
constexpr int temp_file = 21;          // initial temperature file unreadable / option 10
constexpr int maxwell_step = 22;       // Maxwell update unstable for this step
constexpr int softening_table = 25;    // softening table cannot be used
constexpr int too_many_inhom = 26;     // more inhomogeneities than the tables hold
constexpr int too_many_soft = 27;      // more softening points than the tables hold
constexpr int thermal_step = 37;       // heat step above its stability limit
constexpr int intrusion_rate = 38;     // intrusion probability above 1
constexpr int inverted_element = 41;   // negative triangle area
constexpr int stopped_by_signal = 75;  // SIGTERM or SIGINT: stopped after a save, to be continued
constexpr int normal_end = 999;        // the run reached its end time
constexpr int failure = 1;             // every other failure (input errors, divergence, ...)
}  // namespace stopcode

// Appends a line with the step number and model time, then text, to "sys.msg".
void sysmsg(const std::string& text);

// Ends the run with a numbered stop: "STOP n" on standard error, exit status n.
[[noreturn]] void stop_numbered(int code);

// Ends a failed run that has already reported itself: exit status 1, nothing more written.
[[noreturn]] void stop_failure();

// Reports an input or run error on standard error and ends with status 1.
[[noreturn]] void fatal(const std::string& message);

// Ends the run with a failure if a write to a file did not succeed.
void check_write(bool ok, const std::string& file);

// Called by every stop helper, once its message is written, in place of ending the process;
// it must not return. The fuzz targets set one that throws, so that a refused input unwinds
// back to them with the program's messages and statuses unchanged. The program sets none.
using StopHook = void (*)(int status);
void set_stop_hook(StopHook hook);

}  // namespace tolvena
