// Surface processes: sedimentation, diffusion of the top surface (never below its height
// before the step's surface processes) and the mean-preserving diffusion of the bottom.
#include "surface/topo.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "driver/state.hpp"
#include "support/scratch.hpp"

namespace tolvena {
namespace {

constexpr double dx = 1000.0;
constexpr double k_dt = 2.0e7;  // diffusivity times time step, m2

// One row of nx nodes at the top (heights ztop) and at the bottom (heights zbot) of an nz-row
// grid; topo0 is the top row as given.
void make_rows(int nx, int nz, const std::vector<double>& ztop, const std::vector<double>& zbot) {
    reset_state();
    mesh.nx = nx;
    mesh.nz = nz;
    mesh.box_depth = -30.0e3;
    process.dt = 1.0e10;
    auto& cord = geom_arrays.cord;
    for (int i = 1; i <= nx; ++i) {
        for (int j = 1; j <= nz; ++j) cord(j, i, 1) = (i - 1) * dx;
        cord(1, i, 2) = ztop[static_cast<std::size_t>(i - 1)];
        cord(nz, i, 2) = zbot[static_cast<std::size_t>(i - 1)];
        geom_arrays.topo0(i, 1) = cord(1, i, 1);
        geom_arrays.topo0(i, 2) = cord(1, i, 2);
    }
}

double row(int j, int i) {
    return geom_arrays.cord(j, i, 2);
}

TEST(DiffTopo, StraightSurfaceKeepsInteriorAndCopiesEnds) {
    // constant slope on an uneven spacing
    const double xs[] = {0.0, 700.0, 2100.0, 2600.0, 4000.0};
    std::vector<double> z;
    for (double x : xs) z.push_back(-0.25 * x + 100.0);
    make_rows(5, 3, z, std::vector<double>(5, -30.0e3));
    for (int i = 1; i <= 5; ++i) geom_arrays.cord(1, i, 1) = xs[i - 1];
    mesh.diff_top = k_dt / process.dt;
    diff_topo();
    for (int i = 2; i <= 4; ++i) EXPECT_NEAR(row(1, i), z[static_cast<std::size_t>(i - 1)], 1e-9);
    EXPECT_EQ(row(1, 1), row(1, 2));
    EXPECT_EQ(row(1, 5), row(1, 4));
}

// The slope difference is divided by the whole span 2 dx: a 100 m peak raises each neighbour
// by k dt (100 / dx) / (2 dx), while the peak itself is not lowered.
TEST(DiffTopo, RaisedNodeIsNotLoweredAndNeighboursRise) {
    make_rows(5, 3, {0.0, 0.0, 100.0, 0.0, 0.0}, std::vector<double>(5, -30.0e3));
    mesh.diff_top = k_dt / process.dt;
    diff_topo();
    const double fill = k_dt * (100.0 / dx) / (2 * dx);
    EXPECT_DOUBLE_EQ(row(1, 3), 100.0);
    EXPECT_NEAR(row(1, 2), fill, 1e-9);
    EXPECT_NEAR(row(1, 4), fill, 1e-9);
    EXPECT_EQ(row(1, 1), row(1, 2));
    EXPECT_EQ(row(1, 5), row(1, 4));
}

// With sedimentation the diffusion can remove at most this step's sediment from a peak.
TEST(DiffTopo, SedimentedPeakEndsNoLowerThanBeforeSedimentation) {
    make_rows(5, 3, {0.0, 0.0, 100.0, 0.0, 0.0}, std::vector<double>(5, -30.0e3));
    mesh.sed_rate = 1.0e-10;  // 1 m in the step, less than the peak's 2 m of diffusion
    mesh.diff_top = k_dt / process.dt;
    sed_topo();
    for (int i = 1; i <= 5; ++i) EXPECT_DOUBLE_EQ(row(1, i), geom_arrays.topo0(i, 2) + 1.0);
    diff_topo();
    EXPECT_DOUBLE_EQ(row(1, 3), 100.0);
    EXPECT_NEAR(row(1, 2), 1.0 + k_dt * (100.0 / dx) / (2 * dx), 1e-9);
}

// Only the bottom is diffused here: it is smoothed, its end nodes follow their neighbours
// exactly (no rounding of the height to whole metres) and its mean height is kept.
TEST(DiffTopo, BottomDiffusionKeepsMeanAndEndsFollowNeighbours) {
    const std::vector<double> top = {0.0, 0.0, 50.0, 0.0, 0.0, 0.0};
    const std::vector<double> bot = {-30000.37, -30000.37, -30000.37, -30400.37, -30000.37, -30000.37};
    make_rows(6, 4, top, bot);
    mesh.diff_top = 0.0;
    mesh.diff_bot = 1.0e-2 * k_dt / process.dt;  // the hollow fills by 80 m
    const double mean0 = std::accumulate(bot.begin(), bot.end(), 0.0) / 6.0;
    diff_topo();
    double mean = 0.0;
    for (int i = 1; i <= 6; ++i) mean += row(4, i) / 6.0;
    EXPECT_NEAR(mean, mean0, 1e-9);
    EXPECT_GT(row(4, 4), -30400.37 + 1.0);  // the hollow is filled
    EXPECT_LT(row(4, 3), -30000.37);        // its neighbours give way
    EXPECT_NEAR(row(4, 1), row(4, 2), 1e-9);
    EXPECT_NEAR(row(4, 6), row(4, 5), 1e-9);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(row(1, i), top[static_cast<std::size_t>(i - 1)]);
}

// The mean increment adds the end increments to the interior sum one after the other, left end
// first: on this row that order and the sum of the two ends taken first differ in the last bit.
TEST(DiffTopo, BottomMeanAddsTheEndIncrementsInTurn) {
    make_rows(3, 2, {0.0, 0.0, 0.0}, {0.0, -3.0, -2.9});
    for (int i = 1; i <= 3; ++i) geom_arrays.cord(2, i, 1) = i - 1.0;
    process.dt = 1.0;
    mesh.diff_top = 0.0;
    mesh.diff_bot = 0.1;
    diff_topo();
    const double db2 = 0.1 * ((-2.9 - -3.0) / 1.0 - (-3.0 - 0.0) / 1.0) / 2.0;
    const double db1 = (-3.0 + db2) - 0.0;
    const double db3 = (-3.0 + db2) - -2.9;
    double sum = db2;
    sum += db1;
    sum += db3;
    const double mean = sum / 3;
    EXPECT_EQ(row(2, 1), 0.0 + db1 - mean);
    EXPECT_EQ(row(2, 2), -3.0 + db2 - mean);
    EXPECT_EQ(row(2, 3), -2.9 + db3 - mean);
    EXPECT_EQ(row(2, 1), -1.9666666666666668);
}

// Rows without interior nodes: two nodes copy (top) or meet at their mean (bottom); a single
// node column is left alone.
TEST(DiffTopo, RowsWithoutInteriorNodes) {
    struct Case {
        const char* name;
        int nx;
        double top1, top_last, bot1, bot_last;
    };
    const Case cases[] = {{"two nodes", 2, 20.0, 20.0, -1050.0, -1050.0},
                          {"one node", 1, 10.0, 10.0, -1000.0, -1000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_rows(c.nx, 3, {10.0, 20.0}, {-1000.0, -1100.0});
        mesh.diff_top = mesh.diff_bot = k_dt / process.dt;
        diff_topo();
        EXPECT_DOUBLE_EQ(row(1, 1), c.top1);
        EXPECT_DOUBLE_EQ(row(1, c.nx), c.top_last);
        EXPECT_DOUBLE_EQ(row(3, 1), c.bot1);
        EXPECT_DOUBLE_EQ(row(3, c.nx), c.bot_last);
    }
}

// A diffusivity beyond the stability bound ends the run with status 1 and its log message,
// before the row it checks is changed.
TEST(DiffTopoDeath, DivergenceStopsBeforeChangingTheRow) {
    struct Case {
        const char* name;
        double diff_top, diff_bot;
        int row_checked;
        const char* message;
    };
    const Case cases[] = {
        {"top", 1.0, 0.0, 1, "DIFF_TOPO: divergence!"},
        {"bottom", 0.0, 1.0, 3, "DIFF_TOPO: divergency at the bottom!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchCwd dir;  // the stop writes its log into the working directory
        make_rows(5, 3, {0.0, 0.0, 100.0, 0.0, 0.0}, {-30.0e3, -30.0e3, -30.1e3, -30.0e3, -30.0e3});
        mesh.diff_top = c.diff_top;
        mesh.diff_bot = c.diff_bot;
        static int checked_row;
        static double before[5];
        checked_row = c.row_checked;
        for (int i = 1; i <= 5; ++i) before[i - 1] = row(checked_row, i);
        EXPECT_EXIT(
            {
                std::atexit([] {
                    bool same = true;
                    for (int i = 1; i <= 5; ++i) same = same && row(checked_row, i) == before[i - 1];
                    std::fprintf(stderr, same ? "row unchanged\n" : "row changed\n");
                });
                diff_topo();
            },
            ::testing::ExitedWithCode(1), "row unchanged");
        const std::string log = dir.read("sys.msg");
        EXPECT_NE(log.find(std::string(c.message) + "\n"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace tolvena
