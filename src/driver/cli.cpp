// The command line and the checks before the run lock: options, run directory, a readable
// parameter file, and a finished run left alone.
// reads: process (time_max)   writes: process (sec_year), the parameter members (read_param_file)
#include "driver/cli.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/params.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

constexpr double default_progress_every = 5.0;  // seconds of wall time between progress reports
constexpr std::streamoff log_tail = 65536;      // bytes of the log's end that the finished check reads

constexpr const char* usage_line = "usage: tolvena [--help] [--version] [--progress[=SECONDS]] [--exit-zero] [RUN_DIR]";

[[noreturn]] void refuse_usage(const std::string& why) {
    std::fprintf(stderr, "tolvena: %s\n%s\n(tolvena --help says what each option does)\n", why.c_str(), usage_line);
    std::exit(usage_status);
}

double progress_interval(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || !(v > 0.0))
        refuse_usage("--progress=" + text + ": the interval must be a positive number of seconds");
    return v;
}

// The last bytes of a file, from the start of a line; "" when it cannot be read.
std::string tail_of(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    const std::streamoff from = size > log_tail ? size - log_tail : 0;
    in.seekg(from);
    std::string text(static_cast<std::size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (from > 0) {
        const std::size_t nl = text.find('\n');
        text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
    }
    return text;
}

// Model time in Myr of a log header line "Loops: N Time[Ma]: T"; NaN when it is not one.
double header_time_myr(const std::string& head) {
    const std::string key = "Time[Ma]: ";
    const std::size_t at = head.find(key);
    if (head.rfind("Loops: ", 0) != 0 || at == std::string::npos) return NAN;
    const std::string value = head.substr(at + key.size());
    char* stop = nullptr;
    const double t = std::strtod(value.c_str(), &stop);
    return stop != value.c_str() && *stop == '\0' ? t : NAN;
}

// Model time in Myr of the normal end when it is the latest end or start the log records;
// NaN when a start came after it, when there is none, or when its header cannot be read.
double logged_normal_end_myr() {
    std::vector<std::string> lines;
    std::istringstream in(tail_of("sys.msg"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (std::size_t k = lines.size(); k-- > 0;) {
        if (lines[k].rfind(run_start_mark, 0) == 0) return NAN;
        if (lines[k] == normal_end_mark) return k > 0 ? header_time_myr(lines[k - 1]) : NAN;
    }
    return NAN;
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options o;
    bool options_end = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (!options_end && a == "--") {
            options_end = true;
        } else if (!options_end && (a == "--help" || a == "-h")) {
            o.help = true;
        } else if (!options_end && a == "--version") {
            o.version = true;
        } else if (!options_end && a == "--exit-zero") {
            o.exit_zero = true;
        } else if (!options_end && a == "--progress") {
            o.progress_every = default_progress_every;
        } else if (!options_end && a.rfind("--progress=", 0) == 0) {
            o.progress_every = progress_interval(a.substr(11));
        } else if (!options_end && !a.empty() && a[0] == '-') {
            refuse_usage("unknown option '" + a + "'");
        } else if (a.empty()) {
            refuse_usage("the run directory is an empty name");
        } else if (!o.run_dir.empty()) {
            refuse_usage("one run directory at most: '" + o.run_dir + "' and '" + a + "' were given");
        } else {
            o.run_dir = a;
        }
    }
    return o;
}

std::string help_text() {
    return std::string(usage_line) + R"(

Runs the model of the parameter file "tolvena.inp" in the run directory (default: the
working directory), or continues it from its last save when the restart index "_contents.rs"
is there. A run that has already reached its time_max is left alone: raise time_max in
tolvena.inp to extend it from its last save.

Options:
  -h, --help           this text
  --version            the version, the commit, the compiler and the flags of this build
  --progress[=SECONDS] one line on standard output every SECONDS of wall time (default 5):
                       step, model time, percentage of time_max, model time per wall-clock
                       hour and the wall time to the end. The progress lines of the model
                       (dt_print) and the remeshing notices then go to the log sys.msg, as in
                       quiet mode, and its other lines for standard output are left out.
  --exit-zero          a normal end exits with status 0 instead of 999, for job scripts,
                       schedulers' job dependencies and CI; every other status is unchanged
  RUN_DIR              the run directory; nothing is written outside it

Reads (in the run directory): tolvena.inp; when present phasedat.inp, the initial temperature
  file named in tolvena.inp, intrus.inp, hydrother.inp, the saves *.rs with _contents.rs, and
  restart.rec (the number of the save to continue from; renamed restart.rec.used once used).
Writes (in the run directory): the log sys.msg (appended: start, end, wall time and every
  fatal message with its status), area.dat, forc.0, the snapshots *.0 with _contents.0, the
  saves *.rs with _contents.rs, platform.s, nxnz.0, the set-up's temp0.dat, vbc.s and pisos.rs,
  and the lock tolvena.lock; progress lines on standard output, error messages on standard error.

Exit statuses:
  999    normal end (231 as the shell shows it; 0 with --exit-zero)
  75     stopped by SIGTERM or SIGINT after writing a save and a snapshot: start again to continue
  2      the command line is refused (nothing was read or written)
  1      every other failure: unreadable or inconsistent input, another run in the directory,
         a failed write, a run that diverged
  16-19  grid zones, 21 initial temperature file, 22 Maxwell step, 25 softening table,
  26, 27 parameter tables too small, 37 heat step, 38 intrusion rate, 41 inverted element
  128+N  killed by signal N (137 for SIGKILL): start again to continue from the last save

Example, a job step under a scheduler:
  tolvena --exit-zero --progress=60 /scratch/me/rift
)";
}

void enter_run_dir(const std::string& run_dir) {
    if (!run_dir.empty() && chdir(run_dir.c_str()) != 0)
        fatal("tolvena: cannot enter the run directory " + run_dir + " (" + os_reason(errno) + ")");
    const int fd = open(param_file_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fatal(std::string("tolvena: cannot open ") + param_file_name + " for reading in the directory " +
              working_dir() + " (" + os_reason(errno) + "); nothing was written there");
    close(fd);
}

void leave_finished_run_alone() {
    if (access("restart.rec", F_OK) == 0) return;
    // A run whose indexes are not all there is not left alone: the start's own refusals say
    // what is missing.
    if (access("_contents.0", F_OK) != 0 || (access("time.rs", F_OK) == 0 && access("_contents.rs", F_OK) != 0)) return;
    const double end_myr = logged_normal_end_myr();
    if (std::isnan(end_myr)) return;
    // The parameter file is read as the run would read it, writing nothing; the start reads it
    // again from the beginning.
    read_param_file(param_file_name);
    const double time_max_myr = process.time_max / process.sec_year / 1.0e6;
    if (!(end_myr >= time_max_myr)) return;
    std::printf("tolvena: this run is finished at %s Myr (time_max %s Myr); raise time_max to extend it\n",
                short_real(end_myr, 6).c_str(), short_real(time_max_myr, 6).c_str());
    stop_numbered(stopcode::normal_end);
}

}  // namespace tolvena
