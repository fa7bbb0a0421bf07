// The program end to end on the input side: a run that ends at once, quiet mode, the side
// files, the stops of the parameter reader and of the grid test, and a table of bad inputs
// with their status and message.
#include <gtest/gtest.h>

#include <string>

#include "support/inp.hpp"
#include "support/scratch.hpp"

namespace tolvena::testing {
namespace {

// A shell keeps only the low eight bits of an exit status, so 999 arrives as 999 - 3 * 256 = 231.
// Standard error still carries the full number, which is why the tests compare the status with
// this constant but the text with "STOP 999".
constexpr int normal_end = 999 % 256;  // the 999 of a normal end as the shell sees it

// Plain substring search, case-sensitive and without patterns, so the brackets, dots and asterisks
// in the expected messages stand for themselves. An empty `part` would match every text.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// `o` maps a statement number to the text that replaces that statement; `param_file` supplies the
// rest, so each test spells out only what it changes. The parameter file has to be in the scratch
// directory before the run starts, and `s` stays with the caller, which reads the output files
// from it afterwards.
RunResult run_with(Scratch& s, const Overrides& o) {
    s.write("tolvena.inp", param_file(o));
    return s.run();
}

TEST(Spine, RunWithoutDurationEndsNormallyAfterTheSetup) {
    // Zero and a negative duration must behave alike: the setup is done and its files are written,
    // but no time step is taken.
    for (const char* t : {"0.", "-5."}) {
        SCOPED_TRACE(t);
        Scratch s;
        // Statement 62 is `time_max`, the same statement at which the short-file test at the end
        // cuts the input.
        const RunResult r = run_with(s, {{62, t}});
        EXPECT_EQ(r.status, normal_end);
        // Compared whole rather than searched, so any warning on standard error beside the stop
        // line fails the test.
        EXPECT_EQ(r.err, "STOP 999\n");
        EXPECT_TRUE(contains(r.out, "you have NEW start conditions\n")) << r.out;
        // "'s step." is part of the text expected only once a step has been taken; its absence
        // shows that the run ended before the time loop did any work.
        EXPECT_FALSE(contains(r.out, "'s step.")) << r.out;
        const std::string log = s.read("sys.msg");
        // Takes the last line of the log. The search for a newline starts at size - 2 to step over
        // the final one: with "a\nCongratulations !\n", 20 characters long, it starts at 18, finds
        // the newline at 1 and cuts from 2. A log of one line gives npos, and npos + 1 wraps to 0,
        // so the whole text is compared; an empty log compares unequal without an exception.
        EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), "Congratulations !\n");
        EXPECT_EQ(s.read("nxnz.0"), "40 16\n");  // element counts, not node counts
        EXPECT_EQ(s.read("platform.s"), "ieee-le\n");
    }
}

// Setting statement 63 to 0. moves the message, it does not drop it: the test needs both halves,
// absent from standard output and present in the log. The newlines around the expected text make
// it a complete line of its own.
TEST(Spine, QuietModeSendsTheStartMessageToTheLog) {
    Scratch s;
    const RunResult r = run_with(s, {{63, "0."}});
    EXPECT_EQ(r.status, normal_end);
    EXPECT_FALSE(contains(r.out, "NEW start")) << r.out;
    EXPECT_TRUE(contains(s.read("sys.msg"), "\nyou have NEW start conditions\n"));
}

// Stops of the parameter reader and of the grid test: status, the code on standard error,
// the line in the log, and no grid built or written.
TEST(Spine, NumberedStopsOfReaderAndGridTest) {
    // `status` serves twice, as the exit status and as the number after STOP. That works because
    // the codes here are below 256 and reach the shell unchanged, unlike the 999 of a normal end.
    struct Case {
        const char* name;
        // Changes to the default input, whose grid has 40 x 16 elements; the zone cases are wrong
        // only in relation to that size.
        Overrides o;
        int status;
        // The complete log line without its newlines, since the check adds one on each side.
        const char* log;
    };
    // Each zone line holds an element count and a share of the box, and each zone case breaks one
    // sum only. For x, 0.5 + 0.4 = 0.9 is not 1 while 20 + 20 = 40 elements fit; then 20 + 19 = 39
    // is not 40 while the shares add up. For z the counts are 8 + 8 = 16 and 8 + 7 = 15. Keeping
    // the other sum right ensures that the intended stop is the one reached.
    const Case cases[] = {
        {"x zone sizes",
         {{4, "2"}, {5, "20 0.5\n20 0.4"}},
         16,
         "INIT_CORD: Sum of zones sizes is not correct.(X-direction)"},
        {"x zone elements",
         {{4, "2"}, {5, "20 0.5\n19 0.5"}},
         17,
         "INIT_CORD: Nelem in zones is not correct.(X-direction)"},
        {"z zone sizes",
         {{6, "2"}, {7, "8 0.5\n8 0.4"}},
         18,
         "INIT_CORD: Sum of zones sizes is not correct.(Y-direction)"},
        {"z zone elements",
         {{6, "2"}, {7, "8 0.5\n7 0.5"}},
         19,
         "INIT_CORD: Nelem in zones is not correct.(Y-direction)"},
        {"ten inhomogeneities", {{36, "10"}}, 26, "Read_params: Increase arrays for inhomogenities"},
        {"six softening points", {{40, "6"}}, 27, "Read_params: Increase arrays for softening model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scratch directory for each case, so that the log and the absence of mesh.0 belong
        // to this run and not to the case before.
        Scratch s;
        const RunResult r = run_with(s, c.o);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "STOP " + std::to_string(c.status) + "\n");
        EXPECT_TRUE(contains(s.read("sys.msg"), std::string("\n") + c.log + "\n")) << s.read("sys.msg");
        EXPECT_FALSE(s.exists("mesh.0"));
    }
}

// Inputs the program refuses, and borderline ones it accepts. `where` names the stream that
// must carry the message: 'e' standard error, 'o' standard output, 'l' the log only, 'b' the
// log and standard error.
TEST(Spine, BadInputTable) {
    // The nine real values that end a boundary segment line, all zero. The leading space lets a
    // case append it directly to the four integers: side, first node, last node and code.
    const std::string seg = " 0. 0. 0. 0. 0. 0. 0. 0. 0.";
    // Nine lines for statement 37, equal but for the last value, which runs from 0.1 to 0.9. Nine
    // is the largest count accepted; ten stops with status 26 in the test above.
    const std::string nine_inhom = [] {
        std::string t;
        for (int k = 0; k < 9; ++k) t += "20 21 14 16 2 4 0." + std::to_string(k + 1) + "\n";
        // Drops the newline after the last line, so that the text has the same form as the other
        // multi-line overrides, which end without one.
        return t.substr(0, t.size() - 1);
    }();
    // Puts 11 in place of the first character of the first phase line and leaves the other lines
    // alone: "6 a\n6 b" becomes "11 a\n6 b". This relies on the example's first phase having a
    // one-digit rheology code at the very start of the statement, and on the main phase being the
    // first one.
    const std::string code11_phases = "11" + example_statement(30).substr(1, example_statement(30).find('\n') - 1) +
                                      "\n" + example_statement(30).substr(example_statement(30).find('\n') + 1);
    struct Case {
        const char* name;
        Overrides o;
        int status;
        char where;
        // For standard error and standard output a part of the text is enough, so many entries
        // leave out the start or end of the message. For 'l' and 'b' it must be a full log line,
        // because it is also searched for with a newline on both sides.
        std::string message;
    };
    // The limits follow from the default 40 x 16 elements: element columns 1..40 and rows 1..16,
    // node columns 1..41 and rows 1..17. A segment that continues another is extended by the nodes
    // taken over: from node 30 with 20 nodes it reaches 30 + 20 - 1 = 49, past 41, whereas from 21
    // it reaches 40 and is accepted. The stress case needs one node more, 9 + 9 = 18, past 17.
    // Accepted cases sit beside refused ones to show that a check does not reach too far.
    const Case cases[] = {
        // unreadable values
        {"letters for an integer", {{34, "x"}}, 1, 'e', "expected an integer for `nlayer` (statement 34), found 'x'"},
        {"box width beyond the range of a double",
         {{3, "1e400 -30.e3"}},
         1,
         'e',
         "expected a real for `box_width` (statement 3), found '1e400'"},
        {"infinite box width",
         {{3, "inf -30.e3"}},
         1,
         'e',
         "expected a real for `box_width` (statement 3), found 'inf'"},
        {"real for an integer",
         {{51, "1.5"}},
         1,
         'e',
         "expected an integer for `imass_scale` (statement 51), found '1.5'"},
        {"bad real in a table",
         {{41, "0. 30. 0. 4.e7\n1. 10. x 4.e6"}},
         1,
         'e',
         "expected a real for `sf_psi(2)` (statement 41), found 'x'"},
        {"comment between segment lines",
         {{12, "2"}, {13, "1 1 17 10" + seg + "\n; right side\n3 1 17 10" + seg}},
         1,
         'e',
         "expected an integer for `bc_side(2)` (statement 13), found ';'"},
        // table limits
        {"eleven x zones",
         {{4, "11"}},
         1,
         'b',
         "Read_params: Increase arrays for zones (X-direction): `nzone_x` = 11 in statement 4, at most 10"},
        {"eleven z zones",
         {{6, "11"}},
         1,
         'b',
         "Read_params: Increase arrays for zones (Y-direction): `nzone_z` = 11 in statement 6, at most 10"},
        {"21 boundary segments",
         {{12, "21"}},
         1,
         'b',
         "Read_params: Increase arrays for boundary segments: `nbc_seg` = 21 in statement 12, at most 20"},
        {"21 phases",
         {{29, "21"}},
         1,
         'b',
         "Read_params: Increase arrays for phases: `nphase` = 21 in statement 29, at most 20"},
        {"21 layers",
         {{34, "21"}},
         1,
         'b',
         "Read_params: Increase arrays for layers: `nlayer` = 21 in statement 34, at most 20"},
        {"nine inhomogeneities accepted", {{36, "9"}, {37, nine_inhom}}, normal_end, 'e', "STOP 999"},
        // step intervals and switches
        {"mass interval 0", {{53, "0"}}, 1, 'e', "tolvena.inp statement 53: `mass_freq` = 0 must be at least 1"},
        {"step interval 0", {{54, "0"}}, 1, 'e', "statement 54: `dtmass_freq` = 0 must be at least 1"},
        {"viscosity interval -1", {{55, "-1"}}, 1, 'e', "statement 55: `nvisc_upd` = -1 must be at least 1"},
        {"angle test interval 0", {{47, "1 3 0 10."}}, 1, 'e', "statement 47: `angle_freq` = 0 must be at least 1"},
        {"1001 surface points",
         {{10, "0. 1001"}},
         1,
         'e',
         "statement 10: `nsurf` = 1001 is more than the 1000 surface points"},
        {"no surface point with tracking on",
         {{10, "1. 0"}},
         1,
         'e',
         "statement 10: `nsurf` = 0 must be at least 1 when surface tracking is on"},
        {"geotherm option 3",
         {{44, "3 60.e3 -30.e3 0. 20.e3"}},
         1,
         'e',
         "statement 44: `igeotherm` = 3 is not one of 0, 1, 2, 10"},
        {"geotherm option 10 with a code-11 main phase",
         {{30, code11_phases}, {44, "10 60.e3 -30.e3 0. 20.e3"}},
         1,
         'e',
         "statement 44: `igeotherm` = 10 must be 0, 1 or 2 when the main phase has rheology code 11"},
        {"out-of-plane stress 4", {{60, "1 4"}}, 1, 'e', "statement 60: `ndim_stress` = 4 is not 2 or 3"},
        {"dike shape 3",
         {{45, "0 3 20 20 1 5 0. 0."}},
         1,
         'e',
         "statement 45: `inj_shape` = 3 is outside the dike-stress shapes 0..2"},
        {"mass mode 3", {{51, "3"}}, 1, 'e', "statement 51: `imass_scale` = 3 is outside the mass modes 0..2"},
        {"boundary-force switch 0.5", {{11, "0.5 0."}}, 1, 'e', "statement 11: `iforce_bc` = 0.5 is not 0. or 1."},
        {"remeshing mode 2", {{47, "1 2 100 10."}}, 1, 'l', "Illegal remeshing mode! Allowable - 1, 3 or 11"},
        // phases and their layout
        {"substratum phase beyond the phases",
         {{14, "1 0. 3 0. 0."}},
         1,
         'e',
         "statement 14: `ph_bot` = 3 is outside the phases 1..2"},
        {"substratum phase unused without bottom support", {{14, "0 0. 3 0. 0."}}, normal_end, 'e', "STOP 999"},
        {"main phase beyond the phases",
         {{33, "3"}},
         1,
         'e',
         "statement 33: `main_phase` = 3 is outside the phases 1..2"},
        {"layer above the grid",
         {{35, "0 16 1"}},
         1,
         'e',
         "statement 35: `layer_top`(1) = 0 is outside the element rows 1..16"},
        {"layer below the grid",
         {{35, "1 17 1"}},
         1,
         'e',
         "statement 35: `layer_bot`(1) = 17 is outside the element rows 1..16"},
        {"layer of an unknown phase",
         {{35, "1 16 3"}},
         1,
         'e',
         "statement 35: `layer_phase`(1) = 3 is outside the phases 1..2"},
        {"empty layer accepted", {{35, "10 5 1"}}, normal_end, 'e', "STOP 999"},
        {"inhomogeneity past the last column",
         {{37, "20 41 14 16 2 0 0.5"}},
         1,
         'e',
         "statement 37: `inhom_i2`(1) = 41 is outside the element columns 1..40"},
        {"inhomogeneity below the grid",
         {{37, "20 21 14 17 2 0 0.5"}},
         1,
         'e',
         "statement 37: `inhom_j2`(1) = 17 is outside the element rows 1..16"},
        {"upward line reaching above the grid",
         {{37, "20 30 0 16 2 3 0.5"}},
         1,
         'e',
         "statement 37: `inhom_j1`(1) = 0 is outside the element rows 1..16"},
        {"inhomogeneity of an unknown phase",
         {{37, "20 21 14 16 5 0 0.5"}},
         1,
         'e',
         "statement 37: `inhom_phase`(1) = 5 is outside the phases 1..2"},
        {"one-column line accepted", {{37, "20 20 14 16 2 4 0.5"}}, normal_end, 'e', "STOP 999"},
        {"empty box outside the grid accepted", {{37, "50 45 14 16 2 0 0.5"}}, normal_end, 'e', "STOP 999"},
        // temperature perturbation
        {"perturbation past the last node column",
         {{23, "100. 1 42 1 1"}},
         1,
         'e',
         "statement 23: `ipert2` = 42 is outside the node columns 1..41"},
        {"perturbation below the last node row",
         {{23, "100. 1 2 17 18"}},
         1,
         'e',
         "statement 23: `jpert2` = 18 is outside the node rows 1..17"},
        {"unused perturbation box accepted", {{23, "0. 1 42 1 1"}}, normal_end, 'e', "STOP 999"},
        // values that single-precision records cannot hold
        {"perturbation beyond single precision",
         {{23, "1.e300 1 2 1 1"}},
         1,
         'e',
         "statement 23: `temp_pert` = 1.0000000000000001E+300 is beyond the range of the single-precision snapshots "
         "and saves"},
        {"density beyond single precision",
         {{30,
           "6 1.e24 -4.e38 3.e-5 0. 3.05 1.25e-1 2.76e5 3.e10 3.e10 4.e7 0. 30. 0. 0. 2.5 1000. 650. 1200. 750. "
           "0.1\n6 1.e24 2800. 3.e-5 0. 3.05 1.25e-1 2.76e5 3.e10 3.e10 4.e7 0. 30. 0. 0. 2.5 1000. 650. 1200. "
           "750. 0.1"}},
         1,
         'e',
         "statement 30: `rho0`(1) = -3.9999999999999999E+38 is beyond the range"},
        {"save interval of 1e30 kyr accepted (3e40 s)", {{67, "1.e30"}}, normal_end, 'e', "STOP 999"},
        // diss.0 divides the shear heating by the radiogenic heat production
        {"shear-heating ratio without radiogenic heat",
         {{65, "1 1 1 1 1 1 1 1 1 1 0 1 1 0 0 0 1 0 0 1 0"}},
         1,
         'e',
         "statement 65: `io_diss` = 1 asks for diss.0, the shear heating over `rad_heat0` (statement 21), which is 0"},
        {"shear-heating ratio with radiogenic heat accepted",
         {{21, "1.e-9 10."}, {65, "1 1 1 1 1 1 1 1 1 1 0 1 1 0 0 0 1 0 0 1 0"}},
         normal_end,
         'e',
         "STOP 999"},
        // boundary segments
        {"side 5",
         {{12, "1"}, {13, "5 1 17 10" + seg}},
         1,
         'e',
         "statement 13: `bc_side`(1) = 5 is outside the sides 1..4"},
        {"segment past the bottom node",
         {{12, "1"}, {13, "1 1 18 10" + seg}},
         1,
         'e',
         "statement 13: `bc_n2`(1) = 18 is outside the node rows 1..17"},
        {"segment spanning the whole integer range",
         {{12, "1"}, {13, "1 -5 2147483647 10" + seg}},
         1,
         'e',
         "statement 13: `bc_n1`(1) = -5 is outside the node rows 1..17"},
        {"segment from node 0",
         {{12, "1"}, {13, "4 0 41 20" + seg}},
         1,
         'e',
         "statement 13: `bc_n1`(1) = 0 is outside the node columns 1..41"},
        {"continuation running past its side",
         {{12, "2"}, {13, "4 1 20 10" + seg + "\n4 30 41 10" + seg}},
         1,
         'e',
         "statement 13: `bc_n1`(2) = 30 with the 20 nodes taken over from segment 1 runs to node 49, past the end of "
         "side 4 (41 nodes)"},
        {"stress continuation needing one node beyond its side",
         {{12, "2"}, {13, "1 1 9 20" + seg + "\n1 9 16 20" + seg}},
         1,
         'e',
         "`bc_n1`(2) = 9 with the 9 nodes taken over from segment 1 runs to node 18, past the end of side 1 (17 "
         "nodes)"},
        {"continuation within its side accepted",
         {{12, "2"}, {13, "4 1 20 10" + seg + "\n4 21 41 10" + seg}},
         normal_end,
         'e',
         "STOP 999"},
        {"empty segment accepted",
         {{12, "1"}, {13, "1 17 1 10" + seg}},
         normal_end,
         'o',
         "***NOT correct range of BC**"},
        // injection zone
        {"injection zone from column 0",
         {{45, "1 0 0 20 1 5 0. 0."}},
         1,
         'e',
         "statement 45: `iinj1` = 0 is outside the element columns 1..40"},
        {"injection zone past the last column",
         {{45, "1 0 20 45 1 5 0. 0."}},
         1,
         'e',
         "statement 45: `iinj2` = 45 is outside the element columns 20..40"},
        {"injection zone below the grid",
         {{45, "2 0 20 21 1 18 0. 0."}},
         1,
         'e',
         "statement 45: `jinj2` = 18 is outside the element rows 1..16"},
        {"injection zone to the last node column",
         {{45, "1 0 20 41 1 5 0. 0."}},
         1,
         'o',
         "Verify_Input: iinj2=nx or jinj2=nz not allowed (yet)"},
        // grid size
        {"601 element columns",
         {{1, "601 16"}},
         1,
         'o',
         "Increase maximum array size in \"arrays.inc\"!!!\nnx, nz, mnx+1, mnz+1 = 602 17 601 201\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const RunResult r = run_with(s, c.o);
        // Both streams are printed on a mismatch, since a case that stops for another reason than
        // the intended one shows it there.
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // An 'l' case is looked up in the log alone; nothing is asserted about the two streams.
        // 'b' takes the standard error branch here and the log check below as well.
        if (c.where != 'l') {
            const std::string& text = c.where == 'o' ? r.out : r.err;
            EXPECT_TRUE(contains(text, c.message)) << "out: " << r.out << "\nerr: " << r.err;
        }
        if (c.where == 'l' || c.where == 'b') {
            EXPECT_TRUE(contains(s.read("sys.msg"), "\n" + c.message + "\n")) << s.read("sys.msg");
        }
        // Accepted cases run through the setup, so the absence of the grid file is required only
        // of the refused ones.
        if (c.status != normal_end) {
            EXPECT_FALSE(s.exists("mesh.0"));  // refused before the model is built
        }
    }
}

// Two ways for the input to run out: no file at all, and a file that ends in the middle. Both give
// status 1, and the message tells them apart.
TEST(Spine, MissingOrShortParameterFile) {
    {
        // Nothing is written into this directory before the run, so the program finds no parameter
        // file.
        Scratch s;
        const RunResult r = s.run();
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "cannot open tolvena.inp for reading")) << r.err;
    }
    {
        Scratch s;
        const std::string full = param_file();
        // Cuts the file just before the marker of statement 62, so every earlier statement is
        // intact and `time_max` is the first value the reader misses. The marker must occur in the
        // text `param_file` produces: if `find` returned npos, substr would keep the whole file
        // and nothing would be short.
        s.write("tolvena.inp", full.substr(0, full.find("; 62")));
        const RunResult r = s.run();
        EXPECT_EQ(r.status, 1);
        // The message must name the value and statement being waited for, not just report the end
        // of the file.
        EXPECT_TRUE(contains(r.err, "end of file while expecting a real for `time_max` (statement 62)")) << r.err;
        EXPECT_FALSE(s.exists("mesh.0"));
    }
}

}  // namespace
}  // namespace tolvena::testing
