// Heat conduction against known solutions, in heat-only runs of the real program on a column of
// 4 x 30 elements (1 km high), measured from the restart records the run writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physics/physics_support.hpp"

using tolvena::physics::heat_column;
using tolvena::physics::heat_phase;
using tolvena::physics::run_model;
using tolvena::physics::RunDir;
using tolvena::physics::sec_kyr;
using tolvena::testing::Overrides;
using tolvena::testing::Scratch;

namespace {

constexpr int nx = 5, nz = 31;  // nodes
constexpr int nnode = nx * nz;
constexpr double kappa = 2.5 / 2800.0 / 1000.0;  // conductivity / density / heat capacity

// A column of 4 x 30 elements over 12 x 30 km, heat only on a fixed step of 3 kyr (a twelfth
// of the stable heat step), quiet, saves every 400 kyr over 900 kyr; the statements given
// replace these.
Overrides column(Overrides extra) {
    Overrides o =
        heat_column(nx - 1, nz - 1, 12.0e3, 30.0e3, 9.4674e10, 900.0, 0.0, 400.0, heat_phase(2800.0, 2.5, 1000.0));
    for (auto& [k, v] : extra) o[k] = v;
    return o;
}

// The last saved state of a finished run: time, node depth (m, positive down) and temperature.
struct Saved {
    double time = 0.0;
    std::vector<double> depth, temp;  // node (j, i) at (i - 1) * nz + (j - 1)
    double t(int j, int i) const { return temp[static_cast<std::size_t>((i - 1) * nz + (j - 1))]; }
    double d(int j, int i) const { return depth[static_cast<std::size_t>((i - 1) * nz + (j - 1))]; }
};

Saved run_and_read(const Scratch& s, const Overrides& o) {
    EXPECT_TRUE(run_model(s, column(o)));
    Saved v;
    const RunDir r(s.dir);
    const long long nrec = r.saves();
    EXPECT_GE(nrec, 2);
    if (nrec < 1 || r.nodes() != nnode) return v;
    v.time = r.saved_time(nrec).first;
    const auto cord = r.saved("cord.rs", nrec, 2 * nnode), t = r.saved("temp.rs", nrec, nnode);
    const std::size_t nn = nnode;
    for (std::size_t k = 0; k < nn; ++k) {
        v.depth.push_back(-static_cast<double>(cord[nn + k]));  // the z part follows the x part
        v.temp.push_back(t[k]);
    }
    return v;
}

TEST(HeatOnly, LinearGeothermWithFixedBottomStaysPut) {
    Scratch s;
    // 20 K/km from 0 at the top to 600 at the fixed bottom (base of the lithosphere below the box).
    const Saved v = run_and_read(s, {{22, "1 600."}, {20, "2000."}, {27, "0 1200."}, {44, "0 60.e3 -60.e3 0. 20.e3"}});
    ASSERT_EQ(v.temp.size(), static_cast<std::size_t>(nnode));
    EXPECT_GT(v.time, 800.0 * sec_kyr);
    for (int i = 1; i <= nx; ++i)
        for (int j = 1; j <= nz; ++j) EXPECT_NEAR(v.t(j, i), 0.02 * v.d(j, i), 1e-3) << j << "," << i;
}

TEST(HeatOnly, CoolingHalfSpaceFollowsTheErrorFunction) {
    Scratch s;
    // Uniform 1000 deg C from the perturbation box over a zero geotherm; the top is then held at 0.
    const double t0 = 1000.0;
    const Saved v = run_and_read(s, {{19, "0."},
                                     {20, "2000."},
                                     {22, "1 1000."},
                                     {23, "1000. 1 5 1 31"},
                                     {27, "0 0."},
                                     {44, "0 60.e3 -60.e3 0. 20.e3"}});
    ASSERT_EQ(v.temp.size(), static_cast<std::size_t>(nnode));
    const double scale = 2.0 * std::sqrt(kappa * v.time);
    ASSERT_GT(scale, 8.0e3);  // the profile spans several elements
    double worst = 0.0;
    for (int j = 2; j <= 16; ++j) {
        const double expect = t0 * std::erf(v.d(j, 3) / scale);
        worst = std::max(worst, std::fabs(v.t(j, 3) - expect));
        EXPECT_NEAR(v.t(j, 3), expect, 0.01 * t0) << "depth " << v.d(j, 3);
    }
    RecordProperty("largest_difference_degC", std::to_string(worst));
}

TEST(HeatOnly, FluxBottomHoldsTheGradientOfFluxOverConductivity) {
    Scratch s;
    // 60 mW/m2 through a conductivity of 3 W/(m K): 20 K/km at the bottom, from a 10 K/km start.
    const Saved v = run_and_read(s, {{22, "2 60."},
                                     {20, "2000."},
                                     {27, "0 600."},
                                     {30, heat_phase(2800.0, 3.0, 1000.0)},
                                     {44, "0 60.e3 -60.e3 0. 20.e3"}});
    ASSERT_EQ(v.temp.size(), static_cast<std::size_t>(nnode));
    for (int i = 1; i <= nx; ++i) {
        const double grad = (v.t(nz, i) - v.t(nz - 1, i)) / (v.d(nz, i) - v.d(nz - 1, i));
        EXPECT_NEAR(grad, 0.02, 1e-6) << "column " << i;
    }
    EXPECT_GT(v.t(nz - 1, 3), 300.0 + 1.0);  // the column warms from below
}

}  // namespace
