// The hydrothermal settings file and the enhanced conductivity.
#include "thermal/hydro.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "driver/state.hpp"
#include "mechanics/props.hpp"
#include "mechanics/rect_grid.hpp"
#include "support/scratch.hpp"

using namespace tolvena;

namespace {

// Runs each test in a fresh working directory.
class HydroFile : public ::testing::Test {
  protected:
    // readhydro opens "hydrother.inp" by a relative name, so the working directory decides which
    // file a test sees. One directory serves a whole test, including all cases of a table.
    tolvena::testing::ScratchCwd scratch;
    void SetUp() override { reset_state(); }
};

// Kept as a std::string because the expected texts are built with +, and two string literals
// cannot be added to each other.
const std::string header = " xmaxdepth,     xmaxt,   xmaxstr,    xenhc1,    xenhc2\n";
const std::string footer = ">>>>>>>>>>>>>> <<<<<<<<<<<<<<<<\n";

}  // namespace

TEST_F(HydroFile, ReadsTheSettingsAndEchoesThem) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
        int on;
        // The factors expected after reading, not those in the file: the last case writes 5 and 2
        // but expects 5 and 5, because the second factor is raised to the first.
        double e1, e2;
        std::string out;
    };
    const Case cases[] = {
        {"no file: feature off", nullptr, 0, 0.0, 0.0, ">>NO Hydrothermal effects on Diffusivity<<<\n"},
        {"comments, then a record over two lines",
         "; hydrothermal cooling\n;depth temp strain c1 c2\n-5000., 400.\n 0.5 1 8\n", 1, 1.0, 8.0,
         ">>Hydrothermal effects on Diffusivity<<<\n" + header +
             "  -5000.00    400.00      0.50      1.00      8.00\n" + footer},
        {"factors in the wrong order: corrected", "-3000 350 1.5 5 2\n", 1, 5.0, 5.0,
         ">>Hydrothermal effects on Diffusivity<<<\nWARNING:  xenhc2 corrected to be >/= xenhc1\n" + header +
             "  -3000.00    350.00      1.50      5.00      5.00\n" + footer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory, so the previous case's file must go or a "no file" case
        // would read it. When there is nothing to remove the call just fails, and the result is
        // ignored.
        unlink("hydrother.inp");
        if (c.file != nullptr) scratch.write("hydrother.inp", c.file);
        // 7 is neither 0 nor 1, so the check below passes only if readhydro writes the flag
        // itself, with or without a file.
        hooks.hydro_on = 7;
        ::testing::internal::CaptureStdout();
        readhydro();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(hooks.hydro_on, c.on);
        EXPECT_EQ(hydroth.xenhc1, c.e1);
        EXPECT_EQ(hydroth.xenhc2, c.e2);
    }
    // These values are left over from the last case of the table; a case added after it changes
    // what has to be expected here.
    EXPECT_EQ(hydroth.xmaxdepth, -3000.0);
    EXPECT_EQ(hydroth.xmaxt, 350.0);
    EXPECT_EQ(hydroth.xmaxstr, 1.5);
}

TEST_F(HydroFile, MissingRecordEndsTheRunWithStatus1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The record holds four of the five values. Since a record may run over several lines, the
    // reader goes on looking for the fifth and meets the end of the file.
    scratch.write("hydrother.inp", "; only comments\n; and one value short\n-5000 400 0.5 1\n");
    EXPECT_EXIT(readhydro(), ::testing::ExitedWithCode(1), "hydrother.inp");
}

TEST(Hydrocond, EnhancementInsideTheShallowCoolRegion) {
    struct Case {
        const char* name;
        int on;
        // The enhancement grows linearly with strain from e1 to e2 and stays at e2 from xmaxstr
        // on. With aps 0.25 and xmaxstr 0.5 it is 1 + (8 - 1) * 0.5 = 4.5, and 4.5 times the
        // conductivity 3 gives 13.5. Outside the region the factor is 1.
        double temp, xmaxdepth, aps, xmaxstr, e1, e2, want;
    };
    // element (1,1) of 1 km cells has its centre at z = -500
    const Case cases[] = {
        {"half the strain of full enhancement", 1, 300.0, -5000.0, 0.25, 0.5, 1.0, 8.0, 13.5},
        {"at full strain", 1, 300.0, -5000.0, 0.5, 0.5, 1.0, 8.0, 24.0},
        {"beyond full strain", 1, 300.0, -5000.0, 3.0, 0.5, 1.0, 8.0, 24.0},
        {"no strain", 1, 300.0, -5000.0, 0.0, 0.5, 1.0, 8.0, 3.0},
        {"exactly at the temperature limit", 1, 400.0, -5000.0, 0.25, 0.5, 1.0, 8.0, 13.5},
        {"above the temperature limit", 1, 400.5, -5000.0, 0.25, 0.5, 1.0, 8.0, 3.0},
        {"centre exactly at the depth limit", 1, 300.0, -500.0, 0.25, 0.5, 1.0, 8.0, 13.5},
        {"centre below the depth limit", 1, 300.0, -499.0, 0.25, 0.5, 1.0, 8.0, 3.0},
        {"equal factors: strain does not matter", 1, 300.0, -5000.0, 0.1, 1.5, 5.0, 5.0, 15.0},
        {"full strain 0: full enhancement, also without strain", 1, 300.0, -5000.0, 0.0, 0.0, 1.0, 8.0, 24.0},
        {"feature off: the phase conductivity", 0, 300.0, -5000.0, 0.25, 0.5, 1.0, 8.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        tolvena::testing::make_grid(3, 3, 1000.0, 1000.0);
        rheol.conductivity(1) = 3.0;
        // A uniform field makes the element's mean equal c.temp, so the case at the limit of 400
        // tests equality and not rounding.
        temp_arrays.temp.fill(c.temp);
        rheol_arrays.aps(1, 1) = c.aps;
        hooks.hydro_on = c.on;
        // Filled by position: depth limit, temperature limit, full strain, then the two factors.
        // 400 is the temperature limit of every case.
        hydroth = {c.xmaxdepth, 400.0, c.xmaxstr, c.e1, c.e2};
        EXPECT_DOUBLE_EQ(eff_conduct(1, 1), c.want);
        if (c.on == 1) {
            EXPECT_DOUBLE_EQ(hydrocond(1, 1), c.want);
        }
    }
}
