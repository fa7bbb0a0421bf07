// The parameter tool end to end: check agrees with the simulator on broken files, warns of a
// painted phase that takes another's properties and writes nothing beside them, set
// round-trips and refuses bad edits without touching the file, explain covers every member,
// and the reference page and the examples' comments are the ones the table gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// An empty part is found in any text. That is why the tests that expect no warning compare the
// error output with "" instead of calling this.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Reads in binary, so that comparisons of whole files hold byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Holds names without contents: equal listings show that no file came or went, and a changed file
// needs its own comparison. Subfolders are named but not entered.
std::set<std::string> listing(const Scratch& s) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(s.dir)) names.insert(e.path().filename().string());
    return names;
}

// Runs tolvena-params with the given arguments in directory dir; its output is captured
// outside that directory.
RunResult params(const std::string& dir, const std::string& args) {
    // One capture directory serves all calls and lives until the program ends. Each run overwrites
    // out and err, so both are read into the result before returning. Inside dir they would show
    // up in the listings that the tests compare.
    static Scratch capture;
    // The arguments go to the shell as they are, so a caller must quote an index itself, as in
    // 'sf_coh(1)', or the shell takes the parentheses as syntax. Input comes from /dev/null, so
    // the tool cannot wait for a terminal.
    const std::string cmd = "cd '" + dir + "' && '" + TOLVENA_PARAMS_BIN + "' " + args + " >'" + capture.path("out") +
                            "' 2>'" + capture.path("err") + "' </dev/null";
    // std::system returns a wait status, not an exit code. Anything but a normal exit becomes -1,
    // which no real exit status (0 to 255) can equal.
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, capture.read("out"), capture.read("err")};
}

std::string example(const std::string& name) {
    return std::string(TOLVENA_SOURCE_DIR) + "/examples/" + name;
}

// Every example: the folders of examples/ that hold a tolvena.inp, in name order.
std::vector<std::string> example_names() {
    std::vector<std::string> names;
    // A directory iterator gives its entries in no fixed order; the sort below makes the order of
    // the cases repeatable.
    for (const auto& e : fs::directory_iterator(std::string(TOLVENA_SOURCE_DIR) + "/examples"))
        if (fs::exists(e.path() / "tolvena.inp")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The line that says why the simulator stopped: its log message (before the record of its exit
// status), else its error line, else the last line it printed.
std::string simulator_reason(const Scratch& s, const RunResult& r) {
    // The three sources are tried in turn and the first that yields a line wins. From the log and
    // the standard output the last fitting line counts, from the error output the first one.
    std::string line, last;
    // A run that stops before it opens its log leaves no sys.msg. The empty stream then yields no
    // line and the search goes on to the error output.
    std::istringstream log(s.exists("sys.msg") ? s.read("sys.msg") : "");
    while (std::getline(log, line))
        if (line.rfind("Loops: ", 0) != 0 && line.rfind("end: ", 0) != 0 && line != "Congratulations !") last = line;
    // Past this point last is still empty, so the loop over the standard output can use it again.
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
    // The nine real values that follow the four integers of a boundary segment in statement 13.
    const std::string seg = " 0. 0. 0. 0. 0. 0. 0. 0. 0.";
    // Cutting this text before "; 62" leaves a file that ends where time_max should be read.
    const std::string full = param_file();
    struct Case {
        const char* name;
        std::string text;
    };
    // Each override replaces the text of one numbered statement. The unchanged file has 40 x 16
    // elements and 2 phases, so several cases go just past a limit: a layer down to row 17 of 16,
    // main phase 3 of 2, an injection zone up to node column 41, the last one beside 40 elements.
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
        // The simulator gets a directory of its own, since it may leave a log there. The directory
        // given to check then holds the parameter file alone, and any new name in it comes from
        // the tool.
        Scratch sim;
        sim.write("tolvena.inp", c.text);
        const RunResult rs = sim.run();
        const std::string reason = simulator_reason(sim, rs);
        Scratch dir;
        dir.write("tolvena.inp", c.text);
        const std::set<std::string> before = listing(dir);
        const RunResult rc = params(dir.dir, "check");
        EXPECT_EQ(rc.status, rs.status) << rc.out << rc.err;
        // Equal statuses alone would also hold if both programs accepted the broken file.
        EXPECT_NE(rc.status, 0);
        // The reason may come from the simulator's log, error or standard output, so both outputs
        // of check are searched for it.
        EXPECT_TRUE(contains(rc.out + rc.err, reason)) << "simulator: " << reason << "\ncheck: " << rc.out << rc.err;
        EXPECT_EQ(listing(dir), before);
        // The listing compares names, so a rewrite of the parameter file itself shows up here.
        EXPECT_EQ(dir.read("tolvena.inp"), c.text);
    }
    // restart records without their index: a new start would cut them
    {
        Scratch sim, dir;
        // Both directories get the same valid parameter file and the same lone restart file, so
        // the refusal can come from aps.rs alone.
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
    // a file that starts: one line with the estimate, status 0, and no file written; a warning,
    // still status 0, for a painted phase that takes another's properties (the weak line's phase
    // 2 is not a layer's)
    const struct {
        const char* name;
        std::string text;
        std::string err;
    } starts[] = {
        {"phase 2 a layer's", param_file({{34, "2"}, {35, "1 8 1\n9 16 2"}, {62, "100."}}), ""},
        {"phase 2 painted only", param_file({{62, "100."}}),
         "warning: phase 2, painted on 2 elements, is neither the main phase nor a layer's phase: they take the "
         "properties of phase 1\n"},
    };
    // In the first case rows 1 to 8 are phase 1 and rows 9 to 16 phase 2, so both phases belong to
    // a layer. The second leaves phase 2 to the painted elements. Statement 62 sets the 100 kyr
    // that the expected line repeats.
    for (const auto& c : starts) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        dir.write("tolvena.inp", c.text);
        const RunResult ok = params(dir.dir, "check");
        EXPECT_EQ(ok.status, 0) << ok.err;
        EXPECT_TRUE(contains(ok.out,
                             "tolvena.inp: the run would start (new start, 40 x 16 elements, 2 phases, "
                             "100 kyr): about "))
            << ok.out;
        // One line break in the whole output means that the estimate stands on the same line as
        // the verdict.
        EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), '\n'), 1) << ok.out;
        // Compares the complete error output, so a second warning or a changed word fails too.
        EXPECT_EQ(ok.err, c.err);
        EXPECT_EQ(listing(dir), std::set<std::string>{"tolvena.inp"});
    }
}

// A phase line of the test file (statement 30) with chosen fields replaced, by their place:
// 0 irheol, 1 visc_ref, 9 lame_m, 10 coh_ph, 11 coh_rnd, 12 phi_ph, 14 psi_ph, 16 heat_cap.
std::string phase_line(const std::map<int, std::string>& fields) {
    // Splits the statement at white space and keeps the first 21 words, the fields of one phase.
    // Words that are not replaced keep their spelling, so a warning that quotes a value can be
    // compared as text.
    std::istringstream in(example_statement(30));
    std::vector<std::string> v;
    std::string t;
    while (in >> t && v.size() < 21) v.push_back(t);
    // The places count from 0: {10, "8.e7"} replaces the eleventh word. at() throws for a place
    // outside the words read, so a wrong place cannot pass unnoticed.
    for (const auto& [k, text] : fields) v.at(static_cast<std::size_t>(k)) = text;
    std::string line;
    for (const std::string& x : v) line += (line.empty() ? "" : " ") + x;
    return line;
}

// Both phases in layers of their own and a run of 100 kyr: a file that check passes without a
// word; each case changes it and names the warning it must give ("" for none).
TEST(ParamsCheck, WarnsOfValuesWithoutEffectAndLikelyMistakes) {
    const Overrides layered = {{34, "2"}, {35, "1 8 1\n9 16 2"}, {62, "100."}};
    // Later entries win: a case that gives statement 34 or 35 again replaces the two layers, and
    // the statements it does not name stay as in the layered file.
    auto with = [&](const Overrides& more) {
        Overrides o = layered;
        for (const auto& [n, text] : more) o[n] = text;
        return param_file(o);
    };
    // The file holds two phases, so statement 30 needs two lines. An empty map leaves its phase as
    // the test file has it.
    auto phases = [](const std::map<int, std::string>& one, const std::map<int, std::string>& two) {
        return phase_line(one) + "\n" + phase_line(two);
    };
    // Raises the speed a thousandfold: 1.584e-7 m/s times 31558000 s per year is 4.999 m per year,
    // over the limit of 1. Should the number not be in the statement, find gives npos and replace
    // throws, so the case cannot run with the old speed.
    std::string fast = example_statement(13);
    fast.replace(fast.find("-1.584e-10"), 10, "-1.584e-7");
    // Code 12 is visco_plastic. With it in both phases a viscosity limit takes effect, as the case
    // of a zero vmin needs.
    const std::string viscous = phases({{0, "12"}}, {{0, "12"}});
    struct Case {
        const char* name;
        std::string text;
        const char* warning;
    };
    // The two Maxwell cases lie on either side of the run's 100 kyr. 1e25 Pa s over 3e10 Pa is
    // 3.3e14 s, about 1.06e4 kyr, and warns. With limits of 1e19 and 1e21 the time is at most
    // 3.3e10 s, about 1.06 kyr, and gives no warning. The texts quote values as the file writes
    // them, so 8.e7 must not become 8e7.
    const Case cases[] = {
        {"the layered file", with({}), ""},
        {"a stronger crust by its cohesion", with({{30, phases({{10, "8.e7"}}, {{10, "8.e7"}})}}),
         "warning: tolvena.inp statement 30: `coh_ph`(1) = 8.e7 Pa has no effect: phase 1 is plastic (code 6) and "
         "takes its cohesion from the softening table (statement 41: 4e7 Pa at zero plastic strain)"},
        {"a perturbed cohesion counts",
         with({{30, phases({{10, "8.e7"}, {11, "1.e6"}}, {{10, "8.e7"}, {11, "1.e6"}})}}), ""},
        {"a friction angle", with({{30, phases({}, {{12, "20."}})}}),
         "`phi_ph`(2) = 20. degrees has no effect: phase 2 is plastic (code 6) and takes its friction angle"},
        {"a dilation angle", with({{30, phases({{14, "5."}}, {})}}), "`psi_ph`(1) = 5. degrees has no effect"},
        {"the cohesion of an elastic phase", with({{30, phases({}, {{0, "1"}, {10, "1.e7"}})}}),
         "`coh_ph`(2) = 1.e7 Pa has no effect: phase 2 is elastic (code 1) and never yields"},
        {"a phase of no element",
         with({{34, "1"}, {35, "1 16 1"}, {37, "20 21 14 16 1 4 0.5"}, {30, phases({}, {{9, "2.e10"}})}}),
         "warning: tolvena.inp statement 30: the properties of phase 2 have no effect: phase 2 is given to no element"},
        {"a spare copy of a phase in use", with({{34, "1"}, {35, "1 16 1"}, {37, "20 21 14 16 1 4 0.5"}}), ""},
        {"the heat capacity of phase 2", with({{30, phases({}, {{16, "900."}})}}),
         "`heat_cap`(2) = 900. J/(kg K) has no effect: every element takes the heat capacity of phase 1"},
        {"shear heating at a fixed temperature", with({{27, "1 1300."}, {18, "1"}}),
         "statement 18: `ishear_heat` = 1 has no effect: `itemp_fixed` = 1 holds the temperature"},
        {"shear heating in heat-only mode", with({{16, "2"}, {18, "1"}}),
         "`ishear_heat` = 1 has no effect: in heat-only mode"},
        {"no time", with({{62, "0."}}), "statement 62: `time_max` = 0. kyr: the run takes no step"},
        {"a negative time", with({{62, "-5."}}), "statement 62: `time_max` = -5. kyr: the run takes no step"},
        {"a negative cohesion", with({{41, "0.  30. 0. 4.e7\n1.  10. 0. -4.e6"}}),
         "statement 41: `sf_coh`(2) = -4.e6 Pa: a negative cohesion"},
        {"a zero viscosity limit", with({{30, viscous}, {43, "0. 1.e24 0 0."}}),
         "statement 43: `vmin` = 0. Pa s: a viscosity limit of zero or less"},
        {"a speed a thousand times too fast", with({{13, fast}}),
         "statement 13: `bc_coef1`(1) = -1.584e-7 m/s (-4.999 m/yr): a boundary speed over 1 m/yr"},
        {"a Maxwell time beyond the run", with({{30, phases({{0, "3"}}, {{0, "3"}})}, {43, "1.e25 1.e25 0 0."}}),
         "statement 30: phase 1 (maxwell) has a shortest Maxwell time of 1.06e4 kyr at the start (viscosity 1e25 Pa s "
         "over `lame_m`(1) = 3e10 Pa), longer than the run (`time_max` = 100. kyr)"},
        {"a Maxwell time within the run", with({{30, phases({{0, "3"}}, {{0, "3"}})}, {43, "1.e19 1.e21 0 0."}}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        dir.write("tolvena.inp", c.text);
        const RunResult r = params(dir.dir, "check");
        // A warning does not refuse the file: the status stays 0 and the verdict is still that the
        // run would start.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "the run would start")) << r.out;
        if (c.warning[0] == '\0') {
            EXPECT_EQ(r.err, "");
        } else {
            // Looks for the expected text within the error output, so a case may give further
            // warnings beside the one it names.
            EXPECT_TRUE(contains(r.err, c.warning)) << r.err;
        }
        // explain names the same
        const RunResult e = params(dir.dir, "explain");
        EXPECT_EQ(e.status, 0) << e.err;
        // Compares two truth values: explain must show a warning when the case expects one and
        // none when it does not.
        EXPECT_EQ(contains(e.out, "  warning: "), c.warning[0] != '\0') << e.out;
        if (c.warning[0] != '\0') {
            EXPECT_TRUE(contains(e.out, c.warning)) << e.out;
        }
    }
}

// The first-model page's former strength step doubled the phases' coh_ph, which its visco-plastic
// rift ignores: set and check both name it.
TEST(ParamsCheck, NamesTheCohesionThatTheFirstModelOnceDoubled) {
    // Falls back to the example named rift where the folder rift-small has no parameter file.
    const std::string name = fs::exists(example("rift-small") + "/tolvena.inp") ? "rift-small" : "rift";
    Scratch dir;
    // Works on a copy, since set writes to the file it is given and the example must stay as it
    // is.
    dir.write("tolvena.inp", slurp(example(name) + "/tolvena.inp"));
    const RunResult s =
        params(dir.dir, "set tolvena.inp 'bc_coef1(1)=-1.584e-10' 'bc_coef1(2)=1.584e-10' 'coh_ph(1)=4.e7'");
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_TRUE(contains(s.err, "warning: tolvena.inp statement 30: `coh_ph`(1) = 4.e7 Pa has no effect")) << s.err;
    // check reads the file that set has just changed, so the warning has to follow from the file
    // alone, without knowing which values were set.
    const RunResult c = params(dir.dir, "check");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(contains(c.err, "warning: tolvena.inp statement 30: `coh_ph`(1) = 4.e7 Pa has no effect")) << c.err;
}

// Every example: no warning, and an estimate of its steps.
TEST(ParamsCheck, ExamplesStartWithoutWarnings) {
    for (const std::string& name : example_names()) {
        SCOPED_TRACE(name);
        // Runs in the example's own folder, not in a copy, which relies on check writing nothing.
        const RunResult r = params(example(name), "check");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, " steps, ")) << r.out;
    }
}

TEST(ParamsCheck, ReportsTheOtherProblemsAfterTheFirst) {
    Scratch dir;
    // All three values read well as integers and fail by their ranges, so reading reaches the end
    // of the file and each can be reported. The first problem stands alone and the others begin
    // with "also:".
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
    // Takes the values as the file writes them. Putting back the same text later is what allows
    // the comparison of the whole file with the original.
    const RunResult before = params(dir.dir, "get tolvena.inp time_max 'sf_coh(1)' 'bc_coef1(2)'");
    ASSERT_EQ(before.status, 0) << before.err;
    std::istringstream values(before.out);
    std::string time_max, sf_coh, bc_coef1;
    values >> time_max >> sf_coh >> bc_coef1;
    RunResult r = params(dir.dir, "set tolvena.inp time_max=5000 'sf_coh(1)=4e7' 'bc_coef1(2)=6.336e-10'");
    ASSERT_EQ(r.status, 0) << r.err;
    // A set that has nothing to warn of prints nothing at all.
    EXPECT_EQ(r.out + r.err, "");
    const RunResult e = params(dir.dir, "explain");
    EXPECT_EQ(e.status, 0) << e.err;
    // The conversions take a year of 31558000 s: 5000 kyr is 1.578e14 s, and 6.336e-10 m/s is 0.02
    // m, or 2.00 cm, per year.
    EXPECT_TRUE(contains(e.out, "time_max             5000 kyr = 1.578e+14 s")) << e.out;
    EXPECT_TRUE(contains(e.out, "sf_coh(1)            4e7 Pa")) << e.out;
    EXPECT_TRUE(contains(e.out, "bc_coef1(2)          6.336e-10 m/s = 2.00 cm/yr")) << e.out;
    const RunResult g = params(dir.dir, "get tolvena.inp time_max 'sf_coh(1)' 'bc_coef1(2)'");
    EXPECT_EQ(g.status, 0) << g.err;
    // get prints one value per line in the spelling that set was given: 4e7 stays 4e7.
    EXPECT_EQ(g.out, "5000\n4e7\n6.336e-10\n");
    r = params(dir.dir,
               "set tolvena.inp time_max=" + time_max + " 'sf_coh(1)=" + sf_coh + "' 'bc_coef1(2)=" + bc_coef1 + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // Equality down to the byte shows that set replaces the text of the values and leaves
    // comments, spacing and the other statements alone.
    EXPECT_EQ(dir.read("tolvena.inp"), original);
    EXPECT_EQ(listing(dir), std::set<std::string>{"tolvena.inp"});
    // through a link the file it names changes and the link stays
    fs::create_symlink("tolvena.inp", dir.path("link.inp"));
    ASSERT_EQ(params(dir.dir, "set link.inp time_max=10.").status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path("link.inp")));
    EXPECT_EQ(params(dir.dir, "get tolvena.inp time_max").out, "10.\n");
}

// set changes the file and names the warnings that concern the members it set, and no others.
TEST(ParamsSet, WarnsOfTheValuesItSetsWithoutRefusing) {
    struct Case {
        const char* assignments;
        const char* warning;
    };
    // The warnings judge the file as it stands after the assignments. The last case sets coh_ph as
    // the first one does, but also gives coh_rnd a value, which makes the cohesion count, and so
    // nothing is printed.
    const Case cases[] = {
        {"'coh_ph(1)=8.e7'", "`coh_ph`(1) = 8.e7 Pa has no effect: phase 1 is plastic (code 6)"},
        {"'coh_ph(1)=4e7'", "`coh_ph`(1) = 4e7 Pa has no effect"},  // the table's value, but set means it
        {"'visc_ref(2)=1.e21'", "`visc_ref`(2) = 1.e21 Pa s has no effect: only the main phase's `visc_ref` is used"},
        {"itemp_fixed=1 'conductivity(1)=3.'",
         "`conductivity`(1) = 3. W/(m K) has no effect: `itemp_fixed` = 1 holds the temperature"},
        {"time_max=-1.", "`time_max` = -1. kyr: the run takes no step"},
        {"'sf_coh(1)=8.e7'", ""},
        {"'lame_m(1)=2.e10' 'coh_rnd(1)=1.e6' 'coh_ph(1)=8.e7'", ""},
    };
    const std::string layered = param_file({{34, "2"}, {35, "1 8 1\n9 16 2"}, {62, "100."}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignments);
        Scratch dir;
        dir.write("tolvena.inp", layered);
        const RunResult r = params(dir.dir, std::string("set tolvena.inp ") + c.assignments);
        EXPECT_EQ(r.status, 0) << r.err;
        // The file must differ from the original in the cases with a warning as well.
        EXPECT_NE(dir.read("tolvena.inp"), layered);
        EXPECT_EQ(r.out, "");
        if (c.warning[0] == '\0') {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(contains(r.err, std::string("warning: tolvena.inp statement ")));
            EXPECT_TRUE(contains(r.err, c.warning)) << r.err;
            // A single line: itemp_fixed = 1 leaves other thermal values without effect too, but
            // conductivity(1) is the one this command sets.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

// A run that holds the directory keeps the values it read: set says so, and still changes the
// file. A lock file that no process holds says nothing.
TEST(ParamsSet, SaysWhenARunHoldsTheDirectory) {
    Scratch dir;
    const std::string layered = param_file({{34, "2"}, {35, "1 8 1\n9 16 2"}, {62, "100."}});
    dir.write("tolvena.inp", layered);
    // The number in the file is that of process 1, which exists on a running system. Silence here
    // shows that the lock decides, not the file or the process it names.
    dir.write("tolvena.lock", "1\n");
    RunResult r = params(dir.dir, "set tolvena.inp time_max=200.");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Opened for writing too, as the process number is written through the same descriptor that
    // holds the lock.
    const int fd = open(dir.path("tolvena.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // flock ties the lock to this open file, so the tool, which opens the file for itself, finds
    // it taken even though this process started it. LOCK_NB makes a lock held elsewhere fail the
    // test instead of hanging it.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const std::string pid = std::to_string(getpid());
    // The old content goes first, so that nothing of it can remain behind the new number.
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(pwrite(fd, (pid + "\n").data(), pid.size() + 1, 0), static_cast<ssize_t>(pid.size() + 1));
    r = params(dir.dir, "set tolvena.inp time_max=300.");
    // Closing gives up the lock, so it must come after the tool has run. The result is already in
    // r, and the later get runs without a lock.
    close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(params(dir.dir, "get tolvena.inp time_max").out, "300.\n");
    // The message gives the directory with its links resolved, while the scratch path may lead
    // through one, so the expected text needs the canonical form.
    EXPECT_TRUE(contains(r.err, "tolvena-params: a run (process " + pid + ") holds " + fs::canonical(dir.dir).string() +
                                    ": the running model keeps the values it read at its start; the change applies "
                                    "when the run is next continued from its saves\n"))
        << r.err;
}

TEST(ParamsSet, RefusesWithOneLineAndLeavesTheFileUntouched) {
    struct Case {
        const char* assignment;
        const char* message;
    };
    // Some cases fail on the assignment itself: an unknown name, a wrong index, a value of the
    // wrong kind. Others, such as main_phase=5 and nx=601, read well and fail in the checks of the
    // resulting file, whose messages they expect.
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
        // A valid assignment comes before the bad one. The file must still equal the original
        // afterwards, so one bad assignment holds back the whole command.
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
    // 8*0 writes eight zeros as one word. Setting the second entry would mean breaking it up, for
    // instance into 0 1 6*0, and set refuses that.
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
            // The character after the name closes it: a bracket for a table, a blank for a single
            // value. A longer name with the same beginning therefore does not match.
            const std::string item = std::string("  ") + row.field.name + (row.field.span != 0 ? "(" : " ");
            if (row.stmt == 5 || row.stmt == 7 || row.stmt == 41) continue;  // not read in every example
            if (row.stmt == 25 || row.stmt == 32 || row.stmt == 35 || row.stmt == 37) continue;
            EXPECT_TRUE(contains(r.out, item)) << row.field.name;
            EXPECT_TRUE(contains(r.out, row.meaning)) << row.field.name;
            // Rows without a unit have nothing to look for. Names that begin with b and rows with
            // the conversion mw_to_w_flux are left out of the unit check, though their name and
            // meaning are still required.
            if (row.unit[0] != '\0' && row.field.name[0] != 'b' && row.conv != Conv::mw_to_w_flux) {
                EXPECT_TRUE(contains(r.out, std::string(" ") + row.unit + " ")) << row.field.name;
            }
        }
    }
    // Fixed lines for one example, checking numbers and code names that the table loop does not:
    // 2000 kyr is 6.312e13 s, bc_type 10 is vx and irheol 12 is visco_plastic.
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
    // The text ends just before statement 62, so the last value to be read, time_max, meets the
    // end of the file.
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
        // Holds for annotate with -o - as well: no part of the annotated file may appear before
        // the error is found.
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    // The cases share one directory, so this one check covers them all, including that set does
    // not create missing.inp. The extra parentheses keep the comma between the names from
    // splitting the macro's arguments.
    EXPECT_EQ(listing(dir), (std::set<std::string>{"cut.inp", "word.inp"}));
}

TEST(ParamsDocs, ReferencePageIsCurrent) {
    const RunResult r = params(TOLVENA_SOURCE_DIR, "docs");
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared inside EXPECT_TRUE, so a mismatch prints the message with the command to run
    // instead of both pages in full.
    EXPECT_TRUE(r.out == slurp(std::string(TOLVENA_SOURCE_DIR) + "/docs/parameters.md"))
        << "docs/parameters.md is out of date: run  tolvena-params docs -o docs/parameters.md";
}

TEST(ParamsAnnotate, ExampleCommentsAreTheTables) {
    const std::vector<std::string> names = example_names();
    // With no examples the loop would check nothing and the test would pass.
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The option -o - sends the result to standard output, so the example is not rewritten.
        // Annotating a file whose comments are current must give back the same bytes.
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
        // The line break before and the blank after the number make the match exact: statement 6
        // is not found in the heading of statement 62.
        EXPECT_TRUE(contains(text, "\n; " + std::to_string(n) + " ")) << n;
    }
    const RunResult c = params(dir.dir, "check");
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    // Shortens the model to 1 kyr, since the next step runs the simulator on it to the end.
    ASSERT_EQ(params(dir.dir, "set tolvena.inp time_max=1.").status, 0);
    const RunResult run = dir.run();
    // The expected code is 999, but an exit status keeps the low eight bits: 999 - 3 * 256 = 231.
    EXPECT_EQ(run.status, 999 % 256) << run.err;
}

}  // namespace
}  // namespace tolvena::testing
