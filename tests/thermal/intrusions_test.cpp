// Random intrusions: reading and checking "intrus.inp", the probability per thermal step, the
// start range of the blocks, and what a block does to phases and temperatures.
#include "thermal/intrusions.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "driver/state.hpp"
#include "support/scratch.hpp"

namespace tolvena {
namespace {

using testing::ScratchCwd;

// Seconds in a year. It goes both into process.sec_year and into the step lengths, so the expected
// probabilities come out as round numbers.
constexpr double year = 3.1558e7;

// An intrus.inp with the given start ranges and block size; trailing text on a line is ignored.
std::string intrus_inp(int i1, int i2, int j1, int j2, int ncol, int nrow) {
    // One value per line, in the order flux, temperature, phase, start columns, start rows, block
    // columns, block rows, size. The missing-record test searches for the text "1.0 size" to cut
    // the last record off; if that text changes here, the search finds nothing and the file stays
    // complete.
    return "2.0  flux per Myr\n1150.0 temperature\n4\n" + std::to_string(i1) + "\n" + std::to_string(i2) + "\n" +
           std::to_string(j1) + "\n" + std::to_string(j2) + "\n" + std::to_string(ncol) + "\n" + std::to_string(nrow) +
           "\n1.0 size\n";
}

// Sizes are in nodes, one more than elements each way: grid(31, 21) has 30 x 20 elements. The
// reset comes first so that the sizes are set on a fresh state.
void grid(int nx, int nz) {
    reset_state();
    mesh.nx = nx;
    mesh.nz = nz;
    process.sec_year = year;
}

TEST(Readintrusions, ReadsTheRecordsAndFitsTheBlockIntoTheStartRange) {
    ScratchCwd s;
    grid(31, 21);
    s.write("intrus.inp", intrus_inp(10, 20, 3, 8, 3, 1));
    readintrusions();
    EXPECT_EQ(hooks.intrus_on, 1);
    EXPECT_EQ(intrus.intr_flux, 2.0);
    EXPECT_EQ(intrus.intr_temp, 1150.0);
    EXPECT_EQ(intrus.intr_phase, 4);
    EXPECT_EQ(intrus.intr_i1, 10);
    EXPECT_EQ(intrus.intr_i2, 18);  // a block of 3 starting at 18 ends at 20
    EXPECT_EQ(intrus.intr_j1, 3);
    EXPECT_EQ(intrus.intr_j2, 8);  // one row: unchanged
    EXPECT_EQ(intrus.intr_size, 1.0);
}

TEST(Readintrusions, MissingFileSwitchesIntrusionsOff) {
    ScratchCwd s;
    grid(31, 21);
    // Starts switched on, so the 0 below has to come from the call.
    hooks.intrus_on = 1;
    readintrusions();
    EXPECT_EQ(hooks.intrus_on, 0);
}

TEST(ReadintrusionsDeathTest, BadFilesStopTheRun) {
    struct Case {
        const char* name;
        // The end of a start range is moved back by the block size less one before the check. In
        // the last case -2147483000 - 2000000000 + 1 = -4147482999, which does not fit a 32-bit
        // int, yet the message must show it exactly.
        int i1, i2, j1, j2, ncol, nrow;
        const char* message;
    };
    // 30 x 20 elements
    const Case cases[] = {
        {"start column 0", 0, 10, 3, 8, 2, 2, "element column 0, outside the grid's 1..30"},
        {"block beyond the last column", 25, 31, 3, 8, 3, 2, "element column 31, outside the grid's 1..30"},
        {"block beyond the last row", 5, 10, 15, 21, 2, 3, "element row 21, outside the grid's 1..20"},
        {"block so wide that fitting it leaves the integer range", 1, -2147483000, 3, 8, 2000000000, 2,
         "element column -4147482999, outside the grid's 1..30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchCwd s;
        grid(31, 21);
        s.write("intrus.inp", intrus_inp(c.i1, c.i2, c.j1, c.j2, c.ncol, c.nrow));
        EXPECT_EXIT(readintrusions(), ::testing::ExitedWithCode(1), std::string("intrus.inp: .*") + c.message);
    }
    {
        SCOPED_TRACE("a record missing");
        ScratchCwd s;
        grid(31, 21);
        const std::string text = intrus_inp(5, 10, 3, 8, 2, 2);
        // Cuts the file just before its last record, so the message has to name intr_size as the
        // value not found.
        s.write("intrus.inp", text.substr(0, text.rfind("1.0 size")));
        EXPECT_EXIT(readintrusions(), ::testing::ExitedWithCode(1), "intrus.inp.*intr_size");
    }
    // a block reaching exactly the last column and row fits
    ScratchCwd s;
    // The ends become 30 - 3 + 1 = 28 and 20 - 2 + 1 = 19, so the last possible block ends on
    // column 30 and row 20.
    grid(31, 21);
    s.write("intrus.inp", intrus_inp(25, 30, 15, 20, 3, 2));
    readintrusions();
    EXPECT_EQ(intrus.intr_i2, 28);
    EXPECT_EQ(intrus.intr_j2, 19);
}

// Thermal steps of dt_myr with two intrusions per Myr expected.
void schedule(double dt_myr) {
    // Start range and block are a single element, which leaves only one thing to chance: whether a
    // step intrudes at all. The probability is dt_myr times the flux of 2 per Myr.
    grid(31, 21);
    intrus.intr_flux = 2.0;
    intrus.intr_size = 1.0;
    intrus.intr_temp = 1150.0;
    intrus.intr_phase = 4;
    intrus.intr_i1 = intrus.intr_i2 = 10;
    intrus.intr_j1 = intrus.intr_j2 = 5;
    intrus.intr_ncol = intrus.intr_nrow = 1;
    therm.dt_therm = dt_myr * 1.0e6 * year;
    // The fixed seed repeats the same draws on each run, so the statistical limits below do not
    // fail now and then.
    seed_intrusions(12345);
}

TEST(Makeintrusions, ChanceIsTheStepTimesTheRate) {
    schedule(0.1);  // p = 0.2
    const int trials = 4000;
    for (int n = 0; n < trials; ++n) makeintrusions();
    // 800 expected, standard deviation about 25
    EXPECT_GT(intrus.nintr, 700);
    // The limits lie about four standard deviations either side of the mean.
    EXPECT_LT(intrus.nintr, 900);

    // This also resets the counter and the phases from the first half, which the two zeros below
    // rely on.
    schedule(0.0);  // two updates at the same time
    for (int n = 0; n < trials; ++n) makeintrusions();
    EXPECT_EQ(intrus.nintr, 0);
    EXPECT_EQ(geom_arrays.phasez(5, 10), 0.0);
}

TEST(MakeintrusionsDeathTest, MoreThanOneIntrusionPerStepStopsWithCode38) {
    ScratchCwd s;
    schedule(0.6);  // p = 1.2
    EXPECT_EXIT(makeintrusions(), ::testing::ExitedWithCode(38), "STOP 38");
    // The child process writes the log into the working directory before it exits, so the parent
    // can read it here.
    EXPECT_NE(s.read("sys.msg").find("MakeIntrusions: more than one intrusion in time!"), std::string::npos);
}

TEST(Makeintrusions, BlocksStartAnywhereInTheShrunkRangeAndNeverBeyondIt) {
    struct Case {
        const char* name;
        int i1, i2, ncol;
        // The last start is i2 - ncol + 1: 20 - 3 + 1 = 18, and 12 - 3 + 1 = 10, where only one
        // start is left.
        int first, last;  // start columns expected
    };
    const Case cases[] = {
        {"range 10..20, three columns", 10, 20, 3, 10, 18},
        {"range of one start column after fitting", 10, 12, 3, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchCwd s;
        grid(31, 21);
        s.write("intrus.inp", intrus_inp(c.i1, c.i2, 3, 6, c.ncol, 2));
        readintrusions();
        seed_intrusions(7);
        // About 480 of the 600 steps intrude. Spread over at most nine start columns and three
        // start rows, that makes it practically impossible to miss either end of a range.
        therm.dt_therm = 0.4 * 1.0e6 * year;  // p = 0.8
        int lo = 1000, hi = 0, top_lo = 1000, top_hi = 0;
        for (int n = 0; n < 600; ++n) {
            // Cleared before each step, so that elements of phase 4 belong to this step's block
            // alone.
            geom_arrays.phasez.fill(0.0);
            const int before = intrus.nintr;
            makeintrusions();
            // No intrusion in this step, so there is no block to measure.
            if (intrus.nintr == before) continue;
            int i0 = 0, i_end = 0, j0 = 0;
            // Columns are scanned in the outer loop, so the first hit is the block's upper-left
            // element and the last hit lies in its last column.
            for (int i = 1; i <= 30; ++i) {
                for (int j = 1; j <= 20; ++j) {
                    if (geom_arrays.phasez(j, i) != 4.0) continue;
                    if (i0 == 0) {
                        i0 = i;
                        j0 = j;
                    }
                    i_end = i;
                }
            }
            ASSERT_GT(i0, 0);
            EXPECT_EQ(i_end - i0 + 1, c.ncol);
            lo = std::min(lo, i0);
            hi = std::max(hi, i0);
            top_lo = std::min(top_lo, j0);
            top_hi = std::max(top_hi, j0);
        }
        // Equality tests both directions: the ends of the range are reached, and no block starts
        // beyond them.
        EXPECT_EQ(lo, c.first);
        EXPECT_EQ(hi, c.last);
        EXPECT_EQ(top_lo, 3);
        EXPECT_EQ(top_hi, 5);  // two rows starting at 5 end at row 6
    }
}

TEST(Makeintrusions, BlockSetsPhaseAndSharedCornerNodes) {
    for (double dt_print : {1.0, 0.0}) {
        SCOPED_TRACE(dt_print);
        // The probability is 0.9998; a step of more than 0.5 Myr would exceed 1 and stop the run.
        schedule(0.4999);  // p just below 1: an intrusion is all but certain
        intrus.intr_i1 = intrus.intr_i2 = 5;
        intrus.intr_j1 = intrus.intr_j2 = 3;
        intrus.intr_ncol = 2;
        intrus.intr_nrow = 2;
        inout.dt_print = dt_print;
        therm.nterm = 7;
        temp_arrays.temp.fill(100.0);
        geom_arrays.phasez.fill(1.0);
        ::testing::internal::CaptureStdout();
        makeintrusions();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Without an intrusion the comparisons below would mean nothing, so the test ends here.
        ASSERT_EQ(intrus.nintr, 1);
        EXPECT_EQ(out, dt_print != 0.0 ? "INTRUSION: nterm- 7   nintr- 1\n" : "");
        for (int i = 1; i <= 31; ++i)
            for (int j = 1; j <= 21; ++j) {
                // A block of 2 x 2 elements has 3 x 3 corner nodes, so the heated nodes reach one
                // column and one row further than the changed elements: columns 5..7 against 5..6.
                const bool node_in = i >= 5 && i <= 7 && j >= 3 && j <= 5;
                EXPECT_EQ(temp_arrays.temp(j, i), node_in ? 1150.0 : 100.0) << j << "," << i;
                // Phases belong to elements, and the last node column and row start none.
                if (i <= 30 && j <= 20) {
                    const bool elem_in = i >= 5 && i <= 6 && j >= 3 && j <= 4;
                    EXPECT_EQ(geom_arrays.phasez(j, i), elem_in ? 4.0 : 1.0) << j << "," << i;
                }
            }
    }
}

}  // namespace
}  // namespace tolvena
