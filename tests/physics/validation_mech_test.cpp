// Mechanical cases with closed-form answers, each a small model run by the real program and
// measured from the files it writes: the lithostatic stress of a layered column, a laterally
// confined elastic column under a surface load, a Maxwell body in pure shear (build-up and
// relaxation), the relaxation of a cosine surface load on a viscous layer under gravity, and
// the steady creep of a power-law body under a constant load.
// Every case prints "VALIDATE case | measured | expected | error | tolerance"; with
// TOLVENA_VALIDATE=1 the cases run finer grids and longer times (tools/validate).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "physics/physics_support.hpp"

namespace tolvena::physics {
namespace {

using testing::Overrides;
using testing::Scratch;

// ---------------------------------------------------------------------------------------------
// 1. Lithostatic stress of a layered column.

// Three elastic layers of different densities on a bottom that pushes with the lithostatic
// pressure of the first column (ibot_support 2), roller sides; no thermal expansion and no
// compressibility, so the weight is the plain integral of rho g. The initial state is an exact
// equilibrium of the discrete forces: the stresses must stay lithostatic, to rounding.
TEST(ValidateMech, LayeredColumnIsLithostaticAndStaysSo) {
    const bool big = validate_mode();
    const int nex = 4, nez = big ? 24 : 12;
    const double width = 12.0e3, depth = 30.0e3, g = 10.0;
    struct Layer {
        double top, bottom, rho;  // depth range, m
    };
    const Layer layers[] = {{0.0, 7.5e3, 2700.0}, {7.5e3, 17.5e3, 2900.0}, {17.5e3, 30.0e3, 3300.0}};
    // Pressure at depth d: the integral of rho g from the surface.
    auto litho = [&](double d) {
        double p = 0.0;
        for (const Layer& l : layers) p += l.rho * g * std::clamp(d - l.top, 0.0, l.bottom - l.top);
        return p;
    };
    const double h = depth / nez;
    auto row_of = [&](double d) { return static_cast<int>(std::lround(d / h)); };

    Scratch s;
    // 1000 steps of 1e7 s (short, so that the damping of rounding-level motion stays on)
    Overrides o = box(nex, nez, width, depth, g, 1.0e7, 0.317, 0.1);
    o[29] = "3";
    o[30] = phase_line(1, 1.0e24, layers[0].rho, 3.0e10, 3.0e10) + "\n" +
            phase_line(1, 1.0e24, layers[1].rho, 3.0e10, 3.0e10) + "\n" +
            phase_line(1, 1.0e24, layers[2].rho, 3.0e10, 3.0e10);
    o[33] = "1";
    o[34] = "3";
    o[35] = "1 " + std::to_string(row_of(layers[0].bottom)) + " 1\n" + std::to_string(row_of(layers[0].bottom) + 1) +
            " " + std::to_string(row_of(layers[1].bottom)) + " 2\n" + std::to_string(row_of(layers[1].bottom) + 1) +
            " " + std::to_string(nez) + " 3";
    o[43] = "1.e19 1.e24 0 0.";
    o[12] = "2";
    o[13] = segment(1, 1, nez + 1, 10, 0.0) + "\n" + segment(3, 1, nez + 1, 10, 0.0);
    o[14] = "2 0. 3 0. 0.";
    ASSERT_TRUE(run_model(s, o));

    RunDir r(s.dir);
    const long long n = r.snapshots();
    ASSERT_GE(n, 3);
    const double p_bottom = litho(depth);

    // bottom reference pressure fixed by the initial stress
    const double pisos = std::stod(s.read("pisos.rs"));
    const double err_bottom = std::fabs(pisos - p_bottom) / p_bottom;
    report("litho_bottom_pressure_MPa", pisos / 1e6, p_bottom / 1e6, err_bottom, 1e-6);
    EXPECT_LT(err_bottom, 1e-6);  // double sums of a few terms; the file holds all digits

    // First snapshot (new start) and the last one after 1000 steps at rest. Mean stress and
    // the deviators in kbar, relative to the bottom pressure. The snapshot rounds to single
    // precision (6e-8); the equilibrium is exact, so the last snapshot differs by rounding only.
    struct When {
        const char* name;
        long long rec;
        double tol;
    };
    const When whens[] = {{"litho_start_deepest_MPa", 1, 1e-6}, {"litho_rest_deepest_MPa", n, 1e-5}};
    for (const When& w : whens) {
        SCOPED_TRACE(w.name);
        const auto pres = r.element("pres.0", w.rec);
        const auto sxx = r.element("sxx.0", w.rec);
        const auto szz = r.element("szz.0", w.rec);
        double worst = 0.0, worst_dev = 0.0, deepest = 0.0;
        for (int i = 1; i <= nex; ++i)
            for (int j = 1; j <= nez; ++j) {
                const double expected = -litho((j - 0.5) * h) / kbar;
                worst = std::max(worst, std::fabs(pres[r.el(j, i)] - expected));
                if (i == 1 && j == nez) deepest = -pres[r.el(j, i)] * kbar;
                worst_dev = std::max(worst_dev, std::fabs(static_cast<double>(sxx[r.el(j, i)])));
                worst_dev = std::max(worst_dev, std::fabs(static_cast<double>(szz[r.el(j, i)])));
            }
        const double pb = p_bottom / kbar;
        if (w.rec == n) {
            Curve cv{"Layered column at rest after 1000 steps (first element column)", "depth (km)", "pressure (MPa)"};
            cv.expected_label = "integral of rho g";
            for (int j = 1; j <= nez; ++j) {
                cv.x.push_back((j - 0.5) * h / 1000.0);
                cv.measured.push_back(-pres[r.el(j, 1)] * kbar / 1e6);
                cv.expected.push_back(litho((j - 0.5) * h) / 1e6);
            }
            curve("lithostatic_column", cv);
        }
        report(w.name, deepest / 1e6, litho((nez - 0.5) * h) / 1e6, worst / pb, w.tol);
        EXPECT_LT(worst / pb, w.tol);
        EXPECT_LT(worst_dev / pb, w.tol);
    }
    // nothing moved: every node within the float resolution of its km coordinate (2 mm at 30 km)
    const auto m1 = r.node("mesh.0", 1), mn = r.node("mesh.0", n);
    for (std::size_t k = 0; k < m1.size(); ++k) ASSERT_NEAR(mn[k], m1[k], 4e-6) << "node value " << k;
}

// ---------------------------------------------------------------------------------------------
// 2. Laterally confined elastic column under a normal load on its top edge.

// No gravity; sides held in x, bottom held in z, a uniform compressive stress q on the top
// edge (code 20 with iforce_bc 1). Uniaxial strain: szz = -q everywhere, sxx = syy =
// lambda/(lambda + 2 mu) szz, and the top settles by q H/(lambda + 2 mu).
TEST(ValidateMech, ConfinedElasticColumnUnderTopLoad) {
    const bool big = validate_mode();
    const int nex = big ? 8 : 4, nez = big ? 20 : 10;
    const double width = 4.0e3, depth = 10.0e3;
    const double lambda = 3.0e10, mu = 3.0e10, q = 1.0e7;
    const double m = lambda + 2.0 * mu;

    Scratch s;
    // 3000 steps of 1e6 s. The damping acts only on nodes faster than 1e-13 m/s, so the step
    // must be short enough for the last millimetres of the waves to move faster than that:
    // with 1e9 s steps szz still rings at 1e-3 of q after 3000 steps.
    Overrides o = box(nex, nez, width, depth, 0.0, 1.0e6, 0.095, 0.03);
    one_phase(o, nez, 1, 1.0e24, 3000.0, lambda, mu, 1.0e19, 1.0e24);
    o[11] = "1. 0.";
    o[12] = "4";
    o[13] = segment(1, 1, nez + 1, 10, 0.0) + "\n" + segment(3, 1, nez + 1, 10, 0.0) + "\n" +
            segment(2, 1, nex + 1, 1, 0.0) + "\n" + segment(4, 1, nex + 1, 20, -q);
    ASSERT_TRUE(run_model(s, o));

    RunDir r(s.dir);
    const long long n = r.snapshots();
    ASSERT_GE(n, 3);
    const auto pres = r.element("pres.0", n);
    const auto sxx = r.element("sxx.0", n);
    const auto szz = r.element("szz.0", n);
    double worst_ratio = 0.0, worst_szz = 0.0, mean_ratio = 0.0;
    for (int i = 1; i <= nex; ++i)
        for (int j = 1; j <= nez; ++j) {
            const double p = pres[r.el(j, i)];
            const double xx = sxx[r.el(j, i)] + p;  // kbar
            const double zz = szz[r.el(j, i)] + p;
            mean_ratio += xx / zz / static_cast<double>(r.elements());
            worst_ratio = std::max(worst_ratio, std::fabs(xx / zz - lambda / m));
            worst_szz = std::max(worst_szz, std::fabs(zz * kbar + q) / q);
        }
    report("confined_stress_ratio", mean_ratio, lambda / m, worst_ratio, 1e-4);
    EXPECT_LT(worst_ratio, 1e-4);  // the ratio is exact for a converged uniform state
    EXPECT_LT(worst_szz, 1e-4);

    // settlement of the top nodes against the first snapshot (km in the file)
    const auto m1 = r.node("mesh.0", 1), mn = r.node("mesh.0", n);
    const double expected = q * depth / m;
    double worst = 0.0, mean = 0.0;
    Curve cv{"Confined elastic column under a top load of 10 MPa", "x (km)", "settlement of the top (m)"};
    cv.expected_label = "q H / (lambda + 2 mu)";
    for (int i = 1; i <= nex + 1; ++i) {
        const std::size_t k = r.nodes() + r.nd(1, i);
        const double settle = -(static_cast<double>(mn[k]) - m1[k]) * 1000.0;
        mean += settle / (nex + 1);
        worst = std::max(worst, std::fabs(settle - expected) / expected);
        cv.x.push_back(m1[r.nd(1, i)]);
        cv.measured.push_back(settle);
        cv.expected.push_back(expected);
    }
    curve("confined_column", cv);
    report("confined_settlement_m", mean, expected, worst, 1e-3);
    // finite strain of 1e-4 moves the settlement by about that fraction
    EXPECT_LT(worst, 1e-3);
}

// ---------------------------------------------------------------------------------------------
// 3. Maxwell body in pure shear: build-up, then relaxation once the boundaries stop.

// All four sides kinematic (sides pulled apart, top lowered, bottom held), no gravity, the
// viscosity pinned by vmin = vmax: tau = (sxx - szz)/2 obeys dtau/dt = 2 G e_d - (G/eta) tau,
// e_d the deviatoric rate (exx - ezz)/2 that the boundaries impose. With a constant e_d = edot
// this is 2 eta edot (1 - exp(-t G/eta)); here the box widens and thins under fixed boundary
// speeds, so e_d = edot/(1 - (edot t)^2) grows by 0.6 % up to 250 kyr and the expected value is
// that integral. The run is then continued from its last save with all boundary speeds 0, and
// tau relaxes as tau0 exp(-t G/eta).
TEST(ValidateMech, MaxwellPureShearBuildsUpThenRelaxes) {
    const bool big = validate_mode();
    const int nex = big ? 8 : 4, nez = nex;
    const double width = 10.0e3, depth = 10.0e3;
    const double eta = 1.0e22, G = 1.0e10, edot = 1.0e-14;
    const double t_relax = eta / G;  // 31.7 kyr
    // 4000 steps per relaxation time (8000 in the larger setting): a wave crosses the box in
    // about nex/frac_el = 8 steps, so the start-up lag is a few tens of steps, 0.5 % of eta/G
    const double dt = t_relax / (big ? 8000.0 : 4000.0);
    const double t_end = 250.0 * sec_kyr;
    const double v = 0.5 * edot * width, v_top = -edot * depth;

    Scratch s;
    auto model = [&](double vx, double vz, double time_kyr, double save_kyr) {
        Overrides o = box(nex, nez, width, depth, 0.0, dt, time_kyr, t_relax / sec_kyr / 10.0);
        one_phase(o, nez, 3, eta, 3000.0, G, G, eta, eta);
        o[12] = "4";
        o[13] = segment(1, 1, nez + 1, 10, -vx) + "\n" + segment(3, 1, nez + 1, 10, vx) + "\n" +
                segment(2, 1, nex + 1, 1, 0.0) + "\n" + segment(4, 1, nex + 1, 1, vz);
        o[67] = num(save_kyr);
        return o;
    };
    // build-up to 250 kyr, one save shortly before the end
    ASSERT_TRUE(run_model(s, model(v, v_top, t_end / sec_kyr, t_end / sec_kyr - 2.0)));
    RunDir r(s.dir);
    const long long n1 = r.snapshots();
    ASSERT_GE(n1, 70);

    // expected build-up: exponential integrator over fine steps with the imposed rate
    auto e_d = [&](double t) { return 0.5 * (2.0 * v / (width + 2.0 * v * t) - v_top / (depth + v_top * t)); };
    auto tau_expected = [&](double t) {
        const int m = 20000;
        const double hstep = t / m, decay = std::exp(-hstep / t_relax);
        double tau = 0.0;
        for (int k = 0; k < m; ++k) tau = tau * decay + 2.0 * eta * e_d((k + 0.5) * hstep) * (1.0 - decay);
        return tau;
    };
    // element deviator (sxx - szz)/2 of snapshot rec, Pa; the worst element against `expected`
    auto tau_of = [&](long long rec, double expected, double& worst) {
        const auto sxx = r.element("sxx.0", rec), szz = r.element("szz.0", rec);
        double mean = 0.0;
        worst = 0.0;
        for (std::size_t k = 0; k < sxx.size(); ++k) {
            const double tau = 0.5 * (sxx[k] - szz[k]) * kbar;
            mean += tau / static_cast<double>(sxx.size());
            worst = std::max(worst, std::fabs(tau - expected) / std::fabs(expected));
        }
        return mean;
    };
    // a snapshot holds the state after the step that starts at its time
    double worst_build = 0.0;
    long long at_relax = 2;
    Curve cv{"Maxwell body in pure shear: build-up, then relaxation", "time (kyr)", "(sxx - szz) / 2 (MPa)"};
    cv.measured_label = "element mean";
    cv.expected_label = "Maxwell body under the imposed rate, then tau0 exp(-t G / eta)";
    for (long long rec = 2; rec <= n1; ++rec) {
        const double t = r.time(rec) + dt;
        if (std::fabs(t - t_relax) < std::fabs(r.time(at_relax) + dt - t_relax)) at_relax = rec;
        double worst = 0.0;
        const double expected = tau_expected(t);
        cv.x.push_back(t / sec_kyr);
        cv.measured.push_back(tau_of(rec, expected, worst) / 1e6);
        cv.expected.push_back(expected / 1e6);
        // the start-up lag weighs most on the small early stress: 0.7 % at 0.1 eta/G
        worst_build = std::max(worst_build, worst);
    }
    for (long long rec : {at_relax, n1}) {
        const double t = r.time(rec) + dt, expected = tau_expected(t);
        double worst = 0.0;
        const double measured = tau_of(rec, expected, worst);
        report(rec == n1 ? "maxwell_buildup_250kyr_MPa" : "maxwell_buildup_eta_over_G_MPa", measured / 1e6,
               expected / 1e6, worst, 0.01);
    }
    EXPECT_LT(worst_build, 0.01);

    // relaxation: continue from the save with every boundary speed 0
    const long long save = r.saves();
    ASSERT_GE(save, 1);
    const double t_save = r.saved_time(save).first;
    const auto stress_rs = r.saved("stress.rs", save, 16 * r.elements());
    double tau0 = 0.0;
    for (int i = 1; i <= nex; ++i)
        for (int j = 1; j <= nez; ++j)
            tau0 += 0.5 * (saved_stress(r, stress_rs, 1, j, i) - saved_stress(r, stress_rs, 2, j, i)) /
                    static_cast<double>(r.elements());
    ASSERT_GT(tau0, 1.9e8);
    ASSERT_TRUE(run_model(s, model(0.0, 0.0, (t_save + 3.0 * t_relax) / sec_kyr, 0.0)));
    const long long n2 = r.snapshots();
    ASSERT_GE(n2, n1 + 25);
    double worst_relax = 0.0, last_measured = 0.0, last_expected = 0.0;
    for (long long rec = n1 + 1; rec <= n2; ++rec) {
        // the continued run starts from the saved state at the saved time
        const double elapsed = r.time(rec) + dt - t_save;
        const double expected = tau0 * std::exp(-elapsed / t_relax);
        double worst = 0.0;
        last_measured = tau_of(rec, expected, worst);
        last_expected = expected;
        worst_relax = std::max(worst_relax, worst);
        cv.x.push_back((r.time(rec) + dt) / sec_kyr);
        cv.measured.push_back(last_measured / 1e6);
        cv.expected.push_back(expected / 1e6);
    }
    curve("maxwell_pure_shear", cv);
    report("maxwell_relaxed_3_eta_over_G_MPa", last_measured / 1e6, last_expected / 1e6, worst_relax, 0.01);
    EXPECT_LT(worst_relax, 0.01);
}

// ---------------------------------------------------------------------------------------------
// 4. Relaxation of a cosine surface load on a viscous layer under gravity.

// A layer of thickness H over a no-slip base, free-slip sides, free top, loaded at t = 0 by a
// pressure q cos(pi s) over its width W (half a wavelength, lambda = 2 W). The surface sinks
// towards the hydrostatic shape -q cos(pi s)/(rho g) with the time constant
// (4 pi eta/(rho g lambda)) F, F = (cosh^2 kH + (kH)^2)/(sinh kH cosh kH - kH), k = 2 pi/lambda,
// lengthened by eta/G for the elastic part of the Maxwell body. The amplitude is the projection
// of the top-node heights on cos(pi s); the time constant is fitted to the decay of its
// snapshot-to-snapshot changes, which leaves the instantaneous elastic response out.
TEST(ValidateMech, CosineLoadRelaxesOnViscousLayer) {
    const bool big = validate_mode();
    const int nex = big ? 20 : 10, nez = 2 * nex;
    const double width = 50.0e3, depth = 100.0e3, wavelength = 2.0 * width;
    const double eta = 1.0e21, rho = 3300.0, g = 10.0, lame_l = 1.0e11, G = 3.0e10;
    const double q = rho * g * 300.0;  // a final deflection of 300 m
    const double k = 2.0 * std::numbers::pi / wavelength, kh = k * depth;
    const double F = (std::cosh(kh) * std::cosh(kh) + kh * kh) / (std::sinh(kh) * std::cosh(kh) - kh);
    const double tau_visc = 4.0 * std::numbers::pi * eta / (rho * g * wavelength) * F;  // 120.7 kyr
    const double tau = tau_visc + eta / G;
    // 4000 steps per time constant: 100 crossings of the grid by the waves of the dynamic
    // relaxation (nez/frac_el steps each); twice as many on the finer grid. Halving the step
    // moves the fitted time constant by 0.07 %: what is left is the spatial resolution, 1.4 %
    // with 10 x 20 elements and 0.2 % with 20 x 40.
    const double dt = tau / (big ? 8000.0 : 4000.0);
    const double t_end = 6.0 * tau;

    Scratch s;
    Overrides o = box(nex, nez, width, depth, g, dt, t_end / sec_kyr, tau / sec_kyr / 10.0);
    one_phase(o, nez, 3, eta, rho, lame_l, G, eta, eta);
    o[11] = "1. 0.";
    o[12] = "5";
    o[13] = segment(1, 1, nez + 1, 10, 0.0) + "\n" + segment(3, 1, nez + 1, 10, 0.0) + "\n" +
            segment(2, 1, nex + 1, 10, 0.0) + "\n" + segment(2, 1, nex + 1, 1, 0.0) + "\n" +
            segment(4, 1, nex + 1, 20, 0.0, 0.0, 0.0, -q, 0.5);
    ASSERT_TRUE(run_model(s, o));

    RunDir r(s.dir);
    const long long n = r.snapshots();
    ASSERT_GE(n, 50);
    // amplitude of cos(pi s) in the top-node heights (m), trapezoidal projection
    const auto m1 = r.node("mesh.0", 1);
    auto amplitude = [&](long long rec) {
        const auto m = r.node("mesh.0", rec);
        double num_sum = 0.0, den = 0.0;
        for (int i = 1; i <= nex + 1; ++i) {
            const std::size_t kx = r.nd(1, i), kz = r.nodes() + r.nd(1, i);
            const double sx = (m1[kx] - m1[r.nd(1, 1)]) / (width / 1000.0);
            const double wgt = (i == 1 || i == nex + 1) ? 0.5 : 1.0;
            const double c = std::cos(std::numbers::pi * sx);
            num_sum += wgt * (static_cast<double>(m[kz]) - m1[kz]) * 1000.0 * c;
            den += wgt * c * c;
        }
        return num_sum / den;
    };
    std::vector<double> t, a;
    for (long long rec = 1; rec <= n; ++rec) {
        t.push_back(r.time(rec) + (rec > 1 ? dt : 0.0));
        a.push_back(amplitude(rec));
    }
    // least-squares slope of ln|A(n+1) - A(n)| against the mid time, for 0.5 tau .. 4 tau
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int m = 0;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        const double tm = 0.5 * (t[i] + t[i + 1]);
        if (tm < 0.5 * tau || tm > 4.0 * tau) continue;
        const double y = std::log(std::fabs((a[i + 1] - a[i]) / (t[i + 1] - t[i])));
        sx += tm;
        sy += y;
        sxx += tm * tm;
        sxy += tm * y;
        ++m;
    }
    ASSERT_GE(m, 20);
    const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
    const double tau_measured = -1.0 / slope;
    const double tau_tol = 0.02;
    const double err_tau = std::fabs(tau_measured - tau) / tau;
    report("cosine_load_time_constant_kyr", tau_measured / sec_kyr, tau / sec_kyr, err_tau, tau_tol);
    EXPECT_LT(err_tau, tau_tol);

    // final deflection after 6 time constants, the remaining exp(-6) = 0.25 % added from the fit
    const double r_last = std::exp(-(t.back() - t[t.size() - 2]) / tau_measured);
    const double a_end = a.back() + (a.back() - a[a.size() - 2]) * r_last / (1.0 - r_last);
    const double a_inf = -q / (rho * g);
    const double err_a = std::fabs(a_end - a_inf) / std::fabs(a_inf);
    report("cosine_load_final_deflection_m", a_end, a_inf, err_a, 0.01);
    Curve cv{"Cosine load relaxing on a viscous layer", "time (kyr)", "amplitude of the top deflection (m)"};
    cv.expected_label = "a_inf (1 - exp(-t / tau)), tau with eta/G";
    for (std::size_t e = 0; e < t.size(); ++e) {
        cv.x.push_back(t[e] / sec_kyr);
        cv.measured.push_back(a[e]);
        cv.expected.push_back(a_inf * (1.0 - std::exp(-t[e] / tau)));
    }
    curve("cosine_load", cv);
    EXPECT_LT(err_a, 0.01);
}

// ---------------------------------------------------------------------------------------------
// 5. Power-law creep under a constant load at a fixed temperature.

// No gravity; left side held in x, bottom in z, right side free, a compressive stress s on
// the top edge: sxx = 0 and szz = -s whatever the rheology, so the differential stress is s.
// The viscosity of a code-3 phase is eta = 0.25 e^(1/n - 1) (0.75 A)^(-1/n) exp(E/(n R T)),
// A in MPa^-n/s, with e the in-plane strain-rate invariant 0.5 sqrt((exx - ezz)^2 + 4 exz^2);
// at the steady state the deviator is 2 eta e, which makes
//     e = 0.75 A (s1 - s3)^n exp(-E / (R T)),  s1 - s3 in MPa, T in kelvin.
// The body flows at constant volume, so e = -d ln H/dt, H the height of the box, measured from
// the top-node heights of the snapshots. Two stresses give n, two temperatures give E.
TEST(ValidateMech, PowerLawCreepUnderConstantLoad) {
    const bool big = validate_mode();
    const int nex = 4, nez = nex;
    const double width = 10.0e3, depth = 10.0e3, G = 3.0e10, lame_l = 3.0e10;
    const double R = 8.31447982788086;  // the program's gas constant
    struct Case {
        const char* name;
        double n, A, E;  // exponent, MPa^-n/s, J/mol
        double temp;     // deg C
        double stress;   // s1 - s3, Pa
    };
    // the creep law of the ridge example (n 3, A 1e-3, E 250 kJ/mol) at two stresses and
    // two temperatures
    const Case cases[] = {
        {"600 C, 10 MPa", 3.0, 1.0e-3, 2.5e5, 600.0, 10.0e6},
        {"600 C, 20 MPa", 3.0, 1.0e-3, 2.5e5, 600.0, 20.0e6},
        {"550 C, 10 MPa", 3.0, 1.0e-3, 2.5e5, 550.0, 10.0e6},
    };
    auto law = [&](const Case& c) {
        return 0.75 * c.A * std::pow(c.stress / 1e6, c.n) * std::exp(-c.E / (R * (c.temp + 273.0)));
    };
    std::vector<double> measured_rates;
    // The strain of each case in units of its closed-form rate times eta/G, against time in
    // units of eta/G: every case falls on one line of slope 1 once the load is established.
    Curve cv{"Power-law creep under a constant load: the three cases", "time t G / eta",
             "strain -ln(H / H1) / (e_law eta / G)"};
    cv.measured_label = "measured, all three cases";
    cv.expected_label = "slope 1 (e = 0.75 A (s1 - s3)^n exp(-E / RT)) through the mean of the fitted half";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double rate = law(c);
        const double eta = 0.5 * c.stress / (2.0 * rate);  // the steady viscosity
        // The masses are scaled to a step of a hundredth of eta/G (dt_fix), and the program
        // takes a sixth of it: its Maxwell step limit, frac_maxw vmin / G with frac_maxw 0.1 and
        // vmin (the viscosity of the first refreshes, while the elastic loading wave passes) a
        // sixtieth of eta. The creep rate depends on that choice: with the masses scaled to the
        // step taken (dt_fix at the limit) the strain rate rings by a few per cent from snapshot
        // to snapshot, the ringing enters the strain-rate invariant that sets the viscosity, and
        // the rate comes out 9 % high; with a step of a hundredth of eta/G taken as it is, 6 %
        // low. The larger setting halves the step taken; the state is uniform, so a finer grid
        // would add nothing.
        const double vmin = eta / (big ? 120.0 : 60.0);
        const double dt = eta / G / 100.0;
        const double t_end = 30.0 * eta / G;
        Scratch s;
        Overrides o = box(nex, nez, width, depth, 0.0, dt, t_end / sec_kyr, t_end / sec_kyr / 30.0);
        one_phase(o, nez, 3, 1.0e24, 3000.0, lame_l, G, vmin, 1.0e26);
        o[30] = creep_phase_line(3, c.n, c.A, c.E, 3000.0, lame_l, G);
        // uniform temperature: surface, base of the lithosphere and mantle all at T, held fixed
        o[19] = num(c.temp);
        o[20] = num(c.temp);
        o[27] = "1 " + num(c.temp);
        o[11] = "1. 0.";
        o[12] = std::to_string(3);
        o[13] = segment(1, 1, nez + 1, 10, 0.0) + "\n" + segment(2, 1, nex + 1, 1, 0.0) + "\n" +
                segment(4, 1, nex + 1, 20, -c.stress);
        ASSERT_TRUE(run_model(s, o));

        RunDir r(s.dir);
        const long long n = r.snapshots();
        ASSERT_GE(n, 25);
        // height of the box from the mean top-node height (km in the file; the bottom is held)
        auto height = [&](long long rec) {
            const auto m = r.node("mesh.0", rec);
            double h = 0.0;
            for (int i = 1; i <= nex + 1; ++i) h -= (m[r.nodes() + r.nd(nez + 1, i)] - m[r.nodes() + r.nd(1, i)]);
            return 1000.0 * h / (nex + 1);
        };
        // least-squares slope of ln H over the second half of the run, after the start-up
        // (the elastic loading and the refreshes of the viscosity towards its steady value)
        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        int k = 0;
        for (long long rec = n / 2; rec <= n; ++rec) {
            const double t = r.time(rec), y = std::log(height(rec));
            sx += t;
            sy += y;
            sxx += t * t;
            sxy += t * y;
            ++k;
        }
        const double measured = -(k * sxy - sx * sy) / (k * sxx - sx * sx);
        const double err = std::fabs(measured - rate) / rate;
        measured_rates.push_back(measured);
        const double scale = rate * eta / G, h1 = height(1);
        for (long long rec = 2; rec <= n; ++rec) {
            const double x = r.time(rec) * G / eta;
            cv.x.push_back(x);
            cv.measured.push_back(-std::log(height(rec) / h1) / scale);
            cv.expected.push_back(x - sx / k * G / eta + (std::log(h1) - sy / k) / scale);
        }
        report(std::string("creep_rate_") + c.name, measured, rate, err, 0.01);
        EXPECT_LT(err, 0.01);
        // the load sets the stress: (sxx - szz)/2 = s/2 in every element
        const auto dev_xx = r.element("sxx.0", n), dev_zz = r.element("szz.0", n);
        for (std::size_t e = 0; e < dev_xx.size(); ++e)
            EXPECT_NEAR(0.5 * (dev_xx[e] - dev_zz[e]) * kbar, 0.5 * c.stress, 1e-3 * c.stress) << "element " << e;
    }
    // in time order, the three cases interleaved
    std::vector<std::size_t> order(cv.x.size());
    for (std::size_t q = 0; q < order.size(); ++q) order[q] = q;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cv.x[a] < cv.x[b]; });
    Curve sorted = cv;
    for (std::size_t q = 0; q < order.size(); ++q) {
        sorted.x[q] = cv.x[order[q]];
        sorted.measured[q] = cv.measured[order[q]];
        sorted.expected[q] = cv.expected[order[q]];
    }
    curve("power_law_creep", sorted);
    // the exponent from the two stresses and the activation energy from the two temperatures
    const double n_measured = std::log(measured_rates[1] / measured_rates[0]) / std::log(2.0);
    report("creep_exponent_n", n_measured, cases[0].n, std::fabs(n_measured - cases[0].n) / cases[0].n, 0.01);
    EXPECT_NEAR(n_measured, cases[0].n, 0.01 * cases[0].n);
    const double inv_t = 1.0 / (cases[2].temp + 273.0) - 1.0 / (cases[0].temp + 273.0);
    const double e_measured = R * std::log(measured_rates[0] / measured_rates[2]) / inv_t;
    report("creep_activation_energy_kJ_per_mol", e_measured / 1e3, cases[0].E / 1e3,
           std::fabs(e_measured - cases[0].E) / cases[0].E, 0.01);
    EXPECT_NEAR(e_measured, cases[0].E, 0.01 * cases[0].E);
}

}  // namespace
}  // namespace tolvena::physics
