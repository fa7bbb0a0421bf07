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

}  // namespace
}  // namespace tolvena::testing
