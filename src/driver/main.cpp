// The program entry: the command line, the start of the run, the time loop and the normal end.
// reads: process (time, time_max)
#include <cstdio>

#include "driver/cli.hpp"
#include "driver/log.hpp"
#include "driver/run.hpp"
#include "driver/state.hpp"
#include "driver/version.hpp"

using namespace tolvena;

int main(int argc, char** argv) {
    // Progress lines reach a redirected output file as they are written, for whoever follows
    // a long run with tail.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The command line, then the checks that write nothing: the run directory with its
    // parameter file, and a run that has already reached its end time.
    const Options opt = parse_options(argc, argv);
    if (opt.help || opt.version) {
        std::fputs(opt.help ? help_text().c_str() : version_text("tolvena").c_str(), stdout);
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
    }
    start_run(opt, true);
    while (process.time < process.time_max) run_step();
    close_run();
    normal_end();
}
