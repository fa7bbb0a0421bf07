// The mechanical step end to end, against known answers: a box at rest under gravity stays at
// rest and lithostatic, a Maxwell box under pure shear builds up stress as
// 2 eta edot (1 - exp(-t G / eta)), and a rigid translation changes no stress or strain.
// Each runs the real program on a 10 x 10 element box and reads its snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "physics/physics_support.hpp"

namespace tolvena {
namespace {

using physics::kbar;
using physics::num;
using physics::run_model;
using physics::RunDir;
using physics::sec_year;
using physics::segment;
using testing::Overrides;
using testing::Scratch;

constexpr int nex = 10, nez = 10;  // elements
constexpr int nxn = nex + 1, nzn = nez + 1;
constexpr long long N = nxn * nzn;
constexpr double width = 10.0e3, depth = 10.0e3;    // m
constexpr double cm_yr = 1.0 / (100.0 * sec_year);  // m/s

// A 10 km box of one phase with rheology code `code`, cold and held at its initial temperature,
// no remeshing, no surface processes, a fixed step of dt_fix seconds, quiet, snapshots every
// dt_out_kyr up to time_kyr; `bcs` are the boundary segments (statement 12 count first).
Overrides box(int code, double g, double dt_fix, double time_kyr, double dt_out_kyr, const std::string& bcs, int nbc,
              const std::string& vmin_vmax = "1.e19 1.e24") {
    const std::string phase = std::to_string(code) +
                              " 1.e24 3000. 0. 0. 3.05 1.25e-1 2.76e5 3.e10 3.e10 4.e7 0. 30. 0. 0. 2.5 1000. "
                              "1650. 1800. 1750. 0.1";
    return {
        {1, std::to_string(nex) + " " + std::to_string(nez)},
        {3, "10.e3 -10.e3"},
        {12, std::to_string(nbc)},
        {13, bcs},
        {14, "0 0. 1 0. 0."},
        {15, num(g)},
        {20, "0."},
        {22, "1 0."},
        {27, "1 1300."},
        {29, "1"},
        {30, phase},
        {34, "1"},
        {35, "1 10 1"},
        {37, "5 6 9 10 1 0 0."},
        {45, "0 0 2 3 1 2 0. 0."},
        {43, vmin_vmax + " 0 0."},
        {47, "0 3 100 10."},
        {49, "0. 0."},
        {51, "1"},
        {52, num(dt_fix) + " 5.e-1 5.e-1"},
        {57, "1. 0.001 0.01"},
        {62, num(time_kyr)},
        {63, "0."},
        {64, num(dt_out_kyr)},
        {65, "1 1 1 1 1 1 1 1 1 1 0 1 1 0 0 0 0 0 0 1 0"},
        {67, "0."},
    };
}

double max_abs(const std::vector<float>& v) {
    double m = 0.0;
    for (float x : v) m = std::max(m, std::fabs(static_cast<double>(x)));
    return m;
}

// Roller sides and bottom, free top, gravity: the lithostatic start is an equilibrium.
TEST(Mechanics, BoxUnderGravityStaysAtRestAndLithostatic) {
    Scratch s;
    const double g = 10.0, rho = 3000.0;
    const std::string bcs =
        segment(1, 1, nzn, 10, 0.0) + "\n" + segment(3, 1, nzn, 10, 0.0) + "\n" + segment(2, 1, nxn, 1, 0.0);
    // 2000 steps of 1e9 s: 63 kyr
    ASSERT_TRUE(run_model(s, box(1, g, 1.0e9, 63.0, 20.0, bcs, 3)));
    const RunDir run(s.dir);
    const long long n = run.snapshots();
    ASSERT_GE(n, 3);
    // velocities a tiny fraction of 1 mm/yr, in cm/yr
    EXPECT_LT(max_abs(run.node("Nv.0", n)), 1.0e-6 * 0.1);
    const auto pres = run.element("pres.0", n);
    const auto sxx = run.element("sxx.0", n);
    const auto szz = run.element("szz.0", n);
    const double p_bottom = rho * g * depth / kbar;
    for (int i = 1; i <= nex; ++i)
        for (int j = 1; j <= nez; ++j) {
            const std::size_t k = run.el(j, i);
            const double expected = -rho * g * (j - 0.5) * (depth / nez) / kbar;
            ASSERT_NEAR(pres[k], expected, 1.0e-3 * p_bottom) << "element " << j << ", " << i;
            ASSERT_NEAR(sxx[k], 0.0, 1.0e-4 * p_bottom) << "element " << j << ", " << i;
            ASSERT_NEAR(szz[k], 0.0, 1.0e-4 * p_bottom) << "element " << j << ", " << i;
        }
}

// Pure shear with all four sides kinematic: sides pulled at v, top lowered at edot * H, bottom
// held; viscosity pinned by vmin = vmax. The deviator (sxx - szz)/2 follows the Maxwell build-up.
TEST(Mechanics, MaxwellBoxUnderPureShearBuildsUpViscousStress) {
    Scratch s;
    const double v = 1.0 * cm_yr;
    const double eta = 1.0e21, G = 3.0e10;
    const double edot = 2.0 * v / width;
    const double t_relax = eta / G;  // 1.06 kyr
    const std::string bcs = segment(1, 1, nzn, 10, -v) + "\n" + segment(3, 1, nzn, 10, v) + "\n" +
                            segment(2, 1, nxn, 1, 0.0) + "\n" + segment(4, 1, nxn, 1, -edot * depth);
    // 4000 steps per relaxation time, to 2.3 relaxation times; with 2000 the early build-up
    // lags by 2.4 %, with 4000 by 0.9 %: the wave crossings of the start-up
    ASSERT_TRUE(run_model(s, box(3, 0.0, t_relax / 4000.0, 2.4, 0.2, bcs, 4, "1.e21 1.e21")));
    const RunDir run(s.dir);
    const long long n = run.snapshots();
    ASSERT_GE(n, 10);
    for (long long r = 2; r <= n; ++r) {
        const double t = run.time(r);
        // the box widens, so the strain rate falls slowly with time
        const double w = width + 2.0 * v * t;
        const double tau = 2.0 * eta * (2.0 * v / w) * (1.0 - std::exp(-t / t_relax));
        const auto sxx = run.element("sxx.0", r);
        const auto szz = run.element("szz.0", r);
        for (std::size_t k = 0; k < sxx.size(); ++k) {
            const double measured = 0.5 * (sxx[k] - szz[k]) * 1.0e8;
            ASSERT_NEAR(measured, tau, 0.03 * tau) << "t = " << t / t_relax << " eta/G, element " << k;
        }
    }
}

// The whole grid moves at one velocity: the lithostatic stresses, the strain and the element
// areas stay as they were while the mesh is carried along.
TEST(Mechanics, RigidTranslationChangesNoStressOrStrain) {
    Scratch s;
    const double v = 1.0 * cm_yr, g = 10.0;
    const std::string bcs =
        segment(1, 1, nzn, 10, v) + "\n" + segment(3, 1, nzn, 10, v) + "\n" + segment(2, 1, nxn, 1, 0.0);
    // 3000 steps of 1e8 s: 9.5 kyr, 95 m of motion. The interior starts at rest, so the
    // first steps send an elastic wave through the box; a small step per step of motion keeps
    // it weak, and by the end it has died out.
    const double dt = 1.0e8;
    ASSERT_TRUE(run_model(s, box(1, g, dt, 9.5, 2.0, bcs, 3)));
    const RunDir run(s.dir);
    const long long n = run.snapshots();
    ASSERT_GE(n, 3);
    // the snapshot of a step is written before the step's dt is added to the time
    const double t = run.time(n) + dt;
    const auto mesh0 = run.node("mesh.0", 1);
    const auto mesh1 = run.node("mesh.0", n);
    for (long long k = 0; k < N; ++k) {
        ASSERT_NEAR(mesh1[static_cast<std::size_t>(k)] - mesh0[static_cast<std::size_t>(k)], v * t / 1000.0, 1e-4)
            << "x of node " << k;
        ASSERT_NEAR(mesh1[static_cast<std::size_t>(N + k)], mesh0[static_cast<std::size_t>(N + k)], 1e-4)
            << "z of node " << k;
    }
    const double p_bottom = 3000.0 * g * depth / kbar;
    // strain within the elastic strain of the stress tolerance (modulus lambda + 2 G = 9e10 Pa)
    const double strain_tol = 1.0e-4 * p_bottom * kbar / 9.0e10;
    struct Field {
        const char* file;
        double tol;
    };
    const Field fields[] = {{"pres.0", 1.0e-3 * p_bottom}, {"sxx.0", 1.0e-4 * p_bottom}, {"szz.0", 1.0e-4 * p_bottom},
                            {"sxz.0", 1.0e-4 * p_bottom},  {"eII.0", strain_tol},        {"eI.0", strain_tol}};
    for (const Field& f : fields) {
        SCOPED_TRACE(f.file);
        const auto a = run.element(f.file, 1);
        const auto b = run.element(f.file, n);
        for (std::size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(b[k], a[k], f.tol) << "element " << k;
    }
}

}  // namespace
}  // namespace tolvena
