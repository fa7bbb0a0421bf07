// Boundary forces: lithostatic side pressure and stress-loaded edges, and how ko_node builds
// on them.
#include "mechanics/bc_update.hpp"

#include <gtest/gtest.h>

#include "driver/state.hpp"
#include "mechanics/node.hpp"
#include "rect_grid.hpp"

namespace tolvena {
namespace {

constexpr double w = 1000.0, h = 500.0;
constexpr double rho = 3000.0, g = 10.0;
const double marker = sp(1.0e17f);
const double tol = 1e-12 * rho * g * h * h;

// nx x nz nodes of one incompressible phase of density rho, nothing molten.
void setup(int nx, int nz) {
    reset_state();
    testing::make_grid(nx, nz, w, h);
    stress.g = g;
    rheol.rho0(1) = rho;
    rheol.melt_ts(1) = rheol.melt_tk(1) = rheol.melt_tl(1) = 5000.0;
    mesh.iforce_bc = 1.0;
}

TEST(BcUpdate, LithostaticSidesPushInwardsWithDepth) {
    setup(3, 5);
    mesh.ilitho_sides = 1.0;
    bc_update();
    const auto& f = all_arrays.force;
    // top node: a quarter of rho g h^2; node below element row j: rho g h^2 j
    EXPECT_NEAR(f(1, 1, 1), 0.25 * rho * g * h * h, tol);
    EXPECT_NEAR(f(1, 3, 1), -0.25 * rho * g * h * h, tol);
    for (int j = 1; j <= 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_NEAR(f(j + 1, 1, 1), rho * g * h * h * j, tol);
        EXPECT_NEAR(f(j + 1, 3, 1), -rho * g * h * h * j, tol);
    }
    // bottom node: half an edge at 3.5 rho g h
    EXPECT_NEAR(f(5, 1, 1), 0.5 * 3.5 * rho * g * h * h, tol);
    for (int j = 1; j <= 5; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(f(j, 1, 2), 0.0) << "vertical side: no z force";
        EXPECT_EQ(all_arrays.force_abs(j, 1, 1), marker);
        EXPECT_EQ(all_arrays.force_abs(j, 3, 1), marker);
        EXPECT_EQ(all_arrays.force_abs(j, 1, 2), 0.0);
        EXPECT_EQ(f(j, 2, 1), 0.0) << "interior column untouched";
        EXPECT_EQ(all_arrays.force_abs(j, 2, 1), 0.0);
    }
}

TEST(BcUpdate, CompressibilityLowersTheSidePressure) {
    setup(2, 4);
    mesh.ilitho_sides = 1.0;
    bc_update();
    const double incompressible = all_arrays.force(4, 1, 1);
    setup(2, 4);
    mesh.ilitho_sides = 1.0;
    rheol.beta_p(1) = 1.0e-11;
    bc_update();
    EXPECT_LT(all_arrays.force(4, 1, 1), incompressible);
    EXPECT_GT(all_arrays.force(4, 1, 1), 0.99 * incompressible);
}

TEST(BcUpdate, StressEdges) {
    struct Case {
        const char* name;
        int ia, ja, ib, jb;  // node A (column, row), node B
        double sn, tau;
        double fx, fz;  // force on each of the two nodes
    };
    const double sn = 2.0e6, tau = 3.0e6;
    const Case cases[] = {
        {"top edge, normal tension pulls up", 1, 1, 2, 1, sn, 0.0, 0.0, 0.5 * sn * w},
        {"top edge, shear along x", 1, 1, 2, 1, 0.0, tau, 0.5 * tau * w, 0.0},
        {"left side walked down, shear", 1, 1, 1, 2, 0.0, tau, 0.0, -0.5 * tau * h},
        {"left side walked down, normal", 1, 1, 1, 2, sn, 0.0, 0.5 * sn * h, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(3, 3);
        all_arrays.force.fill(5.0);  // cleared first
        mesh.nsbc = 1;
        boundc.sbc_node(1, 1) = c.ia;
        boundc.sbc_node(1, 2) = c.ib;
        boundc.sbc_node(1, 3) = c.ja;
        boundc.sbc_node(1, 4) = c.jb;
        boundc.sbc_value(1, 1) = c.sn;
        boundc.sbc_value(1, 2) = c.tau;
        bc_update();
        for (auto [i, j] : {std::pair{c.ia, c.ja}, std::pair{c.ib, c.jb}}) {
            EXPECT_NEAR(all_arrays.force(j, i, 1), c.fx, 1e-6);
            EXPECT_NEAR(all_arrays.force(j, i, 2), c.fz, 1e-6);
            EXPECT_EQ(all_arrays.force_abs(j, i, 1), marker) << "both kinds mark, even at 0";
            EXPECT_EQ(all_arrays.force_abs(j, i, 2), marker);
        }
        EXPECT_EQ(all_arrays.force(3, 3, 1), 0.0);
        EXPECT_EQ(all_arrays.force(2, 2, 2), 0.0);
    }
}

TEST(BcUpdate, LoadedTopNodesStayOutOfTheBalance) {
    // a normal load on the top edge with iforce_bc = 1: ko_node adds the interior forces to
    // it, and the loaded components have ratio close to 0
    setup(2, 2);
    process.dt = 1.0;
    kolm_ctrl.dt_stable = 1.0;
    all_arrays.mass_inert.fill(1.0);
    mesh.nsbc = 1;
    boundc.sbc_node(1, 1) = 1;
    boundc.sbc_node(1, 2) = 2;
    boundc.sbc_node(1, 3) = 1;
    boundc.sbc_node(1, 4) = 1;
    boundc.sbc_value(1, 1) = -1.0e6;  // pushing down
    bc_update();
    ko_node();
    EXPECT_NEAR(all_arrays.force(1, 1, 2), -0.5e6 * w, 1e-6);
    EXPECT_LT(all_arrays.force_abs(1, 1, 2), 1e-8);
    EXPECT_LT(all_arrays.force_abs(1, 2, 2), 1e-8);
    EXPECT_EQ(all_arrays.vel(1, 1, 2), -0.5e6 * w);
    EXPECT_LT(kolm_ctrl.bal_max, 1e-8);
}

}  // namespace
}  // namespace tolvena
