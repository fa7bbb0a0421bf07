// The time loop end to end with a constant step (fixed-step masses, no step growth): the
// progress line comes every third step when the step is half the progress interval, since
// the accumulator must exceed the interval strictly; quiet mode writes none.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/inp.hpp"
#include "support/scratch.hpp"

namespace tolvena::testing {
namespace {

// dt = 10 years (3.1558e8 s) held constant; ten steps to 0.095 kyr.
Overrides constant_step(const char* dt_print_kyr) {
    return {{51, "1"}, {52, "3.1558e8 0.5 0.5"}, {57, "1. 0.001 0.01"}, {62, "0.095"}, {63, dt_print_kyr}, {64, "0."},
            {67, "0."}};
}

std::vector<std::string> progress_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.find("'s step.") != std::string::npos) lines.push_back(line.substr(0, line.find(" inj_cnt=")));
    return lines;
}

// Whether text follows a fixed layout: '9' a digit, '_' a digit or a blank, '~' a blank or a
// minus sign, '^' a plus or minus sign; every other character stands for itself.
bool follows(const std::string& text, const std::string& layout) {
    if (text.size() != layout.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        const bool digit = c >= '0' && c <= '9';
        const bool ok = layout[k] == '9'   ? digit
                        : layout[k] == '_' ? digit || c == ' '
                        : layout[k] == '~' ? c == ' ' || c == '-'
                        : layout[k] == '^' ? c == '+' || c == '-'
                                           : c == layout[k];
        if (!ok) return false;
    }
    return true;
}

TEST(MainLoop, ProgressLineEveryThirdStepForAStepOfHalfTheInterval) {
    Scratch s;
    s.write("tolvena.inp", param_file(constant_step("0.02")));
    const RunResult r = s.run();
    ASSERT_EQ(r.status, 999 % 256) << r.out << r.err;
    const std::vector<std::string> want = {
        "      4's step.      4's mstep Time[My]= 0.000030, dt=10.000000",
        "      7's step.      7's mstep Time[My]= 0.000060, dt=10.000000",
        "     10's step.     10's mstep Time[My]= 0.000090, dt=10.000000",
    };
    EXPECT_EQ(progress_lines(r.out), want) << r.out;
}

TEST(MainLoop, QuietModeWritesNoProgressLine) {
    Scratch s;
    s.write("tolvena.inp", param_file(constant_step("0.")));
    const RunResult r = s.run();
    ASSERT_EQ(r.status, 999 % 256) << r.out << r.err;
    EXPECT_TRUE(progress_lines(r.out).empty()) << r.out;
    EXPECT_EQ(r.out.find("NEW start"), std::string::npos);
    EXPECT_NE(s.read("sys.msg").find("you have NEW start conditions"), std::string::npos);
}

// The files the loop owns, on a run of 1001 steps of 10 years with a progress line about every
// 2.5 kyr and a boundary-force record with each: an earlier "area.dat" is replaced by the one
// line of step 1000, and "forc.0" is rewritten from record 1 in 28-character records while the
// later records of an earlier file stay as they were. A run that ends before step 1000 leaves
// an earlier "area.dat" untouched.
TEST(MainLoop, AreaLineAtStep1000AndForceRecordsFromRecordOne) {
    Scratch s;
    Overrides o = constant_step("2.5");
    o[62] = "10.005";
    o[65] = "1 1 1 1 1 1 1 1 1 1 0 1 1 0 0 0 0 1 0 1 0";
    s.write("tolvena.inp", param_file(o));
    s.write("area.dat", "earlier run\nearlier run\nearlier run\n");
    const std::string earlier_forc(10 * 28, 'X');
    s.write("forc.0", earlier_forc);
    const RunResult r = s.run();
    ASSERT_EQ(r.status, 999 % 256) << r.out << r.err;

    EXPECT_NE(r.out.find("\n nloop, time (kyr)=        1000     9.990\n"), std::string::npos) << r.out;
    const std::string area = s.read("area.dat");
    EXPECT_TRUE(follows(area, "  1000 ~0.99E^99 ~0.99E^99 ~0.99E^99\n")) << area;

    const std::size_t lines = progress_lines(r.out).size();
    ASSERT_GE(lines, 3u);
    ASSERT_LT(lines, 10u);
    const std::string forc = s.read("forc.0");
    ASSERT_EQ(forc.size(), earlier_forc.size());
    for (std::size_t k = 0; k < lines; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_TRUE(follows(forc.substr(28 * k, 28), "__9.99   0.99E^99   0.99E^99")) << forc.substr(28 * k, 28);
    }
    EXPECT_EQ(forc.substr(28 * lines), earlier_forc.substr(28 * lines));

    // a run that writes no "area.dat" line leaves the earlier file as it was
    Scratch none;
    none.write("tolvena.inp", param_file({{62, "0."}}));
    none.write("area.dat", "earlier run\n");
    ASSERT_EQ(none.run().status, 999 % 256);
    EXPECT_EQ(none.read("area.dat"), "earlier run\n");
}

}  // namespace
}  // namespace tolvena::testing
