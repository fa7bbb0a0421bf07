// The program's command line, `tolvena [OPTIONS] [RUN_DIR]`, and the checks a start makes
// before it takes the run lock: the run directory, a readable "tolvena.inp", and a run that has
// already reached its end time, which is left alone. Without arguments the program works in the
// working directory exactly as it always has; no option changes a result or a file.
// reads: process (time_max, sec_year)
#pragma once

#include <string>

namespace tolvena {

// Exit status of a command line the program refuses.
inline constexpr int usage_status = 2;

struct Options {
    bool help = false;
    bool version = false;
    bool exit_zero = false;       // a normal end exits with 0 instead of 999
    double progress_every = 0.0;  // wall-clock seconds between progress reports; 0 = none
    std::string run_dir;          // "" = the working directory
};

// Reads the arguments. A mistake (an unknown option, a second directory, an interval that is
// not a positive number of seconds) is written with the usage on standard error and ends the
// program with status 2 before any file is opened or created.
Options parse_options(int argc, char** argv);

// The text of --help: what the program reads and writes, its exit statuses and options.
std::string help_text();

// Makes the run directory the working directory and checks that "tolvena.inp" can be read
// there; either failure ends the program with status 1, naming the directory, and creates
// nothing.
void enter_run_dir(const std::string& run_dir);

// Ends the program with the normal end's status, writing no file, when the run in the working
// directory has already reached the time_max of its parameter file: the last end or start
// that the log "sys.msg" records is a normal end at or after time_max, and the run's indexes
// are there. A "restart.rec" (an explicit choice of the save to continue from) is obeyed
// instead. Runs before the run lock is taken and before anything is written.
void leave_finished_run_alone();

}  // namespace tolvena
