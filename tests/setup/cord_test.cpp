// Zoned node spacing (mesh1), the zone-table test with its stops, and the initial grid.
#include "setup/cord.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "setup/setup_fixture.hpp"

namespace tolvena {
namespace {

// Checks how zone tables become node lines and then a grid. mesh1 is called directly on plain
// arrays, with a LineCase holding one line's ends, zones and expected nodes. test_grid and
// init_cord instead read the tables that zones() puts into the shared mesh state, so zones() has
// to run first, and after any reset_state(). A table that test_grid rejects ends the process with
// a stop code and a line in sys.msg, which is why those cases run as death tests in a scratch
// directory.
struct LineCase {
    const char* name;
    double start, end;
    std::vector<int> nelem;
    std::vector<double> size;
    std::vector<double> nodes;  // expected out(1), out(2), ...
};

TEST(Mesh1, ZonedNodeSpacing) {
    // A last zone with elements runs to the far edge whatever its size says: with sizes 0.5, 0.2,
    // 0.3 and counts 2, 0, 2, the third zone fills 50e3 to 100e3 in steps of 25e3, not the 30e3
    // its 0.3 would give. If the last zone has no elements, nothing closes the gap and the line
    // stops at 60 instead of 110.
    const LineCase cases[] = {
        {"one uniform zone", 0.0, 100.e3, {4}, {1.0}, {0.0, 25.e3, 50.e3, 75.e3, 100.e3}},
        {"downwards", 0.0, -30.e3, {3}, {1.0}, {0.0, -10.e3, -20.e3, -30.e3}},
        {"zero-element zone takes no node and no width",
         0.0,
         100.e3,
         {2, 0, 2},
         {0.5, 0.2, 0.3},
         {0.0, 25.e3, 50.e3, 75.e3, 100.e3}},
        {"zero-element last zone ends the line short", 10.0, 110.0, {2, 0}, {0.5, 0.5}, {10.0, 35.0, 60.0}},
        {"last node exactly at the far edge", 0.1, 0.3, {3}, {1.0}, {0.1, 0.1 + (0.2 / 3), 0.1 + 2 * (0.2 / 3), 0.3}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The spare entries hold a marker value, so a write just past the last node shows up
        // below.
        std::vector<double> out(c.nodes.size() + 2, -999.0);
        mesh1(c.start, c.end, out.data(), static_cast<int>(c.nelem.size()), c.nelem.data(), c.size.data());
        for (std::size_t n = 0; n < c.nodes.size(); ++n) EXPECT_DOUBLE_EQ(out[n], c.nodes[n]) << "node " << n + 1;
        // Summing steps could miss the far edge by a rounding error, which the comparison above
        // would let through.
        EXPECT_EQ(out[c.nodes.size() - 1], c.nodes.back());  // bit for bit
        EXPECT_EQ(out[c.nodes.size()], -999.0);              // nothing written beyond the nodes
    }
}

TEST(Mesh1, QuarterAndThreeQuarterZonesOverAHundredKilometres) {
    // The first zone has 0.25 * 100e3 / 10 = 2.5e3 per element, the second 0.75 * 100e3 / 10 =
    // 7.5e3. Twenty elements need 21 nodes.
    const int nelem[] = {10, 10};
    const double size[] = {0.25, 0.75};
    double out[21];
    mesh1(0.0, 100.e3, out, 2, nelem, size);
    for (int n = 0; n < 10; ++n) EXPECT_NEAR(out[n + 1] - out[n], 2.5e3, 1e-9) << n;
    for (int n = 10; n < 20; ++n) EXPECT_NEAR(out[n + 1] - out[n], 7.5e3, 1e-9) << n;
    EXPECT_EQ(out[20], 100.e3);
}

// The zone tables of both directions, set directly.
void zones(int nx, std::vector<int> ex, std::vector<double> sx, int nz, std::vector<int> ez, std::vector<double> sz) {
    // nx and nz count nodes, while ex and ez count elements, so a consistent table sums to nx - 1
    // and nz - 1. Each size list must be at least as long as its count list.
    mesh.nx = nx;
    mesh.nz = nz;
    mesh.nzone_x = static_cast<int>(ex.size());
    mesh.nzone_z = static_cast<int>(ez.size());
    for (std::size_t k = 0; k < ex.size(); ++k) {
        mesh.nelem_zone_x(static_cast<int>(k) + 1) = ex[k];
        mesh.size_zone_x(static_cast<int>(k) + 1) = sx[k];
    }
    for (std::size_t k = 0; k < ez.size(); ++k) {
        mesh.nelem_zone_z(static_cast<int>(k) + 1) = ez[k];
        mesh.size_zone_z(static_cast<int>(k) + 1) = sz[k];
    }
}

using TestGridDeathTest = setup_fixture::InScratch;

TEST_F(TestGridDeathTest, InconsistentZonesStopWithTheirCodeAndLogLine) {
    struct Case {
        const char* name;
        int nx;
        std::vector<int> ex;
        std::vector<double> sx;
        int nz;
        std::vector<int> ez;
        std::vector<double> sz;
        int code;  // 0: accepted
        const char* log;
    };
    // The size sum may differ from 1 by the single-precision value of 1e-4, which is about
    // 9.9999997e-5. That is why 1.000099999999, off by about 9.9999999e-5, is refused although a
    // double 1e-4 would accept it. Sizes are tested before counts: with no x zone both are wrong,
    // and the size code is the one reported. The size of a zone without elements still enters the
    // sum.
    const Case cases[] = {
        {"consistent", 11, {4, 6}, {0.4, 0.6}, 6, {5}, {1.0}, 0, ""},
        {"sizes at 1.00005 accepted", 11, {10}, {1.00005}, 6, {5}, {1.0}, 0, ""},
        {"sizes just inside the single-precision tolerance", 11, {10}, {1.0000999}, 6, {5}, {1.0}, 0, ""},
        {"zero-element zone counts no element", 11, {10, 0}, {0.5, 0.5}, 6, {5}, {1.0}, 0, ""},
        {"x sizes at 0.9998",
         11,
         {4, 6},
         {0.4, 0.5998},
         6,
         {5},
         {1.0},
         stopcode::zone_size_x,
         "INIT_CORD: Sum of zones sizes is not correct.(X-direction)"},
        {"x sizes beyond the single-precision tolerance",
         11,
         {10},
         {1.000099999999},
         6,
         {5},
         {1.0},
         stopcode::zone_size_x,
         "INIT_CORD: Sum of zones sizes is not correct.(X-direction)"},
        {"no x zone",
         11,
         {},
         {},
         6,
         {5},
         {1.0},
         stopcode::zone_size_x,
         "INIT_CORD: Sum of zones sizes is not correct.(X-direction)"},
        {"x element count",
         11,
         {4, 5},
         {0.4, 0.6},
         6,
         {5},
         {1.0},
         stopcode::zone_nelem_x,
         "INIT_CORD: Nelem in zones is not correct.(X-direction)"},
        {"z sizes",
         11,
         {10},
         {1.0},
         6,
         {2, 3},
         {0.5, 0.4},
         stopcode::zone_size_z,
         "INIT_CORD: Sum of zones sizes is not correct.(Y-direction)"},
        {"z element count",
         11,
         {10},
         {1.0},
         6,
         {2, 2},
         {0.5, 0.5},
         stopcode::zone_nelem_z,
         "INIT_CORD: Nelem in zones is not correct.(Y-direction)"},
        {"x tested before z",
         11,
         {10},
         {0.5},
         6,
         {2},
         {0.5},
         stopcode::zone_size_x,
         "INIT_CORD: Sum of zones sizes is not correct.(X-direction)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        zones(c.nx, c.ex, c.sx, c.nz, c.ez, c.sz);
        if (c.code == 0) {
            // Called in the test process itself, so an unexpected stop here ends the whole test
            // program and not just this case.
            test_grid();
            continue;
        }
        // Removes the log of the case before, so that the line found below can only come from this
        // one.
        std::remove("sys.msg");
        EXPECT_EXIT(test_grid(), ::testing::ExitedWithCode(c.code), "STOP " + std::to_string(c.code));
        const std::string log = scratch.read("sys.msg");
        // The added newline requires the message to end its line. This is a plain text search, so
        // the parentheses and dots in it are literal.
        EXPECT_NE(log.find(std::string(c.log) + "\n"), std::string::npos) << log;
    }
}

TEST_F(TestGridDeathTest, InitialGridIsATensorProductOfTheZonedLines) {
    zones(5, {2, 2}, {0.25, 0.75}, 3, {2}, {1.0});
    mesh.x0 = 1000.0;
    mesh.box_width = 8.e3;
    mesh.z0 = 200.0;
    mesh.box_depth = -4.e3;
    init_cord();
    // The first x zone is 0.25 * 8e3 = 2e3 wide, two steps of 1e3 from x0 = 1000; the second is
    // 6e3 wide, two steps of 3e3. In z, two steps of -2e3 start at 200.
    const double x[] = {1000.0, 2000.0, 3000.0, 6000.0, 9000.0};
    const double z[] = {200.0, -1800.0, -3800.0};
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 3; ++j) {
            EXPECT_DOUBLE_EQ(geom_arrays.cord(j, i, 1), x[i - 1]) << j << "," << i;
            EXPECT_DOUBLE_EQ(geom_arrays.cord(j, i, 2), z[j - 1]) << j << "," << i;
        }
    EXPECT_EQ(geom_arrays.cord(1, 6, 1), 0.0);  // nothing beyond the grid
    EXPECT_EQ(geom_arrays.cord(4, 1, 2), 0.0);
}

// A zone table with a negative count passes the count test while its other zones hold more
// nodes than the grid: the work line must hold them all.
TEST_F(TestGridDeathTest, NegativeZoneCountDoesNotOverrunTheWorkLine) {
    // 40 - 38 = 2 elements agrees with nx = 3, yet the first zone alone produces 40 steps.
    zones(3, {40, -38}, {0.5, 0.5}, 2, {1}, {1.0});
    mesh.box_width = 2.0;
    mesh.box_depth = -1.0;
    init_cord();
    // The first zone covers half of the 2.0 box in 40 steps of 0.025, so node 3 lies two steps in.
    EXPECT_DOUBLE_EQ(geom_arrays.cord(1, 3, 1), 0.05);
}

}  // namespace
}  // namespace tolvena
