// Dike injection heat: the mixing rule, the node weighting of the zone's elements, the rate
// switch, the depth cut, the edge rules, divergence, and the move of the zone.
#include "thermal/inject.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/state.hpp"

namespace tolvena {
namespace {

TEST(DtempInj, MixingAndLatentHeat) {
    struct Case {
        const char* name;
        double T, f, expected;
    };
    // Tm = 1200, Ts = 1000, e = 2: the latent heat is worth (Tm - Ts)*e = 400 C.
    const Case cases[] = {
        {"no magma, no change", 500.0, 0.0, 0.0},
        {"mixture below the solidus releases latent heat", 0.0, 1.0, 800.0},
        {"mixture above the solidus", 900.0, 1.0, 150.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(dtemp_inj(c.T, 1200.0, 1000.0, c.f, 2.0), c.expected);
    }
}

constexpr int gnx = 7, gnz = 7;
constexpr double dx = 1000.0, dz = 1000.0;
constexpr double tliq = 1200.0, tsol = 1000.0, latent_e = 2.0;
constexpr double opening = 30.0;  // width injected in one step, m
constexpr int ncol = 3;

// A 6 x 6 element grid with a zone of element columns 2..4 and rows 2..4; the temperatures
// are cold and all different, so every element has its own mean. Elements are dx by dz,
// except that the element columns left of node column `wide_left_of` are twice as wide.
void uniform_zone(int wide_left_of = 0) {
    reset_state();
    mesh.nx = gnx;
    mesh.nz = gnz;
    for (int i = 1; i <= gnx; ++i)
        for (int j = 1; j <= gnz; ++j) {
            geom_arrays.cord(j, i, 1) = (i - 1) * dx + std::min(i, wide_left_of) * dx - (wide_left_of > 0 ? dx : 0.0);
            geom_arrays.cord(j, i, 2) = -(j - 1) * dz;
            temp_arrays.temp(j, i) = 100.0 + 10.0 * i + 20.0 * j;
        }
    mesh.iinj1 = 2;
    mesh.iinj2 = 4;
    mesh.jinj1 = 2;
    mesh.jinj2 = 4;
    mesh.Tcinj = 1.0e9;
    mesh.Tliq = tliq;
    mesh.Tsol = tsol;
    rheol.heat_cap(1) = 1000.0;
    mesh.xlatheat = latent_e * (tliq - tsol) * 1000.0;
    mesh.inject_sides = 2.0;
    process.dt = 1.0e9;
    therm.t_top = 0.0;
}

// The change of an element of width w with its upper-left node (a, l), from the current
// temperatures.
double element_change(int a, int l, double w) {
    const auto& t = temp_arrays.temp;
    const double te = (t(a, l) + t(a, l + 1) + t(a + 1, l) + t(a + 1, l + 1)) / 4.0;
    return dtemp_inj(te, tliq, tsol, opening / (w * ncol), latent_e);
}

TEST(KoInjectheat, NodeTakesItsZoneElementsWeightedByOppositeQuarterAreas) {
    struct Case {
        const char* name;
        int j, i;                // the node heated
        double wgt[4];           // weights of UL, UR, LL, LR (0: outside the zone)
        double div;              // sum of the weights of all four, counted or not
        int wide_left_of;        // node column left of which elements are twice as wide
        bool cold_node;          // the node is the only cold one: the brittle rate acts
        bool lr_above_liquidus;  // its lower-right element is hotter than Tliq
    };
    // Quarter areas are all equal on the uniform grid; with wide left-hand elements the
    // left quarters are twice the right ones, and each element takes its opposite's.
    const Case cases[] = {
        {"interior node: mean of its four elements", 3, 3, {1, 1, 1, 1}, 4, 0, false, false},
        {"first node column: right-hand elements only", 3, 2, {0, 1, 0, 1}, 4, 0, false, false},
        {"last node column: left-hand elements only", 3, 5, {1, 0, 1, 0}, 4, 0, false, false},
        {"first node row: lower elements only", 2, 3, {0, 0, 1, 1}, 4, 0, false, false},
        {"last node row: upper elements only", 5, 3, {1, 1, 0, 0}, 4, 0, false, false},
        {"interior node, wide left-hand elements", 3, 3, {1, 2, 1, 2}, 6, 3, false, false},
        {"first node column, wide left-hand elements", 3, 2, {0, 2, 0, 2}, 6, 2, false, false},
        {"cold node among hot ones uses the brittle rate", 3, 3, {1, 1, 1, 1}, 4, 0, true, false},
        {"element above the liquidus adds nothing", 3, 3, {1, 1, 1, 0}, 4, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uniform_zone(c.wide_left_of);
        auto& t = temp_arrays.temp;
        // Only the chosen node opens: the other nodes' rate is zero, so the sweep leaves them
        // alone and the node sees the initial temperatures of its elements.
        if (c.cold_node) {
            for (int i = 1; i <= gnx; ++i)
                for (int j = 1; j <= gnz; ++j) t(j, i) += 700.0;
            t(c.j, c.i) = 500.0;
            mesh.rate_inject_brittle = opening / (mesh.inject_sides * process.dt);
        } else {
            t(c.j, c.i) = 700.0;
            mesh.rate_inject_ductile = opening / (mesh.inject_sides * process.dt);
        }
        if (c.lr_above_liquidus) t(c.j, c.i + 1) = t(c.j + 1, c.i) = t(c.j + 1, c.i + 1) = 1600.0;
        const auto before = t;

        const double wl = c.wide_left_of > 0 ? 2.0 * dx : dx;
        const double expected =
            (c.wgt[0] * element_change(c.j - 1, c.i - 1, wl) + c.wgt[1] * element_change(c.j - 1, c.i, dx) +
             c.wgt[2] * element_change(c.j, c.i - 1, wl) + c.wgt[3] * element_change(c.j, c.i, dx)) /
            c.div;
        ASSERT_GT(expected, 1.0);

        ko_injectheat();
        EXPECT_NEAR(t(c.j, c.i) - before(c.j, c.i), expected, 1e-9);
        if (c.lr_above_liquidus) continue;  // its hot neighbours heat too
        for (int i = 1; i <= gnx; ++i) {
            for (int j = 1; j <= gnz; ++j) {
                if (i == c.i && j == c.j) continue;
                EXPECT_EQ(t(j, i), before(j, i)) << "node " << j << "," << i;
            }
        }
    }
}

// Nodes are heated in place, top to bottom: the node below an opened one sees it already hot.
TEST(KoInjectheat, SweepUsesTheNodesAlreadyHeated) {
    uniform_zone();
    auto& t = temp_arrays.temp;
    t(3, 3) = 700.0;
    t(4, 3) = 650.0;
    mesh.rate_inject_ductile = opening / (mesh.inject_sides * process.dt);
    auto node_change = [](int j, int i) {
        return (element_change(j - 1, i - 1, dx) + element_change(j - 1, i, dx) + element_change(j, i - 1, dx) +
                element_change(j, i, dx)) /
               4.0;
    };
    auto expected = t;
    expected(3, 3) += node_change(3, 3);
    const auto before = t;
    t = expected;  // the lower node's elements with the upper node already heated
    expected(4, 3) += node_change(4, 3);
    t = before;
    ko_injectheat();
    EXPECT_NEAR(t(3, 3), expected(3, 3), 1e-9);
    EXPECT_NEAR(t(4, 3), expected(4, 3), 1e-9);
}

TEST(KoInjectheat, ElementsAtOrAboveLiquidusGiveNoHeat) {
    for (double tuniform : {tliq, tliq + 100.0}) {
        SCOPED_TRACE(tuniform);
        uniform_zone();
        mesh.rate_inject_ductile = 1.0e-6;
        temp_arrays.temp.fill(tuniform);
        ko_injectheat();
        for (int i = 1; i <= gnx; ++i)
            for (int j = 2; j <= gnz; ++j) EXPECT_EQ(temp_arrays.temp(j, i), tuniform);
    }
}

// The depth cut: column 3 is stretched in depth, so its cut comes one row higher; the
// columns after it cannot go deeper than that.
TEST(KoInjectheat, DepthCutIsARunningMinimumOverTheColumns) {
    uniform_zone();
    mesh.jinj2 = 5;
    mesh.Tcinj = 2500.0;  // the first row reaching below it: 3 on the uniform grid, 2 in column 3
    for (int j = 1; j <= gnz; ++j) geom_arrays.cord(j, 3, 2) = -(j - 1) * 2.0 * dz;
    temp_arrays.temp.fill(800.0);
    mesh.rate_inject_ductile = 1.0e-8;
    const auto before = temp_arrays.temp;
    ko_injectheat();
    auto heated = [&](int j, int i) { return temp_arrays.temp(j, i) != before(j, i); };
    // column 2: rows 2..4 (jlast 3); columns 3 to 5: rows 2..3 (jlast 2)
    for (int j = 2; j <= 4; ++j) EXPECT_TRUE(heated(j, 2)) << j;
    EXPECT_FALSE(heated(5, 2));
    for (int i = 3; i <= 5; ++i) {
        EXPECT_TRUE(heated(2, i)) << i;
        EXPECT_TRUE(heated(3, i)) << i;
        EXPECT_FALSE(heated(4, i)) << i;
    }
}

// A zone at the top-left corner of the grid: the surface nodes end at t_top and the first
// node column equals the second.
TEST(KoInjectheat, ZoneAtTheCornerResetsTheTopAndMirrorsTheLeftEdge) {
    uniform_zone();
    mesh.iinj1 = 1;
    mesh.iinj2 = 2;
    mesh.jinj1 = 1;
    mesh.jinj2 = 3;
    therm.t_top = 5.0;
    temp_arrays.temp.fill(800.0);
    mesh.rate_inject_ductile = 1.0e-8;
    ko_injectheat();
    const auto& t = temp_arrays.temp;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(t(1, i), 5.0) << i;
    EXPECT_EQ(t(1, 4), 800.0);
    EXPECT_GT(t(2, 2), 800.0);
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(t(j, 1), t(j, 2)) << j;
    EXPECT_EQ(t(4, 1), 800.0);  // the copy covers rows jinj1..jinj2 only
}

TEST(KoInjectheatDeathTest, DivergingNodeIsReportedAndStopsTheRun) {
    uniform_zone();
    temp_arrays.temp.fill(-100000.0);
    mesh.rate_inject_ductile = 1.0;
    mesh.rate_inject_brittle = 1.0;
    process.nloop = 7;
    // The first node heated is (2, 2), with one counted element: a change of a quarter of
    // about 101200 C, beyond 10 * Tliq. The line ends with ncol, f of the lower-right element,
    // the four quarter areas, the node and the step.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ko_injectheat();
        },
        ::testing::ExitedWithCode(1), R"(  3\.000E\+00  6\.667E\+05  1\.000E\+06   2   2   7)");
}

TEST(MoveInject, ZoneGoesRightOfTheShallowestIsotherm) {
    struct Case {
        const char* name;
        std::vector<int> row;  // per node column: first node row at 1200 C, 0 = never
        int iinj1, iinj2;
    };
    const Case cases[] = {
        {"hottest column 7", {5, 5, 5, 5, 5, 5, 2, 5, 5, 5}, 7, 8},
        {"tie keeps the left one", {5, 5, 2, 5, 5, 5, 2, 5, 5, 5}, 3, 4},
        {"hot surface node beats any depth", {5, 5, 2, 1, 5, 5, 5, 5, 5, 5}, 4, 5},
        {"a column never reaching it counts its full height", {0, 6, 5, 5, 5, 5, 5, 5, 5, 5}, 3, 4},
        {"hottest column at the right edge", {5, 5, 5, 5, 5, 5, 5, 5, 5, 2}, 8, 9},
        {"hottest column next to the right edge", {5, 5, 5, 5, 5, 5, 5, 5, 2, 5}, 8, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        mesh.nx = static_cast<int>(c.row.size());
        mesh.nz = 6;
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j) {
                geom_arrays.cord(j, i, 2) = 100.0 - (j - 1) * 1000.0;
                const int k = c.row[static_cast<std::size_t>(i - 1)];
                temp_arrays.temp(j, i) = (k > 0 && j >= k) ? 1250.0 : 900.0;
            }
        move_inject();
        EXPECT_EQ(mesh.iinj1, c.iinj1);
        EXPECT_EQ(mesh.iinj2, c.iinj2);
    }
}

}  // namespace
}  // namespace tolvena
