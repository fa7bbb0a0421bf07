// Validation of Mohr-Coulomb localisation: a 40 x 10 km elasto-plastic layer with a weak seed at
// the middle of its base, pulled apart or pushed together by its sides over a free-slip base,
// grows shear bands from the seed. Their dip is the Coulomb angle 45 + phi/2 in extension and
// 45 - phi/2 in compression when the flow is associated (psi = phi), and lies between the Roscoe
// angle 45 + psi/2 and the Coulomb angle for psi = 0. The dip is measured from the last "aps.0"
// snapshot: in each element row the plastic-strain peak beside the seed (right half of the layer),
// refined by a parabola through the peak and its neighbours, and a least-squares line through
// those points in the deformed grid of "mesh.0". Each case runs two resolutions (1 km and 0.5 km
// elements) and prints one line "VALIDATE case | measured | expected | error | tolerance" for the
// finer one; TOLVENA_VALIDATE=1 runs the same models (they already hold the full check).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "physics/physics_support.hpp"

namespace {

using tolvena::physics::Curve;
using tolvena::physics::curve;
using tolvena::physics::fixed;
using tolvena::physics::num;
using tolvena::physics::pinned_statements;
using tolvena::physics::report_line;
using tolvena::physics::run_model;
using tolvena::physics::RunDir;
using tolvena::physics::sec_kyr;
using tolvena::testing::Overrides;
using tolvena::testing::Scratch;

constexpr double width = 40.0e3, height = 10.0e3;  // m
constexpr double v_side = 1.0e-10;                 // m/s at each side
// Boundary displacement per step over the distance a compression wave of the scaled masses
// crosses per step: small enough for the layer to stay close to equilibrium while it yields.
constexpr double wave_ratio = 2.0e-4;

struct Layer {
    int refine;            // 1: 40 x 10 elements of 1 km, 2: 80 x 20 of 0.5 km
    double sign;           // +1 extension, -1 compression
    double psi;            // dilation angle, degrees (the friction angle is 30)
    double g;              // gravity, m/s2
    int steps;             // mechanical steps
    double lame = 3.0e10;  // Lame constants lambda = mu, Pa
};

// The layer model: one plastic phase (code 6) of cohesion 20 MPa, softening to 4 MPa at a plastic
// strain of 0.2, friction 30 degrees, lambda = mu (Poisson's ratio 1/4); the seed is a block of
// elements (2 x 1 at 1 km) at the base centre starting at a plastic strain of 0.5. Cold, no heat
// effects, no remeshing, fixed step.
Overrides layer_model(const Layer& c) {
    const int nex = 40 * c.refine, nez = 10 * c.refine;
    const double dx = width / nex, dz = height / nez;
    const double dl = dx * dz / std::hypot(dx, dz);    // smallest triangle altitude
    const double dt = wave_ratio * dl * 0.5 / v_side;  // 0.5 = frac_el
    const double t_kyr = c.steps * dt / sec_kyr;
    const std::string nzn = std::to_string(nez + 1), nxn = std::to_string(nex + 1);
    const std::string psi = num(c.psi);
    std::string seed;
    const int ic = nex / 2;
    for (int r = 0; r < c.refine; ++r) {
        const std::string row = std::to_string(nez - r);
        if (!seed.empty()) seed += '\n';
        seed += std::to_string(ic - c.refine + 1) + " " + std::to_string(ic + c.refine) + " " + row + " " + row +
                " 1 4 0.5";
    }
    Overrides o = pinned_statements();
    for (auto& [k, v] : Overrides{
             {1, std::to_string(nex) + " " + std::to_string(nez)},
             {3, num(width) + " " + num(-height)},
             {12, "4"},
             {13, "1 1 " + nzn + " 10 " + num(-c.sign * v_side) + " 0. 0. 0. 0. 0. 0. 0. 0.\n" +     //
                      "3 1 " + nzn + " 10 " + num(c.sign * v_side) + " 0. 0. 0. 0. 0. 0. 0. 0.\n" +  //
                      "2 1 " + nxn + " 1 0. 0. 0. 0. 0. 0. 0. 0. 0.\n" +                             //
                      "4 1 " + nxn + " 40 0. 0. 0. 0. 0. 0. 0. 0. 0."},
             {15, num(c.g)},
             {20, "0."},
             {22, "1 0."},
             {27, "0 0."},
             {29, "1"},
             {30, "6 1.e24 2700. 0. 0. 3.05 1.25e-1 2.76e5 " + num(c.lame) + " " + num(c.lame) + " 2.e7 0. 30. 0. " +
                      psi + " 2.5 1000. 2000. 2100. 2050. 0.1"},
             {35, "1 " + std::to_string(nez) + " 1"},
             {36, std::to_string(c.refine)},
             {37, seed},
             {40, "3"},
             {41, "0. 30. " + psi + " 2.e7\n0.2 30. " + psi + " 4.e6\n1000. 30. " + psi + " 4.e6"},
             {47, "0 3 100 10."},
             {49, "0. 0."},
             {51, "1"},
             {52, num(dt) + " 5.e-1 5.e-1"},
             {62, num(t_kyr)},
             {63, "0."},
             {64, num(0.3 * t_kyr)},
             {67, "0."},
             // Pinned beyond the shared statements: no heat transport, a moving grid.
             {16, "0"},
             {21, "0. 10."},
             {23, "0. 1 1 1 1"},
             {44, "0 20.e3 -10.e3 0. 20.e3"},
             {60, "1 2"},
         })
        o[k] = v;
    return o;
}

// Runs the layer and returns the dip (degrees) of the band on the right of the seed, fitted over
// the upper three quarters of the rows (lower down the two conjugate bands merge over the seed).
// The dip of the band right of the seed, in degrees; with a file name, also its curve: the band's
// x in each row against the lines through its centre at the expected dips (dip2 0: one line).
double band_dip(const Layer& c, const std::string& file = "", const std::string& title = "", double dip1 = 0.0,
                double dip2 = 0.0) {
    const int nex = 40 * c.refine, nez = 10 * c.refine;
    Scratch s;
    EXPECT_TRUE(run_model(s, layer_model(c)));
    const RunDir r(s.dir);
    const long long n = r.snapshots();
    if (n == 0 || r.nex != nex || r.nez != nez) {
        ADD_FAILURE() << "no aps.0 or mesh.0 record";
        return 0.0;
    }
    const auto aps = r.element("aps.0", n);
    const auto mesh = r.node("mesh.0", n);
    auto a = [&](int j, int i) { return static_cast<double>(aps[r.el(j, i)]); };
    auto centre = [&](int j, int i, std::size_t k) {  // k = 0 x, 1 z; km
        double sum = 0.0;
        for (int dj = 0; dj < 2; ++dj)
            for (int di = 0; di < 2; ++di) sum += mesh[k * static_cast<std::size_t>(r.nodes()) + r.nd(j + dj, i + di)];
        return 0.25 * sum;
    };
    std::vector<double> xs, zs;
    for (int j = 1; j <= (3 * nez) / 4; ++j) {
        int ib = nex / 2 + 1;
        for (int i = ib; i <= nex; ++i)
            if (a(j, i) > a(j, ib)) ib = i;
        double x = centre(j, ib, 0);
        if (ib > 1 && ib < nex) {  // parabola through the peak and its two neighbours
            const double y0 = a(j, ib - 1), y1 = a(j, ib), y2 = a(j, ib + 1), den = y0 - 2.0 * y1 + y2;
            if (den < 0.0) x += 0.5 * (y0 - y2) / den * 0.5 * (centre(j, ib + 1, 0) - centre(j, ib - 1, 0));
        }
        xs.push_back(x);
        zs.push_back(centre(j, ib, 1));
    }
    double mx = 0.0, mz = 0.0;
    for (std::size_t k = 0; k < xs.size(); ++k) mx += xs[k], mz += zs[k];
    mx /= static_cast<double>(xs.size());
    mz /= static_cast<double>(xs.size());
    double sxz = 0.0, szz = 0.0;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        sxz += (xs[k] - mx) * (zs[k] - mz);
        szz += (zs[k] - mz) * (zs[k] - mz);
    }
    if (!file.empty()) {
        Curve cv{title, "depth (km)", "x of the band (km)"};
        cv.measured_label = "plastic-strain peak of each row";
        cv.expected_label = "dip " + fixed(dip1, 0) + " deg";
        if (dip2 > 0.0) cv.expected2_label = "dip " + fixed(dip2, 0) + " deg";
        const double sign = sxz < 0.0 ? -1.0 : 1.0;  // of dx/dz, as measured
        for (std::size_t k = 0; k < xs.size(); ++k) {
            cv.x.push_back(-zs[k]);
            cv.measured.push_back(xs[k]);
            auto line = [&](double dip) { return mx + sign * (zs[k] - mz) / std::tan(dip * std::numbers::pi / 180.0); };
            cv.expected.push_back(line(dip1));
            if (dip2 > 0.0) cv.expected2.push_back(line(dip2));
        }
        curve(file, cv);
    }
    return std::atan2(1.0, std::fabs(sxz / szz)) * 180.0 / std::numbers::pi;  // dx/dz -> dip
}

TEST(ValidatePlastic, ShearBandsDipAtTheCoulombAngleForAssociatedFlow) {
    // phi = psi = 30 degrees: 60 degrees in extension, 30 in compression, within 3 degrees at the
    // finer resolution (the coarse one is printed to show the convergence). Extension runs under
    // gravity, where the seed's lower cohesion starts the bands at the base before the top yields.
    // Compression runs without gravity: under gravity the whole weak top of the layer yields first
    // (its strength 2 c sqrt(N_phi) is reached long before the pressure-strengthened base yields)
    // and no band forms from the seed, while a weightless layer is loaded uniformly and the seed
    // alone localises.
    struct Case {
        const char* name;
        const char* file;
        double sign, g, expected;
        int steps_coarse, steps_fine;
    };
    const Case cases[] = {
        {"Mohr-Coulomb band dip, extension, psi = phi = 30 (deg)", "band_extension", 1.0, 10.0, 60.0, 5000, 8000},
        {"Mohr-Coulomb band dip, compression, psi = phi = 30 (deg)", "band_compression", -1.0, 0.0, 30.0, 3000, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double coarse = band_dip({1, c.sign, 30.0, c.g, c.steps_coarse});
        const double fine = band_dip({2, c.sign, 30.0, c.g, c.steps_fine}, c.file, c.name, c.expected);
        std::printf("  %s at 1 km elements: %.2f\n", c.name, coarse);
        report_line(c.name, fixed(fine, 2), fixed(c.expected, 2), fixed(std::fabs(fine - c.expected), 2), "3");
        EXPECT_NEAR(fine, c.expected, 3.0);
        EXPECT_NEAR(coarse, c.expected, 6.0);  // the coarse grid still tells extension from compression
    }
}

TEST(ValidatePlastic, NonDilatantBandLiesBetweenRoscoeAndCoulombAngles) {
    // psi = 0, phi = 30 in extension without gravity: between 45 (Roscoe) and 60 (Coulomb) degrees
    // at both resolutions (the bounds do not depend on the elastic moduli, only on the angles).
    // The Lame constants are ten times lower than in the associated cases, at the same Poisson's
    // ratio. When the run starts, the pulled sides move before the damped interior follows, so
    // the strain near the sides runs ahead of the mean; with lambda = mu = 3e10 Pa the layer
    // yields at a strain of about 4e-4 and that lead alone makes the bottom corners yield,
    // growing bands that at 0.5 km elements outgrow the seed's band (and cross the place where
    // it meets the surface). With a ten times larger yield strain the lead stays elastic and the
    // seed alone localises; halving the loading rate moves the measured dip by 0.2 degrees at
    // 1 km and 0.5 degrees at 0.5 km elements. Both runs move each side out by 283 m.
    struct Case {
        int refine, steps;
    };
    const Case cases[] = {{1, 4000}, {2, 8000}};
    const char* name = "Mohr-Coulomb band dip, extension, psi = 0, phi = 30 (deg)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refine == 1 ? "1 km elements" : "0.5 km elements");
        const double dip =
            c.refine == 1 ? band_dip({c.refine, 1.0, 0.0, 0.0, c.steps, 3.0e9})
                          : band_dip({c.refine, 1.0, 0.0, 0.0, c.steps, 3.0e9}, "band_nondilatant", name, 45.0, 60.0);
        if (c.refine == 1)
            std::printf("  %s at 1 km elements: %.2f\n", name, dip);
        else
            report_line(name, fixed(dip, 2), "45..60",
                        fixed(dip < 45.0 ? 45.0 - dip : (dip > 60.0 ? dip - 60.0 : 0.0), 2), "0");
        EXPECT_GE(dip, 45.0);
        EXPECT_LE(dip, 60.0);
    }
}

}  // namespace
