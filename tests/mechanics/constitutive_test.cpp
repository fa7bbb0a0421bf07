// The constitutive laws of one triangle (elastic, Maxwell, plastic) and the softening of an
// element's strength, checked against closed-form results computed independently here.
#include "mechanics/constitutive.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "driver/state.hpp"
#include "support/scratch.hpp"

namespace tolvena {
namespace {

constexpr double lam = 3.0e10;  // first Lame parameter, Pa
constexpr double G = 2.5e10;    // shear modulus, Pa
constexpr double K = lam + 2.0 * G / 3.0;

// Moves a death test's child into the scratch directory, where it writes its log.
void in_dir(const testing::Scratch& dir) {
    if (chdir(dir.dir.c_str()) != 0) std::abort();
}

// Relative closeness allowing for the single-precision 4/3 and 2/3.
void expect_rel(double got, double want, double rel, const char* what) {
    EXPECT_NEAR(got, want, rel * std::max(1.0, std::abs(want))) << what;
}

TEST(Elastic, IncrementsFollowPlaneStrainHooke) {
    struct Case {
        const char* name;
        double de11, de22, de12;
    };
    const Case cases[] = {
        {"equal strain", 1.0e-5, 1.0e-5, 0.0},
        {"uniaxial x", 2.0e-5, 0.0, 0.0},
        {"pure shear", 0.0, 0.0, 3.0e-6},
        {"mixed", -1.0e-5, 4.0e-6, 2.0e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double s0[4] = {-1.0e7, -2.0e7, 3.0e6, -1.5e7};  // s11, s22, s33, s12
        double s11 = s0[0], s22 = s0[1], s33 = s0[2], s12 = s0[3];
        elastic(K, G, s11, s22, s33, s12, c.de11, c.de22, c.de12);
        const double tr = c.de11 + c.de22;
        // tolerance: the single-precision constants, relative to the size of the terms
        const double tol = 1e-7 * (lam + 2.0 * G) * std::max({std::abs(c.de11), std::abs(c.de22), std::abs(c.de12)});
        EXPECT_NEAR(s11 - s0[0], lam * tr + 2.0 * G * c.de11, tol);
        EXPECT_NEAR(s22 - s0[1], lam * tr + 2.0 * G * c.de22, tol);
        EXPECT_NEAR(s33 - s0[2], lam * tr, tol);
        EXPECT_NEAR(s12 - s0[3], 2.0 * G * c.de12, tol);
    }
}

TEST(Maxwell, NearElasticAtHighViscosityAndMeanFromAreaChange) {
    reset_state();
    double mx_tr = 0.0, mx_dv = 0.0;
    // 1e25 Pa s, one year: a = dt G / (2 visc) ~ 4e-8
    const double dt = 3.1558e7;
    double s11 = 0.0, s22 = 0.0, s33 = 0.0, s12 = 0.0;
    const double de12 = 1.0e-6, de11 = 2.0e-6, de22 = -2.0e-6, dv = 1.0e-6;
    maxwell(K, G, 1.0e25, s11, s22, s33, s12, de11, de22, 0.0, de12, dv, dt, 2, mx_tr, mx_dv);
    expect_rel(s12, 2.0 * G * de12, 1e-6, "shear is elastic");
    expect_rel(s11 - s22, 2.0 * G * (de11 - de22), 1e-6, "deviator is elastic");
    // the mean stress follows dv, not the trace (here 0) of the strain increment
    expect_rel(0.5 * (s11 + s22), K * dv, 1e-12, "mean");
    expect_rel(s33, 0.5 * (s11 + s22), 1e-12, "mode 2: s33 is the in-plane mean");
    EXPECT_EQ(mx_tr, 0.0);
    EXPECT_EQ(mx_dv, dv);
}

TEST(Maxwell, ModulusScaledBelowFloorGivesViscosityFreeRelaxation) {
    // with no strain the shear stress relaxes by (1 - a)/(1 + a), a = dt G / (2e19),
    // whatever the viscosity below 1e19 Pa s
    const double dt = 1.0e8;
    const double a = dt * G / (2.0 * 1.0e19);
    for (double visc : {1.0e17, 1.0e18, 5.0e18}) {
        SCOPED_TRACE(visc);
        double mx_tr = 0.0, mx_dv = 0.0;
        double s11 = 1.0e6, s22 = -1.0e6, s33 = 0.0, s12 = 1.0e6;
        maxwell(K, G, visc, s11, s22, s33, s12, 0.0, 0.0, 0.0, 0.0, 0.0, dt, 2, mx_tr, mx_dv);
        expect_rel(s12, 1.0e6 * (1.0 - a) / (1.0 + a), 1e-7, "s12");
        expect_rel(s11, 1.0e6 * (1.0 - a) / (1.0 + a), 1e-7, "s11");
    }
}

TEST(Maxwell, ThreeDimensionalModeRelaxesTheOutOfPlaneDeviator) {
    double mx_tr = 0.0, mx_dv = 0.0;
    const double visc = 1.0e21, dt = 1.0e10;
    const double a = dt * G / (2.0 * visc);
    double s11 = -3.0e6, s22 = -3.0e6, s33 = 3.0e6, s12 = 0.0;  // mean -1e6
    maxwell(K, G, visc, s11, s22, s33, s12, 0.0, 0.0, 0.0, 0.0, 0.0, dt, 3, mx_tr, mx_dv);
    const double r = (1.0 - a) / (1.0 + a);
    expect_rel(s33, -1.0e6 + 4.0e6 * r, 1e-7, "s33");
    expect_rel(s11, -1.0e6 - 2.0e6 * r, 1e-7, "s11");
    expect_rel((s11 + s22 + s33) / 3.0, -1.0e6, 1e-7, "mean kept");
}

TEST(Maxwell, StepAtTheLimitPassesAndBeyondStops) {
    reset_state();
    process.sec_year = 3.1558e7;
    // a = 1e10 * 1e10 / (2 * 1e20) = 0.5 exactly
    double mx_tr = 0.0, mx_dv = 0.0;
    double s11 = 0.0, s22 = 0.0, s33 = 0.0, s12 = 2.0e6;
    maxwell(K, 1.0e10, 1.0e20, s11, s22, s33, s12, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0e10, 2, mx_tr, mx_dv);
    EXPECT_DOUBLE_EQ(s12, 2.0e6 * 0.5 / 1.5);

    testing::Scratch dir;
    const auto too_long = [&] {
        in_dir(dir);
        maxwell(K, 3.0e10, 1.0e19, s11, s22, s33, s12, 0.0, 0.0, 0.0, 0.0, 0.0, 4.0e8, 2, mx_tr, mx_dv);
    };
    EXPECT_EXIT(too_long(), ::testing::ExitedWithCode(22), "STOP 22");
    const std::string log = dir.read("sys.msg");
    const std::string line = "Maxwell: time step! visc= 0.1E+20 m0=0.3E+11 m=0.3E+11";
    const std::string expect = "Loops: 0 Time[Ma]: 0\n" + line + std::string(200 - line.size(), ' ') + "\n";
    EXPECT_EQ(log, expect);
}

// In-plane principal stresses and the Mohr-Coulomb function of a stress state, formed here
// from the textbook formulas, independently of the law's own arithmetic.
double yield_f(double s11, double s22, double s33, double s12, int ndim, double coh, double phi) {
    const double c = 0.5 * (s11 + s22);
    const double r = std::sqrt(0.25 * (s11 - s22) * (s11 - s22) + s12 * s12);
    double p[3] = {c - r, c + r, s33};
    double smin = p[0], smax = p[1];
    if (ndim == 3) {
        std::sort(p, p + 3);
        smin = p[0];
        smax = p[2];
    }
    const double sphi = std::sin(phi * std::numbers::pi / 180.0);
    const double nphi = (1.0 + sphi) / (1.0 - sphi);
    return smin - nphi * smax + 2.0 * coh * std::sqrt(nphi);
}

TEST(Plastic, YieldingStateIsReturnedOntoTheYieldSurface) {
    struct Case {
        const char* name;
        int ndim;
        double s11, s22, s33, s12;
        double phi, psi;
        int place;  // where s33 stands among the principal stresses: 1 between, 2 below, 3 above
    };
    const Case cases[] = {
        {"mode 2, s33 intermediate", 2, -1.0e8, -2.0e7, -5.0e7, 1.0e7, 30.0, 0.0, 1},
        {"mode 2, dilatant", 2, -1.0e8, -2.0e7, -5.0e7, 1.0e7, 30.0, 10.0, 1},
        // mode 2 keeps s33 out of the ordering, and psi = 0 leaves it unchanged
        {"mode 2, s33 outside the in-plane pair", 2, -1.0e8, -2.0e7, -3.0e8, 1.0e7, 30.0, 0.0, 2},
        {"mode 3, s33 smallest (case 2)", 3, -6.0e7, -2.0e7, -2.0e8, 5.0e6, 30.0, 0.0, 2},
        {"mode 3, s33 largest (case 3)", 3, -2.0e8, -1.2e8, -1.0e7, 1.0e7, 30.0, 5.0, 3},
        {"mode 3, s33 intermediate (case 1)", 3, -1.0e8, -2.0e7, -5.0e7, 1.0e7, 25.0, 0.0, 1},
    };
    const double coh = 1.0e7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(yield_f(c.s11, c.s22, c.s33, c.s12, c.ndim, coh, c.phi), 0.0) << "fixture yields";
        double s11 = c.s11, s22 = c.s22, s33 = c.s33, s12 = c.s12, dep = -1.0;
        plastic(K, G, coh, c.phi, c.psi, dep, 0.0, s11, s22, s33, s12, 0.0, 0.0, 0.0, 0.0, 1.0e9, c.ndim);
        EXPECT_NEAR(yield_f(s11, s22, s33, s12, c.ndim, coh, c.phi), 0.0, 1.0e-6 * 1.0e8);
        EXPECT_GT(dep, 0.0);
        // the out-of-plane stress keeps its place
        const double c0 = 0.5 * (s11 + s22);
        const double r0 = std::sqrt(0.25 * (s11 - s22) * (s11 - s22) + s12 * s12);
        if (c.place == 1) {
            EXPECT_GE(s33, c0 - r0);
            EXPECT_LE(s33, c0 + r0);
        }
        if (c.place == 2) {
            EXPECT_LT(s33, c0 - r0);
        }
        if (c.place == 3) {
            EXPECT_GT(s33, c0 + r0);
        }
        if (c.ndim == 2 && c.psi == 0.0) {
            EXPECT_EQ(s33, c.s33);
        }
        // the principal directions of the trial are kept
        EXPECT_NEAR(2.0 * s12 * (c.s11 - c.s22), 2.0 * c.s12 * (s11 - s22), 1.0e-9 * 1.0e16);
    }
}

TEST(Plastic, HardeningLeavesTheStateOutsideTheUnsoftenedSurface) {
    // with a positive softening modulus the return stops short: f stays negative, dep smaller
    const double coh = 1.0e7;
    double a11 = -1.0e8, a22 = -2.0e7, a33 = -5.0e7, a12 = 1.0e7, dep0 = 0.0;
    double b11 = a11, b22 = a22, b33 = a33, b12 = a12, dep1 = 0.0;
    plastic(K, G, coh, 30.0, 0.0, dep0, 0.0, a11, a22, a33, a12, 0, 0, 0, 0, 1.0e9, 2);
    plastic(K, G, coh, 30.0, 0.0, dep1, 1.0e11, b11, b22, b33, b12, 0, 0, 0, 0, 1.0e9, 2);
    EXPECT_LT(dep1, dep0);
    EXPECT_LT(yield_f(b11, b22, b33, b12, 2, coh, 30.0), -1.0e5);
}

TEST(Plastic, SofteningReturnIntoTensionFailsInTension) {
    // strong softening makes the return overshoot: the new smallest stress reaches T
    const double coh = 1.0e7;
    const double T = coh / std::tan(30.0 * 0.017453293005625408);
    double s11 = 1.0e7, s22 = 3.0e7, s33 = 2.0e7, s12 = 0.0, dep = 0.0;
    plastic(K, G, coh, 30.0, 0.0, dep, -1.6e11, s11, s22, s33, s12, 0, 0, 0, 0, 1.0e9, 2);
    EXPECT_DOUBLE_EQ(s11, T);
    EXPECT_DOUBLE_EQ(s22, T);
    EXPECT_DOUBLE_EQ(s33, T);
    EXPECT_EQ(s12, 0.0);
    EXPECT_GT(dep, 0.0) << "the plastic strain of the return is kept";
}

TEST(Plastic, ZeroFrictionIsATrescaLimitAtTheCutoff) {
    // phi = 0: T = tens_max, and the return brings the principal difference to 2 coh
    const double coh = 5.0e6, tens_max = 1.0e6;
    double s11 = 0.0, s22 = 0.0, s33 = 0.0, s12 = 0.0, dep = 0.0;
    // a pure-shear increment large enough to yield
    plastic(K, G, coh, 0.0, 0.0, dep, 0.0, s11, s22, s33, s12, 0.0, 0.0, 0.0, 2.0e-4, tens_max, 2);
    EXPECT_NEAR(std::sqrt(0.25 * (s11 - s22) * (s11 - s22) + s12 * s12), coh, 1.0e-6 * coh);
    EXPECT_GT(dep, 0.0);

    // a uniform tension just below tens_max does not fail in tension
    double t11 = 0.9e6, t22 = 0.9e6, t33 = 0.9e6, t12 = 0.0;
    plastic(K, G, coh, 0.0, 0.0, dep, 0.0, t11, t22, t33, t12, 0.0, 0.0, 0.0, 0.0, tens_max, 2);
    EXPECT_EQ(t11, 0.9e6);
    EXPECT_EQ(dep, 0.0);
}

TEST(Plastic, TensionAndCutoffCases) {
    struct Case {
        const char* name;
        int ndim;
        double s11, s22, s33, s12;
        double e11, e22, e33, e12;  // expected result
        bool tensile;
    };
    // phi = 30, coh = 1e8, tens_max = 1e6: T = 1e6
    const double T = 1.0e6;
    const Case cases[] = {
        {"uniform tension beyond T, mode 2", 2, 2e6, 2e6, 2e6, 0.0, T, T, T, 0.0, true},
        {"uniform tension beyond T, mode 3", 3, 2e6, 2e6, 2e6, 0.0, T, T, T, 0.0, true},
        {"in-plane tension beyond T, s33 compressive, mode 2", 2, 3e6, 2e6, -5e6, 1e5, T, T, T, 0.0, true},
        {"inside the surface, s_max above T: unchanged", 2, 2e6, 0.0, 0.0, 0.0, 2e6, 0.0, 0.0, 0.0, false},
        {"inside the surface, s_mid above T (mode 3): unchanged", 3, 2e6, 0.0, 3e6, 1e5, 2e6, 0.0, 3e6, 1e5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double s11 = c.s11, s22 = c.s22, s33 = c.s33, s12 = c.s12, dep = -1.0;
        plastic(K, G, 1.0e8, 30.0, 0.0, dep, 0.0, s11, s22, s33, s12, 0.0, 0.0, 0.0, 0.0, T, c.ndim);
        EXPECT_EQ(s11, c.e11);
        EXPECT_EQ(s22, c.e22);
        EXPECT_EQ(s33, c.e33);
        EXPECT_EQ(s12, c.e12);
        EXPECT_EQ(dep, 0.0);
    }
}

TEST(Plastic, TensionLimitFromCohesionAndFriction) {
    // T = coh / tan(phi) when below tens_max: a uniform tension just above it fails
    const double coh = 1.0e6;
    const double T = coh / std::tan(45.0 * 0.017453293005625408);
    double s11 = 1.01 * T, s22 = s11, s33 = s11, s12 = 0.0, dep = 0.0;
    plastic(K, G, coh, 45.0, 0.0, dep, 0.0, s11, s22, s33, s12, 0, 0, 0, 0, 1.0e9, 2);
    EXPECT_DOUBLE_EQ(s11, T);
    EXPECT_DOUBLE_EQ(s33, T);
}

// One element of phase 1 with the softening table
//   aps 0, 0.5, 1 : phi 30, 20, 10 ; psi 5, 2, 0 ; coh 2e7, 1e7, 4e6.
void soft_table() {
    reset_state();
    process.sec_year = 3.1558e7;
    rheol.main_phase = 1;
    rheol.nsegments = 3;
    const double a[3] = {0.0, 0.5, 1.0}, f[3] = {30.0, 20.0, 10.0}, p[3] = {5.0, 2.0, 0.0},
                 c[3] = {2.0e7, 1.0e7, 4.0e6};
    for (int n = 1; n <= 3; ++n) {
        rheol.sf_aps(n) = a[n - 1];
        rheol.sf_phi(n) = f[n - 1];
        rheol.sf_psi(n) = p[n - 1];
        rheol.sf_coh(n) = c[n - 1];
    }
    geom_arrays.phasez(2, 3) = 1.0;
}

TEST(PrePlast, SofteningTableValues) {
    struct Case {
        const char* name;
        double aps;
        double phi, psi, coh, hardn;
    };
    const Case cases[] = {
        {"first point", 0.0, 30.0, 5.0, 2.0e7, -2.0e7},
        {"inside the first segment", 0.25, 25.0, 3.5, 1.5e7, -2.0e7},
        {"inner point takes the later segment", 0.5, 20.0, 2.0, 1.0e7, -1.2e7},
        {"last point", 1.0, 10.0, 0.0, 4.0e6, -1.2e7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        soft_table();
        rheol_arrays.aps(2, 3) = c.aps;
        double coh = 0, phi = 0, psi = 0, hardn = 0;
        int seed = 13;
        pre_plast(3, 2, coh, phi, psi, seed, hardn);
        EXPECT_DOUBLE_EQ(phi, c.phi);
        EXPECT_DOUBLE_EQ(psi, c.psi);
        EXPECT_DOUBLE_EQ(coh, c.coh);
        EXPECT_DOUBLE_EQ(hardn, c.hardn);
        EXPECT_EQ(seed, 13) << "no perturbation, seed untouched";
    }
}

TEST(PrePlast, PerturbationReplacesFrictionAndCohesion) {
    soft_table();
    rheol_arrays.aps(2, 3) = 0.25;
    rheol.phi_ph(1) = 28.0;
    rheol.phi_rnd(1) = 4.0;
    rheol.coh_ph(1) = 3.0e7;
    rheol.coh_rnd(1) = 1.0e6;
    double coh = 0, phi = 0, psi = 0, hardn = 0;
    int seed = 13;
    pre_plast(3, 2, coh, phi, psi, seed, hardn);
    // 7141*13 + 54773 = 147606; 7141*147606 + 54773 mod 259200 = 202019
    const double u1 = static_cast<double>(147606.0f / 259200.0f);
    const double u2 = static_cast<double>(202019.0f / 259200.0f);
    EXPECT_EQ(seed, 202019);
    EXPECT_DOUBLE_EQ(phi, 28.0 + 4.0 * (u1 - 0.5));
    EXPECT_DOUBLE_EQ(coh, 3.0e7 + 1.0e6 * (u2 - 0.5));
    EXPECT_DOUBLE_EQ(psi, 3.5) << "dilation stays softened";
    EXPECT_DOUBLE_EQ(hardn, -2.0e7);

    // amplitudes at the threshold leave the table values
    soft_table();
    rheol_arrays.aps(2, 3) = 0.25;
    rheol.phi_rnd(1) = sp(1.0e-4f);
    rheol.coh_rnd(1) = sp(1.0e-4f);
    seed = 13;
    pre_plast(3, 2, coh, phi, psi, seed, hardn);
    EXPECT_DOUBLE_EQ(phi, 25.0);
    EXPECT_DOUBLE_EQ(coh, 1.5e7);
    EXPECT_EQ(seed, 13);
}

TEST(PrePlast, PlasticStrainBeyondTheTableStops) {
    soft_table();
    rheol_arrays.aps(2, 3) = 1.5;
    testing::Scratch dir;
    const auto beyond = [&] {
        in_dir(dir);
        double coh = 0, phi = 0, psi = 0, hardn = 0;
        int seed = 13;
        pre_plast(3, 2, coh, phi, psi, seed, hardn);
    };
    EXPECT_EXIT(beyond(), ::testing::ExitedWithCode(25), "STOP 25");
    const std::string log = dir.read("sys.msg");
    const std::string line = "Pre_plast: No segment for current plastic strain (j,i,aps): 1 2 3 1.5";
    EXPECT_EQ(log, "Loops: 0 Time[Ma]: 0\n" + line + std::string(100 - line.size(), ' ') + "\n");
}

TEST(PrePlast, SeedJumpAheadMatchesDrawingOneByOne) {
    // the perturbation's generator s -> (7141 s + 54773) mod 259200, stepped n times
    for (const int start : {13, 0, 259199, 100000}) {
        int s = start;
        for (long long n = 0; n <= 3000; ++n) {
            if (n % 97 == 0 || n < 5) {
                SCOPED_TRACE(std::to_string(start) + " after " + std::to_string(n));
                EXPECT_EQ(seed_after(start, n), s);
            }
            s = (7141 * s + 54773) % 259200;
        }
    }
}

}  // namespace
}  // namespace tolvena
