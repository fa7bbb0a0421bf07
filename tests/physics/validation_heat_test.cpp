// Validation of heat conduction against closed-form solutions: the cooling half-space and the
// steady geotherm of exponentially decaying radiogenic heating over a basal heat flux. Each case
// runs the real program in heat-only mode on a narrow column and reads its snapshots; each prints
// one line "VALIDATE case | measured | expected | error | tolerance". TOLVENA_VALIDATE=1 halves
// the element height (and shortens the step to match) for the larger validation table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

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

}  // namespace
