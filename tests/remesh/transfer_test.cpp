// Field transfer by barycentric interpolation on the old point triangles, and the phase rules.
#include "remesh/transfer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/state.hpp"

namespace tolvena {
namespace {

// Old points: a grid of nr x nc points 10 m apart, each moved by a fixed irregular offset so
// that no cell is a rectangle.
void old_points(int nr, int nc, double wobble) {
    reset_state();
    remesh.rm_nz = nr;
    remesh.rm_nx = nc;
    for (int i = 1; i <= nc; ++i)
        for (int j = 1; j <= nr; ++j) {
            remesh.rm_old(j, i, 1) = 10.0 * (i - 1) + wobble * std::sin(1.3 * i + 0.7 * j);
            remesh.rm_old(j, i, 2) = -10.0 * (j - 1) + wobble * std::cos(0.9 * i - 1.1 * j);
        }
}

std::size_t at(int j, int i) {
    return static_cast<std::size_t>(j - 1 + (i - 1) * remesh.rm_nz);
}

// A field given at the old points, transferred to the new points.
template <typename F>
std::vector<double> transfer(F f) {
    std::vector<double> v(static_cast<std::size_t>(remesh.rm_nz * remesh.rm_nx));
    for (int i = 1; i <= remesh.rm_nx; ++i)
        for (int j = 1; j <= remesh.rm_nz; ++j) v[at(j, i)] = f(remesh.rm_old(j, i, 1), remesh.rm_old(j, i, 2));
    rem_trpars();
    rem_barcord();
    rem_interpolate(v.data());
    return v;
}

TEST(RemTransfer, NewPointOnAnOldPointTakesItsValue) {
    old_points(5, 6, 2.0);
    remesh.rm_new = remesh.rm_old;
    const auto v = transfer([](double x, double z) { return std::sin(x) * 100.0 + z * z; });
    for (int i = 1; i <= remesh.rm_nx; ++i)
        for (int j = 1; j <= remesh.rm_nz; ++j) {
            SCOPED_TRACE(testing::Message() << j << "," << i);
            const double x = remesh.rm_old(j, i, 1), z = remesh.rm_old(j, i, 2);
            EXPECT_NEAR(v[at(j, i)], std::sin(x) * 100.0 + z * z, 1e-9);
        }
}

TEST(RemTransfer, LinearFieldReproducedInsideTheOldHull) {
    old_points(6, 7, 1.5);
    // New points: a regular grid well inside the old hull, each off its old point.
    for (int i = 1; i <= remesh.rm_nx; ++i)
        for (int j = 1; j <= remesh.rm_nz; ++j) {
            remesh.rm_new(j, i, 1) = 3.0 + 9.0 * (i - 1);
            remesh.rm_new(j, i, 2) = -3.0 - 8.5 * (j - 1);
        }
    auto f = [](double x, double z) { return 7.0 + 0.3 * x - 2.5 * z; };
    const auto v = transfer(f);
    for (int i = 1; i <= remesh.rm_nx; ++i)
        for (int j = 1; j <= remesh.rm_nz; ++j) {
            SCOPED_TRACE(testing::Message() << j << "," << i);
            EXPECT_NEAR(v[at(j, i)], f(remesh.rm_new(j, i, 1), remesh.rm_new(j, i, 2)), 1e-9);
            EXPECT_NE(remesh.rm_tri(j, i), 0);
        }
}

TEST(RemTransfer, PointOnTheDiagonalOfItsCellIsTakenByTheFirstTriangle) {
    old_points(4, 4, 0.0);
    remesh.rm_new = remesh.rm_old;
    // Point (2, 3) on the midpoint of the diagonal of cell (2, 3), from point (3, 3) to (2, 4).
    remesh.rm_new(2, 3, 1) = 25.0;
    remesh.rm_new(2, 3, 2) = -15.0;
    rem_trpars();
    rem_barcord();
    const int nr = remesh.rm_nz - 1;
    EXPECT_EQ(remesh.rm_tri(2, 3), 2 * ((2 - 1) + (3 - 1) * nr) + 1);
    EXPECT_NEAR(remesh.rm_w1(2, 3), 0.0, 1e-12);
    EXPECT_NEAR(remesh.rm_w2(2, 3), 0.5, 1e-12);
    EXPECT_NEAR(remesh.rm_w3(2, 3), 0.5, 1e-12);
}

// A 3 x 3 point grid; new point (3, 2) lies 5 m below the bottom row. The best-fitting
// triangle is half 2 of cell (2, 2): (20,-10), (10,-20), (20,-20); its farthest vertex is dropped.
TEST(RemTransfer, PointOutsideTheHullBlendsTheTwoNearerVertices) {
    old_points(3, 3, 0.0);
    remesh.rm_new = remesh.rm_old;
    remesh.rm_new(3, 2, 2) = -25.0;
    rem_trpars();
    rem_barcord();
    EXPECT_EQ(remesh.rm_tri(3, 2), 8);
    const double d2 = 5.0, d3 = std::sqrt(125.0);
    const double w2 = (1.0 / d2) / (1.0 / d2 + 1.0 / d3);
    EXPECT_EQ(remesh.rm_w1(3, 2), 0.0);
    EXPECT_DOUBLE_EQ(remesh.rm_w2(3, 2), w2);
    EXPECT_DOUBLE_EQ(remesh.rm_w3(3, 2), 1.0 - w2);
    std::vector<double> v(9, 0.0);
    v[at(1, 3)] = 100.0;  // vertex 1, dropped
    v[at(3, 2)] = 1.0;    // vertex 2
    v[at(3, 3)] = 2.0;    // vertex 3
    rem_interpolate(v.data());
    EXPECT_DOUBLE_EQ(v[at(3, 2)], w2 + 2.0 * (1.0 - w2));
}

// Element pass on an unchanged grid of 12 x 6 elements: every transferred phase is 3.
void phase_pass() {
    old_points(12, 6, 0.0);
    remesh.rm_new = remesh.rm_old;
    mesh.remesh_phases = 1;
}

TEST(RemPhaseRules, InjectionZoneFollowsTheLayerRows) {
    struct Case {
        const char* name;
        int mode;
        double rows[12];  // expected phase of rows 1..12 in the zone's columns
    };
    const Case cases[] = {
        {"layer rule", 2, {1, 1, 3, 2, 2, 2, 2, 3, 3, 3, 3, 3}},
        {"whole zone phase 1", 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3}},
        {"rule off", 0, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phase_pass();
        rheol.inj_phase_mode = c.mode;
        rheol.layer_bot(1) = 3;
        rheol.layer_top(2) = 4;
        rheol.layer_top(3) = 8;
        mesh.iinj1 = 3;
        mesh.iinj2 = 4;
        mesh.jinj1 = 1;
        mesh.jinj2 = 10;
        const auto v = transfer([](double, double) { return 3.0; });
        for (int i = 1; i <= remesh.rm_nx; ++i)
            for (int j = 1; j <= remesh.rm_nz; ++j) {
                SCOPED_TRACE(testing::Message() << j << "," << i);
                const bool zone = i == 3 || i == 4;
                EXPECT_DOUBLE_EQ(v[at(j, i)], zone ? c.rows[j - 1] : 3.0);
            }
    }
}

// Six top-row elements 10 m wide, three surface points at x = 0, 30, 45 with basement rows
// 2, 1, 3: columns 2 and 3 hold no point over their top edge; column 6 lies beyond the last point.
TEST(RemPhaseRules, ElementsAboveTheBasementBecomePhaseOne) {
    phase_pass();
    for (int i = 1; i <= 7; ++i) geom_arrays.cord(1, i, 1) = 10.0 * (i - 1);
    tracers.surf_on = 1.0;
    tracers.nsurf = 3;
    const double sx[3] = {0.0, 30.0, 45.0};
    const double sje[3] = {2.0, 1.0, 3.0};
    for (int k = 1; k <= 3; ++k) {
        surface_tracer.surf_x(k) = sx[k - 1];
        surface_tracer.surf_je(k) = sje[k - 1];
    }
    // The injection zone rule acts first and is overridden above the basement.
    rheol.inj_phase_mode = 1;
    mesh.iinj1 = 5;
    mesh.iinj2 = 5;
    mesh.jinj1 = 2;
    mesh.jinj2 = 4;
    const int first_kept[6] = {2, 99, 99, 1, 3, 1};  // first row keeping its phase, by column
    const auto v = transfer([](double, double) { return 3.0; });
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= remesh.rm_nz; ++j) {
            SCOPED_TRACE(testing::Message() << j << "," << i);
            double expect = j >= first_kept[i - 1] ? 3.0 : 1.0;
            if (i == 5 && j >= 2 && j <= 4) expect = 1.0;  // injection zone
            EXPECT_DOUBLE_EQ(v[at(j, i)], expect);
        }
}

TEST(RemPhaseRules, OtherFieldsIgnoreTheRules) {
    phase_pass();
    mesh.remesh_phases = 0;
    rheol.inj_phase_mode = 1;
    mesh.iinj1 = 1;
    mesh.iinj2 = 6;
    mesh.jinj1 = 1;
    mesh.jinj2 = 12;
    tracers.surf_on = 1.0;
    tracers.nsurf = 0;
    const auto v = transfer([](double, double) { return 3.0; });
    for (double x : v) EXPECT_DOUBLE_EQ(x, 3.0);
}

}  // namespace
}  // namespace tolvena
