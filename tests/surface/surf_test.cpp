// Tracking of the basement surface: placement, motion under the step limit, resampling at
// the home positions and location in the grid.
#include "surface/surf.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "driver/state.hpp"
#include "support/grids.hpp"

namespace tolvena {
namespace {

// A rectangular grid of nex x nez elements of dx x dz, top-left node at (x0, 0).
void rect_grid(int nex, int nez, double dx, double dz, double x0 = 0.0) {
    reset_state();
    testing::rect_grid(nex, nez, dx, dz, x0);
}

TEST(SurfInit, ThousandPointsSpanTheTopRow) {
    rect_grid(30, 5, 1000.0 / 3.0, 1000.0, -5000.0);
    tracers.nsurf = 1000;
    init_surf();
    const auto& st = surface_tracer;
    const double ds = 10000.0 / 999.0;
    EXPECT_EQ(st.surf_x(1), -5000.0);
    EXPECT_NEAR(st.surf_x(1000), 5000.0, 1e-3);
    EXPECT_NEAR(st.surf_x(500) - st.surf_x(499), ds, 1e-3);
    for (int k : {1, 2, 500, 1000}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(st.surf_x0(k), st.surf_x(k));
        EXPECT_EQ(st.surf_z(k), -10.0);
        EXPECT_EQ(st.surf_je(k), 1.0);
    }
    EXPECT_EQ(st.surf_ie(1), 0.0);
    EXPECT_EQ(st.surf_ie(2), 1.0);
    EXPECT_EQ(st.surf_ie(1000), 30.0);
}

TEST(SurfInit, SinglePointSitsAtTheLeftEdge) {
    rect_grid(4, 2, 10.0, 10.0, 3.0);
    tracers.nsurf = 1;
    init_surf();
    EXPECT_EQ(surface_tracer.surf_x(1), 3.0);
    EXPECT_EQ(surface_tracer.surf_z(1), -10.0);
    EXPECT_EQ(surface_tracer.surf_x(2), 0.0);
    interp_surf();
    EXPECT_EQ(surface_tracer.surf_x(1), 3.0);
    EXPECT_EQ(surface_tracer.surf_z(1), -10.0);
}

// Uniform velocity down and right: whether points move depends only on the step limit.
TEST(SurfMove, QuarterOfTheHeightRangeOverAllEntriesLimitsTheStep) {
    struct Case {
        const char* name;
        int nsurf;
        double vz_dt;  // vertical step, m
        bool moves;
    };
    // The flat basement lies 10 m down; with fewer than 1000 points the zero entries beyond
    // nsurf make the range 10 m, with 1000 points it is 0.
    const Case cases[] = {
        {"all 1000 in use: no range, no motion", 1000, -1.0, false},
        {"fewer points, step below a quarter", 20, -2.0, true},
        {"fewer points, step of a quarter is held", 20, -2.5, false},
        {"fewer points, step beyond a quarter is held", 20, -3.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rect_grid(10, 4, 100.0, 100.0);
        process.dt = 2.0;
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j) {
                all_arrays.vel(j, i, 1) = 0.5;
                all_arrays.vel(j, i, 2) = c.vz_dt / process.dt;
            }
        tracers.nsurf = c.nsurf;
        init_surf();
        const double x5 = surface_tracer.surf_x(5);
        surf_move();
        const int last = c.nsurf;
        for (int k : {1, 5, last}) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(surface_tracer.surf_z(k), c.moves ? -10.0 + c.vz_dt : -10.0, 1e-12);
        }
        EXPECT_NEAR(surface_tracer.surf_x(5), c.moves ? x5 + 1.0 : x5, 1e-12);
    }
}

// Only the bottom-right corner of element (1, 1) moves: a point takes the velocity of the
// triangle of its three nearest corners.
TEST(SurfMove, VelocityFromTheTriangleOfTheThreeNearestCorners) {
    struct Case {
        const char* name;
        double x, z;
        double vz;  // expected vertical speed
    };
    const Case cases[] = {
        {"near corner 1: corners 1, 2, 3 carry no speed", 20.0, -10.0, 0.0},
        {"near corner 4: corners 2, 3, 4, linear in x + z", 80.0, -70.0, -(80.0 + 70.0 - 100.0) / 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rect_grid(3, 3, 100.0, 100.0);
        for (int k = 21; k <= maxsurf; ++k) surface_tracer.surf_z(k) = -1000.0;  // a wide range
        process.dt = 1.0;
        all_arrays.vel(2, 2, 2) = -1.0;
        tracers.nsurf = 1;
        surface_tracer.surf_x(1) = c.x;
        surface_tracer.surf_z(1) = c.z;
        surface_tracer.surf_ie(1) = 1.0;
        surface_tracer.surf_je(1) = 1.0;
        surf_move();
        EXPECT_NEAR(surface_tracer.surf_z(1) - c.z, c.vz, 1e-12);
    }
}

TEST(SurfMove, PointsAboveTheGridOrOnItsLeftEdgeUseTheNearestElement) {
    rect_grid(3, 3, 100.0, 100.0);
    for (int k = 3; k <= maxsurf; ++k) surface_tracer.surf_z(k) = -1000.0;
    process.dt = 1.0;
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) all_arrays.vel(j, i, 2) = 2.0;
    tracers.nsurf = 2;
    surface_tracer.surf_x(1) = 0.0;  // column 0 from the column search
    surface_tracer.surf_z(1) = 5.0;
    surface_tracer.surf_ie(1) = 0.0;
    surface_tracer.surf_je(1) = 0.0;
    surface_tracer.surf_x(2) = 300.0;
    surface_tracer.surf_z(2) = -350.0;
    surface_tracer.surf_ie(2) = 3.0;
    surface_tracer.surf_je(2) = 4.0;  // below the bottom row
    surf_move();
    EXPECT_DOUBLE_EQ(surface_tracer.surf_z(1), 7.0);
    EXPECT_DOUBLE_EQ(surface_tracer.surf_z(2), -348.0);
}

// Points 100 m apart carrying the profile z = x^2 / 1000; the polyline moves by +/-50 m.
TEST(InterpSurf, UniformShiftResamplesTheProfileAtTheHomePositions) {
    struct Case {
        const char* name;
        double shift;
    };
    const Case cases[] = {{"shift right", 50.0}, {"shift left", -50.0}};
    const int n = 11;
    auto prof = [](double x) { return x * x / 1000.0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        tracers.nsurf = n;
        auto& st = surface_tracer;
        for (int k = 1; k <= n; ++k) {
            st.surf_x0(k) = 100.0 * (k - 1);
            st.surf_x(k) = st.surf_x0(k) + c.shift;
            st.surf_z(k) = prof(st.surf_x0(k));
        }
        interp_surf();
        for (int k = 1; k <= n; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(st.surf_x(k), st.surf_x0(k));
            EXPECT_EQ(st.surf_xo(k), st.surf_x0(k) + c.shift);
            // The height the moved polyline has at the home position: the midpoint of two
            // neighbours inside, extrapolated from the outermost two at the open end.
            int a = c.shift > 0 ? k - 1 : k;
            if (a < 1) a = 1;
            if (a > n - 1) a = n - 1;
            const double za = prof(100.0 * (a - 1));
            const double zb = prof(100.0 * a);
            const double expect = za + (zb - za) * (st.surf_x0(k) - (100.0 * (a - 1) + c.shift)) / 100.0;
            EXPECT_NEAR(st.surf_z(k), expect, 1e-9);
        }
        EXPECT_EQ(st.surf_x(n + 1), 0.0);
        EXPECT_EQ(st.surf_z(n + 1), 0.0);
    }
}

TEST(RemeshSurf, LocatesEveryPointInTheCurrentGrid) {
    rect_grid(4, 3, 10.0, 10.0);
    tracers.nsurf = 5;
    init_surf();
    surface_tracer.surf_z(3) = -25.0;
    remesh_surf();
    EXPECT_EQ(surface_tracer.surf_ie(1), 1.0);  // the left edge point takes the first column
    EXPECT_EQ(surface_tracer.surf_je(1), 1.0);
    EXPECT_EQ(surface_tracer.surf_ie(3), 2.0);
    EXPECT_EQ(surface_tracer.surf_je(3), 3.0);
    EXPECT_EQ(surface_tracer.surf_ie(5), 4.0);
    EXPECT_EQ(surface_tracer.surf_ie(6), 0.0);  // beyond nsurf nothing is set
}

}  // namespace
}  // namespace tolvena
