// The parameter tool end to end: check agrees with the simulator on broken files, warns of a
// painted phase that takes another's properties and writes nothing beside them, set
// round-trips and refuses bad edits without touching the file, explain covers every member,
// and the reference page and the examples' comments are the ones the table gives.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/params.hpp"
#include "support/inp.hpp"
#include "support/scratch.hpp"

namespace tolvena::testing {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::set<std::string> listing(const Scratch& s) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(s.dir)) names.insert(e.path().filename().string());
    return names;
}

// Runs tolvena-params with the given arguments in directory dir; its output is captured
// outside that directory.
RunResult params(const std::string& dir, const std::string& args) {
    static Scratch capture;
    const std::string cmd = "cd '" + dir + "' && '" + TOLVENA_PARAMS_BIN + "' " + args + " >'" + capture.path("out") +
                            "' 2>'" + capture.path("err") + "' </dev/null";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, capture.read("out"), capture.read("err")};
}

std::string example(const std::string& name) {
    return std::string(TOLVENA_SOURCE_DIR) + "/examples/" + name;
}

// Every example: the folders of examples/ that hold a tolvena.inp, in name order.
std::vector<std::string> example_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(std::string(TOLVENA_SOURCE_DIR) + "/examples"))
        if (fs::exists(e.path() / "tolvena.inp")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The line that says why the simulator stopped: its log message, else its error line, else
// the last line it printed.
std::string simulator_reason(const Scratch& s, const RunResult& r) {
    std::string line, last;
    std::istringstream log(s.exists("sys.msg") ? s.read("sys.msg") : "");
    while (std::getline(log, line))
        if (line.rfind("Loops: ", 0) != 0 && line != "Congratulations !") last = line;
    if (!last.empty()) return last;
    std::istringstream err(r.err);
    while (std::getline(err, line))
        if (line.rfind("STOP ", 0) != 0) return line;
    std::istringstream out(r.out);
    while (std::getline(out, line))
        if (!line.empty()) last = line;
    return last;
}

TEST(ParamsCheck, AgreesWithTheSimulatorAndWritesNothing) {
    const std::string seg = " 0. 0. 0. 0. 0. 0. 0. 0. 0.";
    const std::string full = param_file();
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"letters for an integer", param_file({{34, "x"}})},
        {"cut short", full.substr(0, full.find("; 62"))},
        {"eleven x zones", param_file({{4, "11"}})},
        {"ten inhomogeneities", param_file({{36, "10"}})},
        {"remeshing mode 2", param_file({{47, "1 2 10 10."}})},
        {"main phase outside the phases", param_file({{33, "3"}})},
        {"layer below the grid", param_file({{35, "1 17 1"}})},
        {"segment past its side", param_file({{13, "1 1 18 10" + seg + "\n3 1 17 10" + seg}})},
        {"x zone sizes", param_file({{4, "2"}, {5, "20 0.5\n20 0.4"}})},
        {"grid beyond the capacity", param_file({{1, "601 16"}})},
        {"injection zone to the last node column", param_file({{45, "1 0 20 41 1 5 0. 0."}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch sim;
        sim.write("tolvena.inp", c.text);
        const RunResult rs = sim.run();
        const std::string reason = simulator_reason(sim, rs);
        Scratch dir;
        dir.write("tolvena.inp", c.text);
        const std::set<std::string> before = listing(dir);
        const RunResult rc = params(dir.dir, "check");
        EXPECT_EQ(rc.status, rs.status) << rc.out << rc.err;
        EXPECT_NE(rc.status, 0);
        EXPECT_TRUE(contains(rc.out + rc.err, reason)) << "simulator: " << reason << "\ncheck: " << rc.out << rc.err;
        EXPECT_EQ(listing(dir), before);
        EXPECT_EQ(dir.read("tolvena.inp"), c.text);
    }
    // restart records without their index: a new start would cut them
    {
        Scratch sim, dir;
        for (const Scratch* d : {&sim, &dir}) {
            d->write("tolvena.inp", param_file());
            d->write("aps.rs", "data");
        }
        const RunResult rs = sim.run();
        const std::set<std::string> before = listing(dir);
        const RunResult rc = params(dir.dir, "check");
        EXPECT_EQ(rc.status, rs.status);
        EXPECT_NE(rc.status, 0);
        EXPECT_TRUE(contains(rc.err, simulator_reason(sim, rs))) << rc.err;
        EXPECT_EQ(listing(dir), before);
    }
    // a file that starts: one line, status 0, and no file written; a warning, still status 0,
    // for a painted phase that takes another's properties (the weak line's phase 2 is not a
    // layer's)
    const struct {
        const char* name;
        std::string text;
        std::string err;
    } starts[] = {
        {"phase 2 a layer's", param_file({{34, "2"}, {35, "1 8 1\n9 16 2"}}), ""},
        {"phase 2 painted only", param_file(),
         "warning: phase 2, painted on 2 elements, is neither the main phase nor a layer's phase: they take the "
         "properties of phase 1\n"},
    };
    for (const auto& c : starts) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        dir.write("tolvena.inp", c.text);
        const RunResult ok = params(dir.dir, "check");
        EXPECT_EQ(ok.status, 0) << ok.err;
        EXPECT_EQ(ok.out, "tolvena.inp: the run would start (new start, 40 x 16 elements, 2 phases, 0 kyr)\n");
        EXPECT_EQ(ok.err, c.err);
        EXPECT_EQ(listing(dir), std::set<std::string>{"tolvena.inp"});
    }
}

TEST(ParamsCheck, ReportsTheOtherProblemsAfterTheFirst) {
    Scratch dir;
    dir.write("tolvena.inp", param_file({{33, "3"}, {60, "1 4"}, {51, "3"}}));
    const RunResult r = params(dir.dir, "check");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "tolvena.inp statement 33: `main_phase` = 3 is outside the phases 1..2\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "also: tolvena.inp statement 60: `ndim_stress` = 4 is not 2 or 3\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "also: tolvena.inp statement 51: `imass_scale` = 3 is outside the mass modes 0..2\n"))
        << r.err;
}

TEST(ParamsSet, RoundTripsThroughExplain) {
    Scratch dir;
    const std::string original = slurp(example("rift-small") + "/tolvena.inp");
    dir.write("tolvena.inp", original);
    RunResult r = params(dir.dir, "set tolvena.inp time_max=5000 'visc_ref(2)=1e21' 'bc_coef1(3)=6.336e-10'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const RunResult e = params(dir.dir, "explain");
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(contains(e.out, "time_max             5000 kyr = 1.578e+14 s")) << e.out;
    EXPECT_TRUE(contains(e.out, "visc_ref(2)          1e21 Pa s")) << e.out;
    EXPECT_TRUE(contains(e.out, "bc_coef1(3)          6.336e-10 m/s = 2.00 cm/yr")) << e.out;
    const RunResult g = params(dir.dir, "get tolvena.inp time_max 'visc_ref(2)' 'bc_coef1(3)' 'visc_ref(1)'");
    EXPECT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(g.out, "5000\n1e21\n6.336e-10\n1.e24\n");
    r = params(dir.dir, "set tolvena.inp time_max=2000. 'visc_ref(2)=1.e24' 'bc_coef1(3)=0.'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("tolvena.inp"), original);
    EXPECT_EQ(listing(dir), std::set<std::string>{"tolvena.inp"});
    // through a link the file it names changes and the link stays
    fs::create_symlink("tolvena.inp", dir.path("link.inp"));
    ASSERT_EQ(params(dir.dir, "set link.inp time_max=10.").status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path("link.inp")));
    EXPECT_EQ(params(dir.dir, "get tolvena.inp time_max").out, "10.\n");
}

TEST(ParamsSet, RefusesWithOneLineAndLeavesTheFileUntouched) {
    struct Case {
        const char* assignment;
        const char* message;
    };
    const Case cases[] = {
        {"foo=1", "no member named `foo`"},
        {"'visc_ref(3)=1.e21'", "`visc_ref`(3) is outside the 2 entries that the file holds (statement 30)"},
        {"'spare_ints(9)=1'", "`spare_ints`(9) is outside the 8 entries"},
        {"visc_ref=1.e21", "`visc_ref` is a table: give an index"},
        {"'time_max(1)=5'", "`time_max` is a single value and takes no index"},
        {"nx=1.5", "`nx` takes an integer, not '1.5'"},
        {"time_max=soon", "`time_max` takes a real number, not 'soon'"},
        {"main_phase=5", "tolvena.inp statement 33: `main_phase` = 5 is outside the phases 1..2"},
        {"nx=601", "a grid of 601 x 16 elements is larger than the grid capacity"},
        {"'nelem_zone_x(1)=30'", "is outside the 0 entries"},
        {"tempfile=hot.dat", "`tempfile` is not written in the file"},
        {"time_max", "'time_max' is not NAME=VALUE"},
    };
    const std::string original = slurp(example("rift-small") + "/tolvena.inp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        Scratch dir;
        dir.write("tolvena.inp", original);
        const RunResult r = params(dir.dir, std::string("set tolvena.inp time_max=10. ") + c.assignment);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(dir.read("tolvena.inp"), original);
        EXPECT_EQ(listing(dir), std::set<std::string>{"tolvena.inp"});
    }
    // a value written as part of a repeat is not split silently
    Scratch dir;
    const std::string repeated = param_file({{28, "8*0"}});
    dir.write("tolvena.inp", repeated);
    const RunResult r = params(dir.dir, "set tolvena.inp 'spare_ints(2)=1'");
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(contains(r.err, "is written as part of the repeat '8*0'")) << r.err;
    EXPECT_EQ(dir.read("tolvena.inp"), repeated);
}

TEST(ParamsExplain, EveryMemberOfEveryExampleWithUnitAndMeaning) {
    for (const std::string& name : example_names()) {
        SCOPED_TRACE(name);
        const RunResult r = params(example(name), "explain");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "\nchecks:\n  none fails: the run would start\n")) << r.out;
        for (const ParamRow& row : param_rows()) {
            const std::string item = std::string("  ") + row.field.name + (row.field.span != 0 ? "(" : " ");
            if (row.stmt == 5 || row.stmt == 7 || row.stmt == 41) continue;  // not read in every example
            if (row.stmt == 25 || row.stmt == 32 || row.stmt == 35 || row.stmt == 37) continue;
            EXPECT_TRUE(contains(r.out, item)) << row.field.name;
            EXPECT_TRUE(contains(r.out, row.meaning)) << row.field.name;
            if (row.unit[0] != '\0' && row.field.name[0] != 'b' && row.conv != Conv::mw_to_w_flux) {
                EXPECT_TRUE(contains(r.out, std::string(" ") + row.unit + " ")) << row.field.name;
            }
        }
    }
    const RunResult small = params(example("rift-small"), "explain");
    EXPECT_TRUE(contains(small.out, "bc_coef1(2)          3.168e-10 m/s = 1.00 cm/yr")) << small.out;
    EXPECT_TRUE(contains(small.out, "time_max             2000. kyr = 6.312e+13 s")) << small.out;
    EXPECT_TRUE(contains(small.out, "bc_type(1)           10 (vx)")) << small.out;
    EXPECT_TRUE(contains(small.out, "irheol(1)            12 (visco_plastic)")) << small.out;
    const RunResult ridge = params(example("ridge"), "explain");
    EXPECT_TRUE(contains(ridge.out, "hydrother.inp: conductivity raised")) << ridge.out;
}

// Missing, unreadable or broken files: the simulator's diagnostics, a non-zero status and
// nothing on standard output.
TEST(ParamsTool, BadInputGetsTheSimulatorsDiagnostics) {
    const std::string full = param_file();
    Scratch dir;
    dir.write("cut.inp", full.substr(0, full.find("; 62")));
    dir.write("word.inp", param_file({{34, "x"}}));
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"explain missing.inp", "cannot open missing.inp for reading"},
        {"check missing.inp", "cannot open missing.inp for reading"},
        {"set missing.inp nx=10", "cannot open missing.inp for reading"},
        {"annotate missing.inp", "cannot open missing.inp for reading"},
        {"explain cut.inp", "end of file while expecting a real for `time_max` (statement 62)"},
        {"annotate cut.inp", "end of file while expecting a real for `time_max` (statement 62)"},
        {"set cut.inp nx=10", "end of file while expecting a real for `time_max` (statement 62)"},
        {"explain word.inp", "expected an integer for `nlayer` (statement 34), found 'x'"},
        {"annotate word.inp -o -", "expected an integer for `nlayer` (statement 34), found 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = params(dir.dir, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    EXPECT_EQ(listing(dir), (std::set<std::string>{"cut.inp", "word.inp"}));
}

TEST(ParamsDocs, ReferencePageIsCurrent) {
    const RunResult r = params(TOLVENA_SOURCE_DIR, "docs");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == slurp(std::string(TOLVENA_SOURCE_DIR) + "/docs/parameters.md"))
        << "docs/parameters.md is out of date: run  tolvena-params docs -o docs/parameters.md";
}

TEST(ParamsAnnotate, ExampleCommentsAreTheTables) {
    const std::vector<std::string> names = example_names();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const RunResult r = params(example(name), "annotate tolvena.inp -o -");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == slurp(example(name) + "/tolvena.inp"))
            << "the comments of examples/" << name
            << "/tolvena.inp differ from the table: run  tolvena-params annotate examples/" << name << "/tolvena.inp";
    }
}

TEST(ParamsTemplate, IsCommentedAndStarts) {
    Scratch dir;
    const RunResult t = params(dir.dir, "template -o tolvena.inp");
    ASSERT_EQ(t.status, 0) << t.err;
    const std::string text = dir.read("tolvena.inp");
    const RunResult again = params(dir.dir, "annotate tolvena.inp -o -");
    EXPECT_EQ(again.out, text);  // the comments are the table's
    for (int n = 1; n <= 68; ++n) {
        if (n == 5 || n == 7 || n == 41) continue;  // no zone tables or softening points in the model
        EXPECT_TRUE(contains(text, "\n; " + std::to_string(n) + " ")) << n;
    }
    const RunResult c = params(dir.dir, "check");
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    ASSERT_EQ(params(dir.dir, "set tolvena.inp time_max=1.").status, 0);
    const RunResult run = dir.run();
    EXPECT_EQ(run.status, 999 % 256) << run.err;
}

}  // namespace
}  // namespace tolvena::testing
