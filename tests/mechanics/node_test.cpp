// Nodal forces and velocities: the stress divergence of a uniform pressure, gravity, bottom
// support, out-of-balance ratios with their exclusions, damping and the velocity update.
#include "mechanics/node.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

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
    testing::set_uniform_stress(sxx, szz, sxz);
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

// A stress that overflowed reaches the largest ratio as NaN, in the blocks of interior rows as
// at the edges, whatever the finite ratios around it: the step's check of bal_max sees it.
TEST(KoNode, StressThatIsNotFiniteMakesTheLargestRatioNaN) {
    struct Case {
        const char* name;
        int j, i;  // element
        double value;
    };
    const Case cases[] = {
        {"NaN inside, rows in blocks", 9, 3, std::nan("")},
        {"infinity inside", 9, 3, INFINITY},
        {"NaN in the last element", 19, 5, std::nan("")},
        {"NaN in the top-left element", 1, 1, std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(6, 20);
        uniform_stress(-1.0e6, -2.0e6, 3.0e5);
        all_arrays.tri_stress(1, 2, c.j, c.i) = c.value;
        ko_node();
        EXPECT_TRUE(std::isnan(kolm_ctrl.bal_max)) << kolm_ctrl.bal_max;
    }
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

namespace tolvena {
namespace {

// Nodal force of constant stress s (sxx, szz, sxz) on a linear triangle, by virtual work:
// f = -|A| (sxx dN/dx + sxz dN/dz, sxz dN/dx + szz dN/dz) for the shape function N of node a,
// found from N(a) = 1, N(b) = N(c) = 0.
void triangle_force(const double* xa, const double* xb, const double* xc, const double s[3], double f[2]) {
    const double m11 = xb[0] - xa[0], m12 = xb[1] - xa[1];
    const double m21 = xc[0] - xa[0], m22 = xc[1] - xa[1];
    const double det = m11 * m22 - m12 * m21;
    const double dndx = (-m22 + m12) / det;
    const double dndz = (-m11 + m21) / det;
    const double area = 0.5 * std::fabs(det);
    f[0] = -area * (s[0] * dndx + s[2] * dndz);
    f[1] = -area * (s[2] * dndx + s[1] * dndz);
}

// Every triangle of a 2 x 2 element grid with an interior node moved off the regular grid
// carries a stress of its own; each node's force is the sum of what its triangles give it, half
// from each of the element's two triangle pairs. A triangle read from the wrong slot, or its
// force given to the wrong corner, shows at some node.
TEST(KoNode, DistinctTriangleStressesReachTheirOwnCorners) {
    setup(3, 3);
    geom_arrays.cord(2, 2, 1) += 170.0;
    geom_arrays.cord(2, 2, 2) -= 60.0;
    testing::set_areas();
    auto& ts = all_arrays.tri_stress;
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j)
            for (int k = 1; k <= 4; ++k)
                for (int c = 1; c <= 4; ++c)
                    ts(c, k, j, i) = 1.0e6 * (c + 4 * k + 16 * (j + 2 * i)) * (c == 2 ? -1 : 1);
    ko_node();

    double want[4][4][2] = {};  // [j][i][component]
    const auto& cord = geom_arrays.cord;
    const int tri[4][3] = {{1, 2, 3}, {2, 4, 3}, {1, 2, 4}, {1, 4, 3}};
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) {
            const int nj[5] = {0, j, j + 1, j, j + 1};  // corners 1 (j, i), 2 (j+1, i), 3 (j, i+1), 4 (j+1, i+1)
            const int ni[5] = {0, i, i, i + 1, i + 1};
            for (int k = 0; k < 4; ++k) {
                const double s[3] = {ts(1, k + 1, j, i), ts(2, k + 1, j, i), ts(3, k + 1, j, i)};
                for (int a = 0; a < 3; ++a) {
                    const int n[3] = {tri[k][a], tri[k][(a + 1) % 3], tri[k][(a + 2) % 3]};
                    double p[3][2];
                    for (int q = 0; q < 3; ++q) {
                        p[q][0] = cord(nj[n[q]], ni[n[q]], 1);
                        p[q][1] = cord(nj[n[q]], ni[n[q]], 2);
                    }
                    double f[2];
                    triangle_force(p[0], p[1], p[2], s, f);
                    want[nj[n[0]]][ni[n[0]]][0] += 0.5 * f[0];
                    want[nj[n[0]]][ni[n[0]]][1] += 0.5 * f[1];
                }
            }
        }
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            for (int c = 1; c <= 2; ++c) {
                SCOPED_TRACE(::testing::Message() << "node " << j << "," << i << " component " << c);
                EXPECT_NEAR(all_arrays.force(j, i, c), want[j][i][c - 1], 1e-9 * 1.0e9 * w);
            }
}

// A model filled with values that depend only on the node or element position, nx x nz nodes.
void varied_model(int nx, int nz, bool accumulate) {
    const auto value = [](int j, int i, int c) {  // in [0, 1), a different value per place
        const double v = std::sin(12.9898 * j + 78.233 * i + 37.719 * c) * 43758.5453;
        return v - std::floor(v);
    };
    setup(nx, nz);
    testing::make_grid(nx, nz, w, h, [&](int j, int i, double& x, double& z) {
        x += 0.3 * w * (value(j, i, 1) - 0.5);
        z += 0.3 * h * (value(j, i, 2) - 0.5);
    });
    for (int i = 1; i < nx; ++i)
        for (int j = 1; j < nz; ++j)
            for (int k = 1; k <= 4; ++k)
                for (int c = 1; c <= 4; ++c) all_arrays.tri_stress(c, k, j, i) = 2.0e7 * (value(j, i, 4 * k + c) - 0.5);
    for (int i = 1; i <= nx; ++i)
        for (int j = 1; j <= nz; ++j) {
            all_arrays.mass_real(j, i) = 1.0e6 * (1.0 + value(j, i, 30));
            all_arrays.mass_inert(j, i) = 1.0e9 * (1.0 + value(j, i, 31));
            for (int c = 1; c <= 2; ++c) {
                // every third node at rest in that component, the others moving either way
                all_arrays.vel(j, i, c) = (j + i + c) % 3 == 0 ? 0.0 : 1.0e-9 * (value(j, i, 32 + c) - 0.5);
                all_arrays.force(j, i, c) = 1.0e9 * (value(j, i, 34 + c) - 0.5);
                all_arrays.force_abs(j, i, c) = 1.0e9 * value(j, i, 36 + c);
                boundc.bc_vel(j, i, c) = 1.0e-10 * value(j, i, 38 + c);
                boundc.bc_fixed(j, i, c) = (3 * j + i + c) % 7 == 0 ? 1 : 0;
            }
        }
    mesh.iforce_bc = accumulate ? 1.0 : 0.0;
    stress.g = 10.0;
    kolm_ctrl.damp_coef = 0.8;
    kolm_ctrl.nskip_bal = 4;
    process.dt = 2.0;
}

// The interior rows of a column are worked in blocks of neighbouring rows, the rows left over
// one by one. A node gives the same bits either way: 9 node rows, where rows 2 to 8 are one
// short of whole blocks, against the same model with a 10th row, where rows 2 to 9 fill them.
TEST(KoNode, RowsWorkedInBlocksOrAloneGiveTheSameBits) {
    const int nx = 5, nz = 9;
    for (const bool accumulate : {false, true}) {
        SCOPED_TRACE(accumulate ? "forces added to the boundary forces" : "forces from zero");
        const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
        std::uint64_t first[nx][nz][2][3];  // node, component, force / force_abs / vel
        varied_model(nx, nz, accumulate);
        ko_node();
        for (int i = 1; i <= nx; ++i)
            for (int j = 1; j < nz; ++j)
                for (int c = 1; c <= 2; ++c) {
                    first[i - 1][j - 1][c - 1][0] = bits(all_arrays.force(j, i, c));
                    first[i - 1][j - 1][c - 1][1] = bits(all_arrays.force_abs(j, i, c));
                    first[i - 1][j - 1][c - 1][2] = bits(all_arrays.vel(j, i, c));
                }
        varied_model(nx, nz + 1, accumulate);
        ko_node();
        for (int i = 1; i <= nx; ++i)
            for (int j = 1; j < nz; ++j)
                for (int c = 1; c <= 2; ++c) {
                    SCOPED_TRACE(::testing::Message() << "node " << j << "," << i << " component " << c);
                    EXPECT_EQ(bits(all_arrays.force(j, i, c)), first[i - 1][j - 1][c - 1][0]);
                    EXPECT_EQ(bits(all_arrays.force_abs(j, i, c)), first[i - 1][j - 1][c - 1][1]);
                    EXPECT_EQ(bits(all_arrays.vel(j, i, c)), first[i - 1][j - 1][c - 1][2]);
                }
    }
}

}  // namespace
}  // namespace tolvena
