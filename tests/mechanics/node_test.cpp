// Nodal forces and velocities: the stress divergence of a uniform pressure, gravity, bottom
// support, out-of-balance ratios with their exclusions, damping and the velocity update.
#include "mechanics/node.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "driver/state.hpp"
#include "rect_grid.hpp"

namespace tolvena {
namespace {

constexpr double w = 1000.0, h = 500.0;

// nx x nz nodes, unit inertial masses, a step equal to the stable step, no gravity.
void setup(int nx, int nz) {
    reset_state();
    testing::make_grid(nx, nz, w, h);
    process.dt = 1.0;
    kolm_ctrl.dt_stable = 1.0;
    all_arrays.mass_inert.fill(1.0);
}

void uniform_stress(double sxx, double szz, double sxz) {
    for (int i = 1; i < mesh.nx; ++i)
        for (int j = 1; j < mesh.nz; ++j)
            for (int k = 1; k <= 4; ++k) {
                all_arrays.tri_stress(1, k, j, i) = sxx;
                all_arrays.tri_stress(2, k, j, i) = szz;
                all_arrays.tri_stress(3, k, j, i) = sxz;
            }
}

TEST(KoNode, UniformPressureBalancesInsideAndPushesCornersOut) {
    // an interior node moved off the regular grid: a uniform stress stays divergence-free
    const double p = 1.0e7;
    setup(4, 4);
    geom_arrays.cord(2, 2, 1) += 130.0;
    geom_arrays.cord(2, 2, 2) -= 70.0;
    geom_arrays.cord(3, 3, 1) -= 90.0;
    testing::set_areas();
    uniform_stress(-p, -p, 0.0);
    ko_node();
    const auto& f = all_arrays.force;
    for (int i = 2; i <= 3; ++i)
        for (int j = 2; j <= 3; ++j) {
            SCOPED_TRACE(::testing::Message() << "node " << j << "," << i);
            EXPECT_NEAR(f(j, i, 1), 0.0, 1e-9 * p * w);
            EXPECT_NEAR(f(j, i, 2), 0.0, 1e-9 * p * w);
        }
    EXPECT_NEAR(f(1, 1, 1), -0.5 * p * h, 1e-9 * p * w) << "top-left corner pushed left";
    EXPECT_NEAR(f(1, 1, 2), 0.5 * p * w, 1e-9 * p * w) << "and up";
    EXPECT_NEAR(f(4, 4, 1), 0.5 * p * h, 1e-9 * p * w) << "bottom-right corner pushed right";
    EXPECT_NEAR(f(4, 4, 2), -0.5 * p * w, 1e-9 * p * w) << "and down";
    // a top node between two elements: pushed up by a full element width
    EXPECT_NEAR(f(1, 3, 1), 0.0, 1e-9 * p * w);
    EXPECT_NEAR(f(1, 3, 2), p * w, 1e-9 * p * w);
}

TEST(KoNode, ShearStressOnAnEdgeNode) {
    // uniform s_xz = t: a left-side node between two elements receives t h in z (the
    // interior stress pushes on the boundary, opposite to the traction that would hold it)
    const double t = 2.0e6;
    setup(3, 3);
    uniform_stress(0.0, 0.0, t);
    ko_node();
    EXPECT_NEAR(all_arrays.force(2, 1, 1), 0.0, 1e-9 * t * w);
    EXPECT_NEAR(all_arrays.force(2, 1, 2), t * h, 1e-9 * t * w);
    EXPECT_NEAR(all_arrays.force(2, 2, 2), 0.0, 1e-9 * t * w);
}

TEST(KoNode, PrescribedComponentsAndGravity) {
    setup(3, 3);
    stress.g = 10.0;
    kolm_ctrl.damp_coef = 0.5;
    all_arrays.mass_real.fill(2.0e6);
    uniform_stress(-1.0e6, -1.0e6, 0.0);
    boundc.bc_fixed(2, 2, 1) = 1;
    boundc.bc_vel(2, 2, 1) = 3.0e-10;
    boundc.bc_fixed(3, 2, 2) = 1;
    boundc.bc_vel(3, 2, 2) = -1.0e-10;
    all_arrays.vel(3, 2, 2) = 1.0e-9;  // moving: its z force is damped
    ko_node();
    // fixed x at an interior node: the value given, no ratio
    EXPECT_EQ(all_arrays.vel(2, 2, 1), 3.0e-10);
    EXPECT_EQ(all_arrays.force_abs(2, 2, 1), 0.0);
    // interior node: gravity alone in z, its ratio |F| / sum |contributions| close to 1
    EXPECT_NEAR(all_arrays.force(2, 2, 2), -2.0e7, 1e-9 * 2.0e7);
    EXPECT_GT(all_arrays.force_abs(2, 2, 2), 0.0);
    EXPECT_LT(all_arrays.force_abs(2, 2, 2), 1.0);
    EXPECT_EQ(all_arrays.vel(2, 2, 2), all_arrays.force(2, 2, 2));
    // fixed z at the bottom node: value given, but ratio and damping still apply
    const double fz_raw = -2.0e7 - 1.0e6 * w;  // gravity plus the pressure on the bottom side
    EXPECT_EQ(all_arrays.vel(3, 2, 2), -1.0e-10);
    // moving up against a downward force: damped to 1.5 times the force
    EXPECT_NEAR(all_arrays.force(3, 2, 2), 1.5 * fz_raw, 1e-9 * std::abs(fz_raw));
    EXPECT_GT(all_arrays.force_abs(3, 2, 2), 0.0);
    EXPECT_GE(kolm_ctrl.bal_max, all_arrays.force_abs(3, 2, 2));
}

TEST(KoNode, NothingCountedWhenAllRowsAreSkipped) {
    setup(3, 3);
    stress.g = 10.0;
    all_arrays.mass_real.fill(1.0e6);
    uniform_stress(-1.0e6, -2.0e6, 3.0e5);
    kolm_ctrl.nskip_bal = 3;
    kolm_ctrl.bal_max = 7.0;
    ko_node();
    EXPECT_EQ(kolm_ctrl.bal_max, 0.0);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            EXPECT_EQ(all_arrays.force_abs(j, i, 1), 0.0);
            EXPECT_EQ(all_arrays.force_abs(j, i, 2), 0.0);
        }

    // rows up to nskip_bal only
    kolm_ctrl.nskip_bal = 2;
    ko_node();
    EXPECT_EQ(all_arrays.force_abs(2, 2, 2), 0.0);
    EXPECT_GT(all_arrays.force_abs(3, 2, 2), 0.0);
    EXPECT_GT(kolm_ctrl.bal_max, 0.0);
}

TEST(KoNode, DampingOnlyOfMovingComponents) {
    // the corner node (1,1) of one element under pressure p: F = (-p h/2, +p w/2)
    struct Case {
        const char* name;
        double v;       // both components
        double fx, fz;  // damped force / force
    };
    const double rest = sp(1.0e-13f);
    const Case cases[] = {
        {"at rest", 0.0, 1.0, 1.0},
        {"at the rest speed", -rest, 1.0, 1.0},
        {"moving left and down", -1.0e-12, 0.8, 1.2},
        {"moving right and up", 1.0e-12, 1.2, 0.8},
    };
    const double p = 1.0e6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(2, 2);
        kolm_ctrl.damp_coef = 0.2;
        uniform_stress(-p, -p, 0.0);
        all_arrays.vel(1, 1, 1) = c.v;
        all_arrays.vel(1, 1, 2) = c.v;
        ko_node();
        EXPECT_DOUBLE_EQ(all_arrays.force(1, 1, 1), -0.5 * p * h * c.fx);
        EXPECT_DOUBLE_EQ(all_arrays.force(1, 1, 2), 0.5 * p * w * c.fz);
        // the ratios use the forces before damping: half of the summed contributions
        EXPECT_NEAR(all_arrays.force_abs(1, 1, 1), 0.5, 1e-12);
        EXPECT_NEAR(all_arrays.force_abs(1, 1, 2), 0.5, 1e-12);
    }
}

TEST(KoNode, VelocityUpdateScalesMassesBeyondTheStableStep) {
    struct Case {
        const char* name;
        double dt, dt_stable;
        double dv;  // expected velocity change for F = -1e6 N/m, m = 2e5 kg/m
    };
    const Case cases[] = {
        {"dt below the stable step", 0.5, 2.0, 0.5 * -1.0e6 / 2.0e5},
        {"dt equal to the stable step", 2.0, 2.0, 2.0 * -1.0e6 / 2.0e5},
        {"dt beyond: masses times (dt/dt_stable)^2", 6.0, 2.0, 6.0 * -1.0e6 / (2.0e5 * 9.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(2, 2);
        stress.g = 10.0;
        all_arrays.mass_real.fill(1.0e5);
        all_arrays.mass_inert.fill(2.0e5);
        process.dt = c.dt;
        kolm_ctrl.dt_stable = c.dt_stable;
        all_arrays.vel(2, 2, 2) = 1.0e-14;  // at rest: no damping
        ko_node();
        EXPECT_DOUBLE_EQ(all_arrays.vel(2, 2, 2) - 1.0e-14, c.dv);
    }
}

TEST(KoNode, BottomSupportBalancesTheLoadAndLeavesTheBalanceInX) {
    // a flat bottom at z = -2h, the reference level 300 m above it: the support pressure
    // pisos + rho g 300 equals the uniform pressure in the elements, so every bottom node is
    // in vertical equilibrium; the corners keep their outward horizontal push, which the
    // balance measure leaves out
    setup(4, 3);
    stress.g = 10.0;
    stress.ibot_support = 1;
    stress.ph_bot = 1;
    stress.pisos = 5.0e7;
    stress.drho_bot = 100.0;
    rheol.rho0(1) = 3200.0;
    mesh.box_depth = -2.0 * h + 300.0;
    const double p = 5.0e7 + 3300.0 * 10.0 * 300.0;
    uniform_stress(-p, -p, 0.0);
    ko_node();
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(all_arrays.force(3, i, 2), 0.0, 1e-9 * p * w);
        EXPECT_LT(all_arrays.force_abs(3, i, 1), 1e-6);
        EXPECT_LT(all_arrays.force_abs(3, i, 2), 1e-9);
    }
    EXPECT_NEAR(all_arrays.force(3, 1, 1), -0.5 * p * h, 1e-9 * p * w);
    // the top corner counts in x: |F| = p h / 2 over contributions summing to p h
    EXPECT_NEAR(all_arrays.force_abs(1, 1, 1), 0.5, 1e-12);
}

}  // namespace
}  // namespace tolvena
