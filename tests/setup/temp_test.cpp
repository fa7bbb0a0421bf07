// Initial temperature: the geotherm options at sample depths, the ridge half-space, the file
// branch with its shallow correction, the profile file, the perturbation box and the heat source.
#include "setup/temp.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/state.hpp"
#include "setup/setup_fixture.hpp"

using namespace tolvena;
using setup_fixture::InScratch;

namespace {

// One column of nodes at the given z (m), x the same for the whole column; nx = 2 columns,
// the second a copy of the first shifted by dx.
void column_grid(const std::vector<double>& z, double x, double dx = 1000.0) {
    // Two columns are the smallest grid with an element, and a dx of 0 puts both at the same x, so
    // either one samples the same geotherm.
    mesh.nx = 2;
    mesh.nz = static_cast<int>(z.size());
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= mesh.nz; ++j) {
            geom_arrays.cord(j, i, 1) = x + (i - 1) * dx;
            geom_arrays.cord(j, i, 2) = z[static_cast<std::size_t>(j - 1)];
        }
}

// The base depth is in metres and negative, while rad_depth is in kilometres. t_bot lies 30 above
// the base temperature, so the limit takes effect only below the base.
void lithosphere() {
    mesh.geo_base = -100.0e3;
    mesh.temp_base = 1300.0;
    therm.t_top = 0.0;
    therm.t_bot = 1330.0;
    therm.rad_depth = 10.0;
}

}  // namespace

using InitTemp = InScratch;

TEST_F(InitTemp, GeothermOptionsAtSampleDepths) {
    // below the base the gradient is 1300 / (0.15 * 100 km): 86.67 per km
    const double below = 1300.0 + 200.0 * 1300.0 / (0.15000000596046448 * 100.0e3);
    struct Case {
        const char* name;
        int igeotherm;
        double geo_x0, geo_amp, geo_width, x;
        std::vector<double> z, t;
    };
    // Down to the base the temperature is linear, 650 at half depth. At 100.2 km the gradient
    // below the base gives 1317.3, still under the limit; at 101 km it would give 1386.7 and is
    // cut to 1330.
    const std::vector<double> zs = {0.0, -50.0e3, -100.0e3, -100.2e3, -101.0e3, -200.0e3};
    const std::vector<double> flat = {0.0, 650.0, 1300.0, below, 1330.0, 1330.0};
    // The amplitude raises the base around geo_x0. For the triangle at half its width, 40 km
    // shrinks to 20 km, so the base is at 80 km and a depth of 40 km has 650.
    const Case cases[] = {
        {"flat base", 0, 0.0, 0.0, 1.0, 0.0, zs, flat},
        {"gaussian far from its centre", 1, 0.0, 50.0e3, 10.0e3, 500.0e3, zs, flat},
        {"gaussian at its centre: base at 50 km",
         1,
         20.0e3,
         50.0e3,
         10.0e3,
         20.0e3,
         {0.0, -25.0e3, -50.0e3},
         {0.0, 650.0, 1300.0}},
        {"gaussian one width away",
         1,
         0.0,
         50.0e3,
         10.0e3,
         10.0e3,
         {-(100.0e3 - 50.0e3 * std::exp(-1.0)) / 2},
         {650.0}},
        {"triangle at its width", 2, 0.0, 50.0e3, 10.0e3, 10.0e3, zs, flat},
        {"triangle at its centre", 2, 20.0e3, 50.0e3, 10.0e3, 20.0e3, {-25.0e3, -50.0e3}, {650.0, 1300.0}},
        {"triangle half way", 2, 0.0, 40.0e3, 10.0e3, -5.0e3, {-40.0e3, -80.0e3}, {650.0, 1300.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        lithosphere();
        mesh.igeotherm = c.igeotherm;
        mesh.geo_x0 = c.geo_x0;
        mesh.geo_amp = c.geo_amp;
        mesh.geo_width = c.geo_width;
        std::vector<double> z = c.z;
        if (z.front() != 0.0) z.insert(z.begin(), 0.0);  // the column top is at z = 0
        column_grid(z, c.x, 0.0);
        init_temp();
        // This is 1 when a top node was inserted above and 0 otherwise, so the expected values
        // line up with the depths listed in the case and the added node is not checked.
        const std::size_t off = z.size() - c.t.size();
        for (std::size_t n = 0; n < c.t.size(); ++n)
            EXPECT_NEAR(temp_arrays.temp(static_cast<int>(n + off) + 1, 1), c.t[n], 1e-9) << "z = " << z[n + off];
    }
}

// Depth counts from the column's own top node: 2000 down to -48000 is 50 km, the same as 0 down to
// -50000 in the second column, so both reach 650.
TEST_F(InitTemp, OffsetIsTakenBelowEachColumnTop) {
    lithosphere();
    mesh.nx = 2;
    mesh.nz = 2;
    geom_arrays.cord(1, 1, 2) = 2000.0;  // raised column top
    geom_arrays.cord(2, 1, 2) = -48000.0;
    geom_arrays.cord(2, 2, 2) = -50000.0;
    init_temp();
    EXPECT_DOUBLE_EQ(temp_arrays.temp(1, 1), 0.0);
    EXPECT_DOUBLE_EQ(temp_arrays.temp(2, 1), 650.0);
    EXPECT_DOUBLE_EQ(temp_arrays.temp(2, 2), 650.0);
}

TEST_F(InitTemp, ErrorFunctionProfileUsesTheAgeFloorAtTheAxis) {
    lithosphere();
    therm.t_top = 15.0;  // not used by this profile
    mesh.igeotherm = 10;
    rheol.conductivity(1) = 3.0;
    rheol.heat_cap(1) = 1000.0;
    rheol.rho0(1) = 3000.0;
    // The spreading rate comes from the segment on side 3 by its absolute value, since its
    // coefficient is negative. Were the larger rate on side 2 used, the age at x = 400 km would be
    // 8e13 s instead of 4e14 s.
    const double v = 1.0e-9;
    mesh.nbc_seg = 2;
    mesh.bc_side(1) = 2;  // the bottom does not count
    mesh.bc_coef1(1) = 5.0e-9;
    mesh.bc_side(2) = 3;
    mesh.bc_coef1(2) = -v;
    column_grid({0.0, -5.0e3, -20.0e3}, 0.0, 400.0e3);
    init_temp();
    // This is conductivity / (density * heat capacity) = 3 / (3000 * 1000) from the values set for
    // phase 1.
    const double kappa = 1.0e-6;
    auto t_at = [&](double z, double age) { return 1330.0 * std::erf(std::fabs(z) / (2.0 * std::sqrt(kappa * age))); };
    EXPECT_EQ(temp_arrays.temp(1, 1), 0.0);
    // On the axis |x| / v is zero, which would leave a division by zero in the profile, so the
    // floor is used as the age: 1e11 s rounded to single precision.
    EXPECT_NEAR(temp_arrays.temp(2, 1), t_at(5.0e3, 99999997952.0), 1e-9);
    EXPECT_NEAR(temp_arrays.temp(3, 1), t_at(20.0e3, 99999997952.0), 1e-9);
    EXPECT_GT(temp_arrays.temp(2, 1), 0.0);
    EXPECT_NEAR(temp_arrays.temp(2, 2), t_at(5.0e3, 400.0e3 / v), 1e-9);  // age |x| / v off the axis
}

TEST_F(InitTemp, ErrorFunctionProfileWithoutSpreadingStopsWithStatusOne) {
    lithosphere();
    mesh.igeotherm = 10;
    mesh.nbc_seg = 1;
    mesh.bc_side(1) = 2;
    mesh.bc_coef1(1) = 1.0e-9;
    column_grid({0.0, -1000.0}, 0.0);
    // The death test matches standard error only, while the message goes to standard output. The
    // redirection happens inside the child process, so the parent's output is unaffected.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            init_temp();
        },
        ::testing::ExitedWithCode(1),
        "igeotherm=10 for error function temperature profile requires a \n"
        "kinematically driven-spreading rate.  Stopping in INIT_TEMP\n");
}

// Column 1 has 1016 at row 16, above 450, so rows 1 to 16 are replaced by a straight line of 450 /
// 16 = 28.125 per row, and row 17 keeps its file value. Column 2 has 400 there and stays as read.
TEST_F(InitTemp, FileColumnsHotterThan450AtRow16GetTheShallowProfile) {
    mesh.nx = 2;
    mesh.nz = 18;
    inout.irtemp = 1;
    name20_set(inout.tempfile, "tin.dat");
    therm.t_bot = 100.0;  // no limit in this branch
    // The values run down the first column and then down the second, one per line; only the
    // leading number of a line counts.
    std::string text;
    for (int j = 1; j <= 18; ++j) text += std::to_string(1000 + j) + "  rest of the line\n";  // column 1: hot
    text += "\n";                                                           // a blank line is passed over
    for (int j = 1; j <= 18; ++j) text += std::to_string(25 * j) + ".0\n";  // column 2: 400 at row 16
    scratch.write("tin.dat", text);
    init_temp();
    for (int k = 1; k <= 16; ++k) EXPECT_EQ(temp_arrays.temp(k, 1), 28.125 * k);
    EXPECT_EQ(temp_arrays.temp(17, 1), 1017.0);
    for (int j = 1; j <= 18; ++j) EXPECT_EQ(temp_arrays.temp(j, 2), 25.0 * j);
}

TEST_F(InitTemp, FileErrorsStopWithCode21) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        const char* log;
    };
    const Case cases[] = {
        {"missing file", nullptr, "INIT_TEMP: Cannot open file with temperatures initial distrib!"},
        {"value not a number", "1.0\n2.0\nabc\n4.0\n",
         "INIT_TEMP: Error reading file with temperatures initial distrib!"},
        {"value beyond the range of a double", "1.0\n2.0\n1e400\n4.0\n",
         "INIT_TEMP: Error reading file with temperatures initial distrib!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        mesh.nx = 2;
        mesh.nz = 2;
        inout.irtemp = 1;
        name20_set(inout.tempfile, "tin.dat");
        std::remove("tin.dat");
        // The child process writes its message to sys.msg in the shared directory, so the old log
        // is removed first; otherwise the check below could pass on the text of the case before.
        std::remove("sys.msg");
        if (c.text != nullptr) scratch.write("tin.dat", c.text);
        EXPECT_EXIT(init_temp(), ::testing::ExitedWithCode(21), "STOP 21");
        EXPECT_NE(scratch.read("sys.msg").find(c.log), std::string::npos);
    }
}

// The grid needs four values and the file has three. Running out of data ends with status 1,
// unlike a missing file or an unreadable value, which end with 21.
TEST_F(InitTemp, ShortFileIsAnInputError) {
    mesh.nx = 2;
    mesh.nz = 2;
    inout.irtemp = 1;
    name20_set(inout.tempfile, "tin.dat");
    scratch.write("tin.dat", "1.0\n2.0\n3.0\n");
    EXPECT_EXIT(init_temp(), ::testing::ExitedWithCode(1), "tin.dat.*end of file");
}

TEST_F(InitTemp, ProfileFilePerturbationAndSource) {
    lithosphere();
    therm.rad_heat0 = 1.0e-9;
    therm.temp_pert = 100.0;
    therm.ipert1 = 1;
    therm.ipert2 = 1;
    therm.jpert1 = 4;
    therm.jpert2 = 5;
    // The perturbation box covers rows 4 and 5 of the first column only. The profile file still
    // lists 1330 for those rows, so it holds the temperatures without the perturbation.
    column_grid({0.0, -50.0e3, -100.0e3, -150.0e3, -200.0e3}, 0.0);
    geom_arrays.cord(1, 2, 2) = 3000.0;  // topography in the second column does not change the source
    init_temp();
    EXPECT_EQ(scratch.read("temp0.dat"), "  0.0    0.0\n 50.0  650.0\n100.0 1300.0\n150.0 1330.0\n200.0 1330.0\n");
    EXPECT_EQ(temp_arrays.temp(4, 1), 1430.0);  // added after the limit
    EXPECT_EQ(temp_arrays.temp(5, 1), 1430.0);
    EXPECT_EQ(temp_arrays.temp(4, 2), 1330.0);
    EXPECT_EQ(temp_arrays.temp(3, 1), 1300.0);
    // e-folding over rad_depth km of the first column's row mid-height
    EXPECT_DOUBLE_EQ(temp_arrays.source(1, 1), 1.0e-9 * std::exp(-2.5));
    EXPECT_DOUBLE_EQ(temp_arrays.source(4, 1), 1.0e-9 * std::exp(-17.5));
}

TEST_F(InitTemp, PerturbationBoxOffTheGridStops) {
    lithosphere();
    column_grid({0.0, -50.0e3}, 0.0);
    therm.temp_pert = 10.0;
    therm.ipert1 = 1;
    // The grid has two columns of nodes, so a box reaching column 3 must stop the run before
    // anything is added.
    therm.ipert2 = 3;
    therm.jpert1 = 1;
    therm.jpert2 = 1;
    EXPECT_EXIT(init_temp(), ::testing::ExitedWithCode(1),
                "perturbation box columns 1..3, rows 1..1 outside the grid of 2 x 2 nodes");
}
