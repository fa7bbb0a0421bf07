// Validation of heat conduction against closed-form solutions: the cooling half-space, the
// steady geotherm of exponentially decaying radiogenic heating over a basal heat flux, and the
// surface heat flow against age of the plate of a spreading ridge. Each case
// runs the real program (the first two in heat-only mode on a narrow column) and reads its
// snapshots; each prints
// one line "VALIDATE case | measured | expected | error | tolerance". TOLVENA_VALIDATE=1 halves
// the element height (and shortens the step to match) for the larger validation table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "io/binfile.hpp"
#include "physics/physics_support.hpp"

namespace {

using tolvena::physics::Curve;
using tolvena::physics::curve;
using tolvena::physics::digits;
using tolvena::physics::fixed;
using tolvena::physics::heat_column;
using tolvena::physics::heat_phase;
using tolvena::physics::num;
using tolvena::physics::report_line;
using tolvena::physics::run_model;
using tolvena::physics::RunDir;
using tolvena::physics::sec_kyr;
using tolvena::physics::sec_year;
using tolvena::physics::validate_mode;
using tolvena::testing::Overrides;
using tolvena::testing::Scratch;

constexpr int ncol = 4;  // element columns of every column model

// The temperature profile of the last snapshot of a column run, as node depths (m, positive
// down) and node temperatures. The snapshot holds element means of the four corners; every
// column of these models is the same, so an element is the mean of its two node rows, and the
// node values follow row by row from the top node, which the boundary holds at t_top.
struct Profile {
    double time = 0.0;  // s
    std::vector<double> depth, temp;
};

Profile last_profile(const Scratch& s, double t_top) {
    const RunDir r(s.dir);
    Profile p;
    const long long n = r.snapshots();
    if (n == 0 || r.nex != ncol) return p;
    p.time = r.time(n);
    const auto mesh = r.node("mesh.0", n), te = r.element("temp.0", n);
    const auto z = [&](int j, int i) { return mesh[static_cast<std::size_t>(r.nodes()) + r.nd(j, i)]; };
    const int i = ncol / 2 + 1;  // an inner element column
    p.depth.push_back(-1000.0 * z(1, i));
    p.temp.push_back(t_top);
    for (int j = 1; j <= r.nez; ++j) {
        p.depth.push_back(-1000.0 * z(j + 1, i));
        p.temp.push_back(2.0 * te[r.el(j, i)] - p.temp.back());
    }
    return p;
}

// Node index of the given depth (m); -1 when there is none within a metre.
int node_at(const Profile& p, double depth) {
    for (std::size_t k = 0; k < p.depth.size(); ++k)
        if (std::fabs(p.depth[k] - depth) < 1.0) return static_cast<int>(k);
    return -1;
}

// The report line of these cases: temperatures and ratios to four decimals.
void report(const std::string& name, double measured, double expected, double error, double tol) {
    report_line(name, fixed(measured, 4), fixed(expected, 4), digits(error, 3), digits(tol, 3));
}

TEST(ValidateHeat, CoolingHalfSpaceFollowsTheErrorFunction) {
    // Uniform T0 below a surface held at 0 from the start: T = T0 erf(d / (2 sqrt(kappa t))).
    // kappa = 2.5 / (2500 * 1000) = 1e-6 m2/s. The column is 80 km deep with its bottom held at T0,
    // so the image of the bottom changes the answer at 20 km by far less than 1e-6 T0 after 10 Myr.
    // The step is just above a tenth of the stable heat step (the heat update then runs every step)
    // and well below its stability limit. Tolerance 0.5 % of T0: the error of the five-point
    // scheme with lumped areas at this element height is a few hundredths of a percent.
    const bool big = validate_mode();
    const int nez = big ? 80 : 40;
    const double height = 80.0e3, width = big ? 8.0e3 : 16.0e3;
    const double dt_kyr = big ? 3.125 : 12.5;
    const double t0 = 1000.0, kappa = 1.0e-6, t_end_kyr = 10000.0;
    Overrides o = heat_column(ncol, nez, width, height, dt_kyr * sec_kyr, t_end_kyr + 0.5 * dt_kyr,
                              t_end_kyr - 0.5 * dt_kyr, 0.0, heat_phase(2500.0, 2.5, 1000.0));
    o[19] = "0.";            // t_top
    o[20] = "3000.";         // t_bot: no upper limit in reach
    o[22] = "1 " + num(t0);  // bottom held at T0
    o[23] = num(t0) + " 1 " + std::to_string(ncol + 1) + " 2 " + std::to_string(nez + 1);  // T0 below the top row
    o[27] = "0 0.";  // zero geotherm under the box
    o[44] = "0 0. -80.e3 0. 20.e3";
    Scratch s;
    ASSERT_TRUE(run_model(s, o));

    const Profile p = last_profile(s, 0.0);
    ASSERT_EQ(p.temp.size(), static_cast<std::size_t>(nez) + 1);
    EXPECT_NEAR(p.time, t_end_kyr * sec_kyr, 1.0e-6 * t_end_kyr * sec_kyr);
    const double scale = 2.0 * std::sqrt(kappa * p.time);
    double worst = 0.0;
    for (std::size_t k = 0; k < p.temp.size(); ++k) {
        const double expect = t0 * std::erf(p.depth[k] / scale);
        worst = std::max(worst, std::fabs(p.temp[k] - expect) / t0);
        EXPECT_NEAR(p.temp[k], expect, 0.005 * t0) << "depth " << p.depth[k];
    }
    Curve cv{"Cooling half-space after 10 Myr", "depth (km)", "T / T0"};
    cv.expected_label = "erf(d / 2 sqrt(kappa t))";
    for (std::size_t k = 0; k < p.temp.size(); ++k) {
        cv.x.push_back(p.depth[k] / 1000.0);
        cv.measured.push_back(p.temp[k] / t0);
        cv.expected.push_back(std::erf(p.depth[k] / scale));
    }
    curve("cooling_half_space", cv);
    const int k20 = node_at(p, 20.0e3);
    ASSERT_GE(k20, 0);
    const double expect20 = std::erf(p.depth[static_cast<std::size_t>(k20)] / scale);
    report("cooling half-space T/T0 at 20 km after 10 Myr (worst node error)",
           p.temp[static_cast<std::size_t>(k20)] / t0, expect20, worst, 0.005);
    EXPECT_NEAR(expect20, 0.5740, 5.0e-5);  // the value quoted for the case
}

TEST(ValidateHeat, SteadyGeothermWithRadiogenicHeatAndBasalFlux) {
    // T(d) = (q_b - rho H0 h_r e^(-L/h_r)) d / k + (rho H0 h_r^2 / k)(1 - e^(-d/h_r)) for rho 2700,
    // k 2.5, H0 1e-9 W/kg decaying over h_r = 10 km, q_b = 30 mW/m2 through the bottom of an L = 30 km
    // column: 182.9, 322.6, 446.5 deg C at 10, 20, 30 km. The steady state does not depend on the
    // heat capacity, so a capacity of 10 J/(kg K) brings the run from its linear start (0 to
    // 446.5 deg C) to within 1e-3 K of the steady state in about 7 decay times of the slowest mode,
    // 4 L^2 / (pi^2 kappa). The step is a quarter of the stable heat step; a forward-Euler steady
    // state does not depend on the step. Tolerance 0.5 %: the lumped source and the flux boundary
    // (applied over the last element) leave errors of about 0.1 % at one-kilometre elements.
    const bool big = validate_mode();
    const int nez = big ? 60 : 30;
    const double height = 30.0e3, width = 3.0 * height / nez * ncol;  // elements three times wider than high
    const double rho = 2700.0, k = 2.5, cp = 10.0, h0 = 1.0e-9, hr = 10.0e3, qb = 0.030;
    const double kappa = k / (rho * cp);
    const double dx = width / ncol, dz = height / nez;
    const double dl = dx * dz / std::hypot(dx, dz);  // smallest altitude: over the diagonal
    const double dt = 0.25 * dl * dl / kappa;
    const double t_run = 7.0 * 4.0 * height * height / (std::numbers::pi * std::numbers::pi * kappa);
    const double t_kyr = t_run / sec_kyr;
    Overrides o = heat_column(ncol, nez, width, height, dt, t_kyr, 0.0, 0.0, heat_phase(rho, k, cp));
    o[19] = "0.";
    o[20] = "3000.";
    o[21] = num(h0) + " " + num(hr / 1000.0);  // rad_heat0 (W/kg), e-folding depth (km)
    o[22] = "2 " + num(1000.0 * qb);           // basal flux in mW/m2
    o[27] = "0 446.5";                         // linear start, 446.5 deg C at the base of the column
    o[44] = "0 0. -30.e3 0. 20.e3";
    o[64] = num(0.45 * t_kyr);  // snapshots at 45 % and 90 % of the run
    Scratch s;
    ASSERT_TRUE(run_model(s, o));

    const Profile p = last_profile(s, 0.0);
    ASSERT_EQ(p.temp.size(), static_cast<std::size_t>(nez) + 1);
    EXPECT_GT(p.time, 0.85 * t_run);  // 6.3 decay times: the start is forgotten to 0.1 K
    const double l = height;
    auto exact = [&](double d) {
        return (qb - rho * h0 * hr * std::exp(-l / hr)) * d / k + (rho * h0 * hr * hr / k) * (1.0 - std::exp(-d / hr));
    };
    struct Case {
        double depth, quoted;
    };
    const Case cases[] = {{10.0e3, 182.9}, {20.0e3, 322.6}, {30.0e3, 446.5}};
    double worst = 0.0, worst_meas = 0.0, worst_exp = 0.0, worst_depth = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_NEAR(exact(c.depth), c.quoted, 0.05);
        const int n = node_at(p, c.depth);
        ASSERT_GE(n, 0);
        const double meas = p.temp[static_cast<std::size_t>(n)], ex = exact(c.depth);
        const double err = std::fabs(meas - ex) / ex;
        EXPECT_LT(err, 0.005) << "measured " << meas << ", expected " << ex;
        if (err >= worst) {
            worst = err;
            worst_meas = meas;
            worst_exp = ex;
            worst_depth = c.depth;
        }
    }
    Curve cv{"Steady geotherm with radiogenic heat and basal flux", "depth (km)", "temperature (degC)"};
    cv.expected_label = "steady radiogenic geotherm";
    for (std::size_t n = 0; n < p.temp.size(); ++n) {
        cv.x.push_back(p.depth[n] / 1000.0);
        cv.measured.push_back(p.temp[n]);
        cv.expected.push_back(exact(p.depth[n]));
    }
    curve("steady_geotherm", cv);
    report("steady radiogenic geotherm T at " + std::to_string(static_cast<int>(worst_depth / 1000.0)) +
               " km (worst of 10, 20, 30 km)",
           worst_meas, worst_exp, worst, 0.005);
}

TEST(ValidateHeat, RidgeHeatFlowFallsWithTheSquareRootOfAge) {
    // The ridge example without its hydrothermal cooling and without latent heat (magma at the
    // mantle temperature instead of 1100 to 1300 deg C with 400 kJ/kg): the left edge is the
    // axis, the plate moves away at v = 1 cm/yr, a dike in the first element column takes up
    // the opening and brings magma. The plate starts as the cooling half-space of its age x / v
    // (igeotherm 10) and its base follows that half-space (itemp_bc 3), so the plate of age
    // t = x / v loses q = k dT / sqrt(pi kappa t) through its surface, dT = t_bot - 0 = 1300
    // deg C, kappa = k / (rho cp) = 2.5 / (2900 * 1000). The surface heat flow of the snapshots
    // is k (T(2) - T(1)) / dz over the first element of height dz: for the half-space this is
    // k dT erf(u) / dz, u = dz / (2 sqrt(kappa t)), below the closed form by about u^2 / 3 (1 %
    // at 1 Myr with 2 km elements), and the case compares with that value.
    // The plate compared is the one that existed at the start, beyond v t_run + 5 km from the
    // axis: for 2 Myr it has been carried away from the axis, cooled, and remeshed at each
    // rebuild of the grid. The plate formed at the axis during the run has a lower heat flow
    // than the half-space (16 to 21 % at 0.3 to 1.9 Myr): the two node columns of a one-column
    // dike zone are both edge columns of the zone, where a node takes the element's mixing
    // change weighted by the quarter areas of the elements outside the zone, so the dike puts
    // in at most half the heat of the magma that fills the opening; the figure shows it.
    const bool big = validate_mode();
    const int nex = big ? 80 : 40, nez = big ? 20 : 10;
    const double k = 2.5, rho = 2900.0, cp = 1000.0, t_bot = 1300.0, v = 3.168e-10;
    const double kappa = k / (rho * cp);
    const double t_run_kyr = 2000.0;
    const std::string example = std::string(TOLVENA_SOURCE_DIR) + "/examples/ridge/tolvena.inp";
    Overrides o{
        {1, std::to_string(nex) + " " + std::to_string(nez)},
        {8, "0"},        // no surface particles
        {10, "0. 200"},  // no surface tracking
        {13, tolvena::physics::segment(1, 1, nez + 1, 10, 0.0) + "\n" +
                 tolvena::physics::segment(3, 1, nez + 1, 10, v) + "\n" +
                 tolvena::physics::segment(2, 1, nex + 1, 1, 0.0) + "\n" +
                 tolvena::physics::segment(4, 1, nex + 1, 40, 0.0)},
        {22, "3 1300."},  // the half-space base
        {35, "1 " + std::to_string(nez) + " 1"},
        // no latent heat: the solidus at the mantle temperature (the input check asks for
        // latent heat below it), the magma 1 deg C above it
        {45, "1 0 1 1 1 " + std::to_string(nez - 1) + " 0. 20.e3"},
        {46, "1300. 1301. 3.168e-10 3.168e-10 1 0. 0 0 0. 0 0. 0. 0. 0."},
        {62, num(1.02 * t_run_kyr)},  // the last snapshot at t_run
        {63, "0."},
        {64, num(0.2499 * t_run_kyr)},
        {67, "0."},
    };
    Scratch s;  // no "hydrother.inp": no hydrothermal cooling
    s.write("tolvena.inp", tolvena::testing::param_file_from(example, o));
    const tolvena::testing::RunResult res = s.run();
    ASSERT_EQ(res.status, 999 % 256) << res.out << res.err << s.read("sys.msg");

    const RunDir r(s.dir);
    const long long n = r.snapshots();
    ASSERT_GE(n, 4);
    const double t = r.time(n);
    EXPECT_GT(t, 0.99 * t_run_kyr * sec_kyr);
    const auto mesh = r.node("mesh.0", n);
    std::vector<float> hfl(static_cast<std::size_t>(r.nxn()));
    ASSERT_TRUE(tolvena::read_record(s.path("hfl.0"), n, hfl.data(), hfl.size() * sizeof(float)));
    Curve cv{"Surface heat flow of the ridge after " + fixed(t / sec_kyr / 1000.0, 1) + " Myr", "age x / v (Myr)",
             "surface heat flow (mW/m2)"};
    cv.expected_label = "k dT / sqrt(pi kappa t)";
    cv.expected2_label = "the same half-space over the first element, k dT erf(u) / dz";
    cv.measured_label = "measured: the plate formed during the run, then the plate of the start";
    // the half-space over the first element of node column i, for the plate at age x / v
    auto first_element = [&](int i, double age) {
        const double dz = 1000.0 * (mesh[r.nodes() + r.nd(1, i)] - mesh[r.nodes() + r.nd(2, i)]);
        return 1000.0 * k * t_bot * std::erf(dz / (2.0 * std::sqrt(kappa * age))) / dz;  // mW/m2
    };
    const double x1 = v * t + 5.0e3, x2 = 60.0e3;  // the plate of the start, 20 km from the far side
    double worst = 0.0, worst_q = 0.0, worst_e = 0.0, worst_age = 0.0;
    int count = 0;
    for (int i = 1; i <= r.nxn(); ++i) {
        const double x = 1000.0 * mesh[r.nd(1, i)];
        if (x <= 0.0) continue;
        const double age = x / v, q = hfl[static_cast<std::size_t>(i - 1)], e = first_element(i, age);
        cv.x.push_back(age / sec_year / 1e6);
        cv.measured.push_back(q);
        cv.expected.push_back(1000.0 * k * t_bot / std::sqrt(std::numbers::pi * kappa * age));
        cv.expected2.push_back(e);
        if (x < x1 || x > x2) continue;
        ++count;
        if (std::fabs(q - e) / e > worst) {
            worst = std::fabs(q - e) / e;
            worst_q = q;
            worst_e = e;
            worst_age = age;
        }
    }
    ASSERT_GE(count, 10);
    // 3 %: measured 2 %, the older plate slightly warmer than the half-space
    report("ridge surface heat flow at ages " + fixed(x1 / v / sec_year / 1e6, 1) + " to " +
               fixed(x2 / v / sec_year / 1e6, 1) + " Myr (worst, at " + fixed(worst_age / sec_year / 1e6, 2) +
               " Myr; mW/m2)",
           worst_q, worst_e, worst, 0.03);
    EXPECT_LT(worst, 0.03);
    curve("ridge_heat_flow", cv);
}

}  // namespace
