// The run log "sys.msg" and the ways a run ends: numbered stops (the code on standard error
// with the word STOP, and as exit status), failures that end with status 1, and the normal end.
// Besides the messages of the routines, the log records each start (date, version and commit,
// working directory, time_max, threads, vector instructions) and each end (exit status, wall
// time, mean rate), and every fatal message. Under --progress standard output carries the
// progress reports alone.
// reads: process (nloop, time, sec_year, time_max, restarted), inout (dt_print)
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

// The log's text of a normal end, always its last line, and the beginning of the record that
// every start writes before it builds or restores the model ("run: new start to time_max ...").
inline constexpr const char* normal_end_mark = "Congratulations !";
inline constexpr const char* run_start_mark = "run: ";

// Appends a line with the step number and model time, then text, to "sys.msg".
void sysmsg(const std::string& text);

// The system's reason for a failed call, as text ("no space left on device").
std::string os_reason(int err);

// The absolute path of the working directory, "." when the system cannot tell it.
std::string working_dir();

// Opens the run's records in the log, once the run lock is held: the date and time, the
// version and commit, the working directory. From here on every end of the program is
// recorded in the log with its exit status and wall time, and every fatal message with it.
void start_log();

// Records the kind of start (new start or continuation), time_max, the thread count and the
// vector instructions of the build; the wall-clock rate of the run counts from here. Called
// once the parameters are read, before the model is built or restored.
void log_run_start();

// The normal end: the end record with the wall time and the mean rate, "Congratulations !",
// and the numbered stop 999 (or status 0 after set_exit_zero).
[[noreturn]] void normal_end();

// A normal end exits with status 0 instead of 999 (--exit-zero); every other status is kept.
void set_exit_zero();

// --progress: from here on the real standard output takes only the progress reports, one at
// most every `every` seconds of wall time. The routines' own lines for standard output are
// left out, their progress and mesh-test lines go to the log as in quiet mode (parts_quiet).
void keep_stdout_for_progress(double every);

// True when the progress and mesh-test lines of the routines go to the log instead of standard
// output: in quiet mode (dt_print = 0) and under --progress.
bool parts_quiet();

// A progress line of the time loop: standard output, or the log under --progress.
void progress_line(const std::string& text);

// Called once per time step: writes the progress report when its interval has passed.
void report_progress();

// A line of a failure report that the routines write on standard output: there (on standard
// error under --progress, which keeps standard output for its reports), and into the log.
void failure_line(const std::string& text);

// Ends the run with a numbered stop: "STOP n" on standard error, exit status n.
[[noreturn]] void stop_numbered(int code);

// Ends a failed run that has already reported itself: exit status 1, nothing more written
// than the end record of the log.
[[noreturn]] void stop_failure();

// Ends a failed run with its message, written as failure_line writes it: exit status 1.
[[noreturn]] void stop_failure(const std::string& message);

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
