// The program's command line and what a start records: the options and their refusals, the run
// directory, a finished run left alone and extended, the progress reports, the normal end's
// status for job scripts, and the start and end records of the log.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/inp.hpp"
#include "support/scratch.hpp"

namespace tolvena::testing {
namespace {

namespace fs = std::filesystem;

constexpr int normal_end = 999 % 256;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs the program with a command line in the scratch directory; its output goes beside it
// (out.txt, err.txt in the scratch directory itself), so that a run directory below it holds
// only what the program wrote.
RunResult run_args(const Scratch& s, const std::string& args) {
    const std::string cmd = "cd '" + s.dir + "' && '" + TOLVENA_BIN + "' " + args + " >out.txt 2>err.txt </dev/null";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, s.read("out.txt"), s.read("err.txt")};
}

// Every file of a directory with its contents.
std::map<std::string, std::string> files_of(const std::string& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        m[e.path().filename().string()] = ss.str();
    }
    return m;
}

std::vector<std::string> names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> v;
    for (const auto& [name, _] : files) v.push_back(name);
    return v;
}

// True when the parts stand in the line in this order, the first at its start.
bool in_order(const std::string& line, std::initializer_list<std::string> parts) {
    std::size_t at = 0;
    for (const std::string& p : parts) {
        const std::size_t k = line.find(p, at);
        if (k == std::string::npos || (at == 0 && k != 0)) return false;
        at = k + p.size();
    }
    return true;
}

// "2026-12-31 19:52:25"
bool date_and_time(const std::string& s) {
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    if (s.size() != shape.size()) return false;
    for (std::size_t k = 0; k < s.size(); ++k)
        if (shape[k] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[k])) : s[k] != shape[k]) return false;
    return true;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

// A short heat-only column (84 steps, two saves), ready to run in the directory "run".
void make_run(const Scratch& s, const std::string& time_max_kyr = "250.", const Overrides& extra = {}) {
    fs::create_directories(s.path("run"));
    s.write("run/tolvena.inp", param_file(heat_column(time_max_kyr, extra)));
}

TEST(CommandLine, TableOfCommandLines) {
    struct Case {
        const char* name;
        const char* args;
        bool with_model;  // "run/tolvena.inp" is there beforehand
        int status;
        std::vector<std::string> out, err;  // texts the output must hold
        bool runs;                          // the model runs; otherwise nothing is created anywhere
    };
    const Case cases[] = {
        {"help",
         "--help run",
         true,
         0,
         {"usage: tolvena [", "--progress[=SECONDS]", "--exit-zero", "RUN_DIR", "Reads", "Writes",
          "Exit statuses:", "999", "75 "},
         {},
         false},
        {"short help", "-h", false, 0, {"usage: tolvena ["}, {}, false},
        {"version", "--version run", true, 0, {"tolvena ", "commit: "}, {}, false},
        {"a typo", "--hepl run", true, 2, {}, {"tolvena: unknown option '--hepl'", "usage: tolvena ["}, false},
        {"a single dash", "- run", true, 2, {}, {"unknown option '-'"}, false},
        {"two run directories",
         "run other",
         true,
         2,
         {},
         {"one run directory at most: 'run' and 'other'", "usage:"},
         false},
        {"an interval of zero",
         "--progress=0 run",
         true,
         2,
         {},
         {"--progress=0: the interval must be a positive number of seconds"},
         false},
        {"an interval with letters", "--progress=5s run", true, 2, {}, {"positive number of seconds"}, false},
        {"a run directory that does not exist",
         "nowhere",
         false,
         1,
         {},
         {"tolvena: cannot enter the run directory nowhere (no such file or directory)"},
         false},
        {"a run directory without a parameter file",
         "run",
         false,
         1,
         {},
         {"cannot open tolvena.inp for reading in the directory /",
          "/run (no such file or directory); nothing was written there"},
         false},
        {"the run directory", "run", true, normal_end, {"you have NEW start conditions"}, {"STOP 999"}, true},
        {"a normal end with status 0", "--exit-zero run", true, 0, {}, {"STOP 999"}, true},
        {"the end of the options", "--exit-zero -- run", true, 0, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        fs::create_directories(s.path("run"));
        if (c.with_model) make_run(s);
        const RunResult r = run_args(s, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const auto& t : c.out) EXPECT_TRUE(contains(r.out, t)) << t << " in\n" << r.out;
        for (const auto& t : c.err) EXPECT_TRUE(contains(r.err, t)) << t << " in\n" << r.err;
        std::vector<std::string> beside = names(files_of(s.dir));
        std::erase_if(beside, [](const std::string& n) { return n == "out.txt" || n == "err.txt" || n == "run"; });
        EXPECT_TRUE(beside.empty()) << beside.front();
        if (c.runs) {
            EXPECT_TRUE(s.exists("run/sys.msg") && s.exists("run/_contents.rs"));
        } else {
            EXPECT_EQ(names(files_of(s.path("run"))),
                      c.with_model ? std::vector<std::string>{"tolvena.inp"} : std::vector<std::string>{});
        }
    }
}

TEST(CommandLine, ExitZeroChangesOnlyTheNormalEnd) {
    Scratch s;
    make_run(s, "250.", {{29, "x"}});  // a phase count that is no number
    const RunResult r = run_args(s, "--exit-zero run");
    EXPECT_EQ(r.status, 1) << r.err;
}

// The run's records in "sys.msg": who started it where and when, what it runs to, how it ended.
TEST(RunLog, RecordsTheStartTheEndAndEveryFatalMessageWithItsStatus) {
    {
        Scratch s;
        make_run(s);
        ASSERT_EQ(run_args(s, "run").status, normal_end);
        const std::string log = s.read("run/sys.msg");
        const std::vector<std::string> lines = lines_of(log);
        ASSERT_GE(lines.size(), 8u) << log;
        EXPECT_TRUE(in_order(lines[1], {"tolvena ", ", commit ", " started 20", " UTC in " + s.dir + "/run"})) << log;
        const std::size_t at = lines[1].find(" started ") + 9;
        EXPECT_TRUE(date_and_time(lines[1].substr(at, lines[1].find(" UTC") - at))) << lines[1];
        EXPECT_TRUE(contains(log, "\nrun: new start to time_max 0.25 Myr, 1 threads, vector instructions ")) << log;
        // The end record comes last but for the normal end's line.
        const std::size_t n = lines.size();
        EXPECT_EQ(lines[n - 1], "Congratulations !");
        EXPECT_TRUE(in_order(lines[n - 3], {"end: exit status 999 after 0:00:0", " of wall time (",
                                            " s); 84 steps and "
                                            "0.252 Myr in this run: ",
                                            " steps and ", " Myr of model time per wall-clock hour"}))
            << lines[n - 3];
        EXPECT_EQ(lines[n - 4].rfind("Loops: 84 Time[Ma]: ", 0), 0u) << lines[n - 4];
    }
    struct Case {
        const char* name;
        Overrides o;
        int status;
        const char* message;  // the record before the end record
    };
    const Case cases[] = {
        {"a value out of range, on standard error", {{33, "7"}}, 1, "tolvena.inp statement 33: `main_phase`"},
        {"a numbered stop of the reader", {{36, "10"}}, 26, "Read_params: Increase arrays for inhomogenities"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        make_run(s, "250.", c.o);
        ASSERT_EQ(run_args(s, "run").status, c.status);
        const std::vector<std::string> log = lines_of(s.read("run/sys.msg"));
        ASSERT_GE(log.size(), 4u);
        EXPECT_TRUE(contains(log[log.size() - 3], c.message)) << log[log.size() - 3];
        EXPECT_EQ(log.back().rfind("end: exit status " + std::to_string(c.status) + " after ", 0), 0u) << log.back();
    }
}

TEST(FinishedRun, IsLeftAloneUntilTimeMaxIsRaisedAndThenExtendedFromItsLastSave) {
    Scratch s;
    make_run(s);
    ASSERT_EQ(run_args(s, "run").status, normal_end);
    const auto finished = files_of(s.path("run"));

    // Started again, as a requeued job would be: nothing is written, and the end is normal.
    for (const char* args : {"run", "--exit-zero run", "--progress run"}) {
        SCOPED_TRACE(args);
        const RunResult r = run_args(s, args);
        EXPECT_EQ(r.status, contains(args, "exit-zero") ? 0 : normal_end) << r.err;
        EXPECT_EQ(r.out,
                  "tolvena: this run is finished at 0.252 Myr (time_max 0.25 Myr); raise time_max to extend it\n");
        EXPECT_EQ(r.err, "STOP 999\n");
        EXPECT_TRUE(files_of(s.path("run")) == finished);
    }

    // A start that fails after the raise does not make the run unfinished.
    make_run(s, "450.", {{33, "7"}});
    ASSERT_EQ(run_args(s, "run").status, 1);
    make_run(s, "250.");
    EXPECT_EQ(run_args(s, "run").status, normal_end);
    EXPECT_TRUE(contains(s.read("out.txt"), "this run is finished at 0.252 Myr"));

    // Raised: the run goes on from its last save, as a continuation from a log without the
    // normal end does, to the same bits.
    Scratch plain;
    fs::copy(s.path("run"), plain.path("run"));
    std::remove(plain.path("run/sys.msg").c_str());
    for (const Scratch* d : {&s, &plain}) {
        make_run(*d, "450.");
        const RunResult r = run_args(*d, "run");
        EXPECT_EQ(r.status, normal_end) << r.err;
        EXPECT_TRUE(contains(r.out, "you CONTINUE from   70 step")) << r.out;
    }
    for (const char* f : {"_contents.rs", "time.rs", "temp.rs", "_contents.0", "temp.0", "area.dat"})
        EXPECT_EQ(s.read(std::string("run/") + f), plain.read(std::string("run/") + f)) << f;
    const RunResult again = run_args(s, "run");
    EXPECT_EQ(again.status, normal_end);
    EXPECT_TRUE(contains(again.out, "this run is finished at 0.45 Myr (time_max 0.45 Myr)")) << again.out;

    // A chosen save is continued from, finished or not.
    s.write("run/restart.rec", "1\n");
    const RunResult chosen = run_args(s, "run");
    EXPECT_EQ(chosen.status, normal_end);
    EXPECT_TRUE(contains(chosen.out, "you CONTINUE from   36 step")) << chosen.out;
    EXPECT_TRUE(s.exists("run/restart.rec.used"));
}

TEST(Progress, ReportsOnStandardOutputAndSendsTheProgramsLinesToTheLog) {
    Scratch s;
    // 3300 steps with a progress line of the model every 30 kyr.
    make_run(s, "1.e4", {{63, "30."}, {64, "1.e8"}, {67, "1.e8"}});
    const RunResult r = run_args(s, "--progress=0.01 run");
    ASSERT_EQ(r.status, normal_end) << r.err;
    const std::vector<std::string> out = lines_of(r.out);
    ASSERT_GE(out.size(), 2u) << r.out;
    EXPECT_TRUE(in_order(out.front(), {"tolvena: new start to time_max 10 Myr, 1 threads, vector instructions "}))
        << out.front();
    for (std::size_t k = 1; k + 1 < out.size(); ++k) {
        const std::string& l = out[k];
        EXPECT_TRUE(in_order(l, {"step ", ", ", " Myr, ", " % of 10 Myr, "}) &&
                    ((in_order(l, {"step ", " Myr per hour, ", ":"}) && l.ends_with(" to the end")) ||
                     l.ends_with(", speed not known yet")))
            << l;
    }
    EXPECT_TRUE(in_order(out.back(), {"step 3334, 10.002 Myr, 100.0 % of 10 Myr, ",
                                      " Myr per hour, ended after 0:00:", " of wall time"}))
        << out.back();
    // At most one report per interval: the run's wall time bounds their count.
    const std::string log = s.read("run/sys.msg");
    const std::size_t at = log.rfind(" of wall time (");
    ASSERT_NE(at, std::string::npos);
    const double wall = std::stod(log.substr(at + 15));
    EXPECT_LE(static_cast<double>(out.size()), wall / 0.01 + 3.0) << wall;
    // The model's progress lines and start message are in the log, not on standard output.
    EXPECT_TRUE(contains(log, "\nyou have NEW start conditions\n")) << log;
    EXPECT_TRUE(contains(log, "'s step.")) << log;
    for (const char* part : {"'s step.", "nloop, time", "NEW start", "running on"})
        EXPECT_FALSE(contains(r.out, part)) << part;
}

}  // namespace
}  // namespace tolvena::testing
