// The rheology driver on small grids: which law acts for each code and where its result is
// stored, the weaker of plastic and Maxwell, dike stresses and the injection cycle, mixed
// mean stress, plastic strain with healing, total strain, viscosity refresh and profile.
#include "mechanics/rheol.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "driver/state.hpp"
#include "mechanics/constitutive.hpp"
#include "mechanics/props.hpp"
#include "rect_grid.hpp"

namespace tolvena {
namespace {

constexpr double lam = 3.0e10, G = 3.0e10;
// With lambda = G this is 5e10 Pa, and Poisson's ratio is 0.25.
constexpr double K = lam + 2.0 * G / 3.0;
constexpr double dt = 3.1558e9;  // 100 years
constexpr double w = 1000.0, h = 1000.0;

// A grid of nx x nz nodes, every element of phase 1 with the given code, constant strength
// (a flat softening table), high viscosity, no refresh in this step.
void setup(int nx, int nz, int code) {
    // Tests change single values after this call, so the reset and the grid have to come first; a
    // later setup discards what they changed.
    reset_state();
    testing::make_grid(nx, nz, w, h);
    process.sec_year = 3.1558e7;
    process.dt = dt;
    process.nloop = 1;
    // Step 1 is no multiple of 1000, so a viscosity written by a test is still the one the laws
    // use in ko_rheol.
    kolm_ctrl.nvisc_upd = 1000;
    kolm_ctrl.ndim_stress = 2;
    rheol.irheol(1) = code;
    rheol.lame_l(1) = lam;
    rheol.lame_m(1) = G;
    rheol.coh_ph(1) = 1.0e7;
    rheol.phi_ph(1) = 30.0;
    rheol.psi_ph(1) = 0.0;
    rheol.tens_max = 1.0e9;
    // Both points of the table carry the same friction angle and cohesion, so plastic strain can
    // grow from 0 to 100 without changing the strength.
    rheol.nsegments = 2;
    rheol.sf_aps(1) = 0.0;
    rheol.sf_aps(2) = 100.0;
    rheol.sf_phi(1) = rheol.sf_phi(2) = 30.0;
    rheol.sf_coh(1) = rheol.sf_coh(2) = 1.0e7;
    // With inj_wait left at 0, this long injection phase puts the first call of ko_rheol inside
    // it, so a test needs no waiting steps to see dike stress.
    mesh.inj_nsteps = 1000;
    // Relaxation time is viscosity over G, about 3.3e13 s here against a step of 3.2e9 s, so a
    // Maxwell element loses only about 1e-4 of its shear stress per step.
    for (int i = 1; i < nx; ++i)
        for (int j = 1; j < nz; ++j) rheol_arrays.visc(j, i) = 1.0e24;
}

// The same stress in every triangle of element (j,i): s_xx, s_zz, s_xz, s_yy.
void set_stress(int j, int i, double sxx, double szz, double sxz, double syy) {
    // Equal triangles give the same result four times, so element means can be compared with a
    // single call of a law.
    for (int k = 1; k <= 4; ++k) {
        all_arrays.tri_stress(1, k, j, i) = sxx;
        all_arrays.tri_stress(2, k, j, i) = szz;
        all_arrays.tri_stress(3, k, j, i) = sxz;
        all_arrays.tri_stress(4, k, j, i) = syy;
    }
}

// Rates have three components only: the out-of-plane strain rate is zero, and the laws called
// directly get 0.0 in its place.
void set_srate(int j, int i, double exx, double ezz, double exz) {
    for (int k = 1; k <= 4; ++k) {
        all_arrays.tri_srate(1, k, j, i) = exx;
        all_arrays.tri_srate(2, k, j, i) = ezz;
        all_arrays.tri_srate(3, k, j, i) = exz;
    }
}

TEST(KoRheol, EachCodeStoresItsLawWithThermalStress) {
    struct Case {
        const char* name;
        int code;
        int mode;
    };
    // The mode codes are 0 for elastic, -1 for Maxwell and 1 for plastic.
    const Case cases[] = {{"elastic", 1, 0}, {"Maxwell", 3, -1}, {"plastic", 6, 1}};
    // Friction of 30 degrees and cohesion 1e7 Pa allow about 3 * 2e7 + 3.5e7 = 9.5e7 Pa of
    // compression beside a least one of 2e7. The 2e8 given here lies far beyond that, also after
    // the thermal load.
    const double s0[4] = {-2.0e8, -2.0e7, 4.0e6, -1.0e8};  // xx, zz, xz, yy: yields
    const double e[3] = {-2.0e-14, 1.0e-14, 3.0e-14};
    const double dv = 2.0e-6, dtemp = 10.0, alpha = 3.0e-5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(2, 2, c.code);
        therm.istress_therm = 1;
        rheol.alpha_t(1) = alpha;
        // Only the top left node of the element warms. The full 10 degrees are expected below, so
        // the driver takes this one node and no mean over the four corners.
        temp_arrays.temp(1, 1) = 110.0;
        temp_arrays.temp0(1, 1) = 110.0 - dtemp;
        rheol_arrays.visc(1, 1) = 1.0e21;
        // No law stores 7, so a mode that was not written would show up below.
        rheol_arrays.irh_mode(1, 1) = 7;
        set_stress(1, 1, s0[0], s0[1], s0[2], s0[3]);
        set_srate(1, 1, e[0], e[1], e[2]);
        for (int k = 1; k <= 4; ++k) geom_arrays.dvol(k, 1, 1) = dv;
        ko_rheol();

        // the law applied directly to the thermally loaded stress
        const double th = -K * alpha * dtemp;
        double s11 = s0[0] + th, s22 = s0[1] + th, s12 = s0[2], s33 = s0[3] + th, dep = 0.0;
        // Scratch arguments for the extrema that maxwell updates; the local copies keep this
        // direct call away from the values stored by the driver.
        double mt = 0.0, md = 0.0;
        if (c.code == 1) elastic(K, G, s11, s22, s33, s12, dt * e[0], dt * e[1], dt * e[2]);
        if (c.code == 3)
            maxwell(K, G, 1.0e21, s11, s22, s33, s12, dt * e[0], dt * e[1], 0.0, dt * e[2], dv, dt, 2, mt, md);
        if (c.code == 6)
            plastic(K, G, 1.0e7, 30.0, 0.0, dep, 0.0, s11, s22, s33, s12, dt * e[0], dt * e[1], 0.0, dt * e[2], 1.0e9,
                    2);
        for (int k = 1; k <= 4; ++k) {
            EXPECT_DOUBLE_EQ(all_arrays.tri_stress(1, k, 1, 1), s11);
            EXPECT_DOUBLE_EQ(all_arrays.tri_stress(2, k, 1, 1), s22);
            EXPECT_DOUBLE_EQ(all_arrays.tri_stress(3, k, 1, 1), s12);
            EXPECT_DOUBLE_EQ(all_arrays.tri_stress(4, k, 1, 1), s33);
        }
        EXPECT_EQ(rheol_arrays.irh_mode(1, 1), c.mode);
        // For the elastic and Maxwell codes dep stays 0, so this also checks that those laws leave
        // no plastic strain.
        EXPECT_DOUBLE_EQ(rheol_arrays.aps(1, 1), dep) << "the four triangles yield alike";
        if (c.code == 3) {
            EXPECT_EQ(temporary.max_dvol, dv);
        }
    }
}

TEST(KoRheol, UnknownCodeKeepsStressButStrainsAndHeals) {
    setup(2, 2, 5);
    rheol.t_heal = 2.0 * dt;
    rheol_arrays.aps(1, 1) = 0.3;
    rheol_arrays.irh_mode(1, 1) = 1;
    set_stress(1, 1, -1.0e7, -2.0e7, 1.0e6, -1.5e7);
    // The mean, (1 + 3 - 2 + 4) / 4 = 1.5, equals none of the four values, so taking one triangle
    // in place of the mean would fail.
    const double rates[4] = {1.0e-14, 3.0e-14, -2.0e-14, 4.0e-14};
    for (int k = 1; k <= 4; ++k) {
        all_arrays.tri_srate(1, k, 1, 1) = rates[k - 1];
        all_arrays.tri_srate(2, k, 1, 1) = -rates[k - 1];
        all_arrays.tri_srate(3, k, 1, 1) = 0.5 * rates[k - 1];
    }
    all_arrays.strain(1, 1, 1) = 0.01;
    ko_rheol();
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(all_arrays.tri_stress(1, k, 1, 1), -1.0e7);
        EXPECT_EQ(all_arrays.tri_stress(3, k, 1, 1), 1.0e6);
        EXPECT_EQ(all_arrays.tri_stress(4, k, 1, 1), -1.5e7);
    }
    EXPECT_EQ(rheol_arrays.irh_mode(1, 1), 1) << "no law acted";
    // Healing divides by 1 + dt / t_heal = 1.5, so 0.3 becomes 0.2, though the element did not
    // yield in this step.
    EXPECT_NEAR(rheol_arrays.aps(1, 1), 0.3 / 1.5, 1e-15);
    const double mean_rate = 1.5e-14;  // mean of the four triangles
    // The step adds 3.1558e9 * 1.5e-14, about 4.7e-5, to the 0.01 already there; the other two
    // components start from 0.
    EXPECT_NEAR(all_arrays.strain(1, 1, 1), 0.01 + dt * mean_rate, 1e-16);
    EXPECT_NEAR(all_arrays.strain(2, 1, 1), -dt * mean_rate, 1e-16);
    EXPECT_NEAR(all_arrays.strain(3, 1, 1), 0.5 * dt * mean_rate, 1e-16);
}

TEST(KoRheol, WeakerOfPlasticAndMaxwell) {
    struct Case {
        const char* name;
        double sxx, szz, sxz;
        double visc;
        int mode;
    };
    // Code 12 computes both results and keeps the one with the smaller shear measure; a tie goes
    // to Maxwell. At 1e20 Pa s the relaxation time is 3.3e9 s, about one step, so the last case
    // loses much of its shear stress at once.
    const Case cases[] = {
        // isotropic: both shear measures are 0; the Maxwell mean follows dvol
        {"equal measures pick Maxwell", -3.0e7, -3.0e7, 0.0, 1.0e24, -1},
        // far beyond the yield stress and hardly relaxing: the plastic return is weaker
        {"yielding state picks plastic", -2.0e8, -2.0e7, 0.0, 1.0e24, 1},
        // below yield, strongly relaxing: the Maxwell result is weaker
        {"relaxing state picks Maxwell", -3.0e7, -2.0e7, 0.0, 1.0e20, -1},
    };
    const double dv = 1.0e-5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(2, 2, 12);
        rheol_arrays.visc(1, 1) = c.visc;
        // The out-of-plane stress is the mean of the other two, so it is never the largest or the
        // smallest principal stress.
        set_stress(1, 1, c.sxx, c.szz, c.sxz, 0.5 * (c.sxx + c.szz));
        for (int k = 1; k <= 4; ++k) geom_arrays.dvol(k, 1, 1) = dv;
        ko_rheol();
        EXPECT_EQ(rheol_arrays.irh_mode(1, 1), c.mode);
        const double sxx = all_arrays.tri_stress(1, 1, 1, 1);
        if (c.mode == -1) {
            double s11 = c.sxx, s22 = c.szz, s33 = 0.5 * (c.sxx + c.szz), s12 = c.sxz, mt = 0, md = 0;
            // All strain increments are 0, so only relaxation and the volume change dv alter the
            // stress, as in the driver call above.
            maxwell(K, G, c.visc, s11, s22, s33, s12, 0, 0, 0, 0, dv, dt, 2, mt, md);
            EXPECT_DOUBLE_EQ(sxx, s11);
            // The plastic strain of the law that lost must not be stored.
            EXPECT_EQ(rheol_arrays.aps(1, 1), 0.0);
        } else {
            EXPECT_GT(rheol_arrays.aps(1, 1), 0.0);
            EXPECT_GT(sxx, c.sxx) << "returned towards the yield surface";
        }
    }
}

TEST(KoRheol, InjectionCounterCycleAndDikeStress) {
    // inj_wait 5, inj_nsteps 3: the counter runs 1..8, dike stress in passes 6, 7, 8
    setup(2, 2, 12);
    mesh.ny_inject = 1;
    // Dike stress starts once the counter exceeds inj_wait, and one cycle lasts 5 + 3 = 8 passes.
    mesh.inj_wait = 5.0;
    mesh.inj_nsteps = 3;
    mesh.iinj1 = mesh.iinj2 = 1;
    mesh.jinj1 = mesh.jinj2 = 1;
    // Used as the depth limit of the dike zone, here far below the single 1 km element, so the row
    // limits alone decide.
    mesh.Tcinj = 1.0e9;
    mesh.inject_sides = 1.0;
    // The two rates differ by a factor of 2, so the expected stress, built from the brittle one,
    // would reveal a mix-up.
    mesh.rate_inject_brittle = 1.0e-12;  // small dike stresses: no yielding
    mesh.rate_inject_ductile = 5.0e-13;
    rheol_arrays.visc(1, 1) = 1.0e30;  // no relaxation: the dike stress accumulates
    // The ratio is 0.25 and E is 7.5e10 Pa. The opening per step, 1e-12 * 3.1558e9 / 1000 =
    // 3.2e-6, gives f11 of about -2.5e5 Pa. Three such steps stay far below the cohesion of 1e7
    // Pa.
    const double nu = 0.5 * lam / (lam + G);
    const double E = 2.0 * G * (1.0 + nu);
    const double f11 = -E * 1.0e-12 * dt / w / (1.0 - nu * nu);

    // The counter as it stands after each pass. Pass 8 still adds dike stress and then sets it
    // back to 0, so the ninth pass reads 1 and starts a new wait.
    const int want_cnt[9] = {1, 2, 3, 4, 5, 6, 7, 0, 1};
    const bool acts[9] = {false, false, false, false, false, true, true, true, false};
    double prev = 0.0;
    for (int pass = 0; pass < 9; ++pass) {
        SCOPED_TRACE(pass + 1);
        ko_rheol();
        EXPECT_EQ(mesh.inj_cnt, want_cnt[pass]);
        const double sxx = all_arrays.tri_stress(1, 1, 1, 1);
        const double szz = all_arrays.tri_stress(2, 1, 1, 1);
        if (acts[pass]) {
            // The increment is checked and not the total, because the stress of earlier passes
            // remains in the element.
            EXPECT_NEAR(sxx - prev, f11, 1e-6 * std::abs(f11));
            // A Maxwell result takes nu times the horizontal part vertically, unlike the confined
            // load on a plastic result.
            EXPECT_NEAR(szz, nu * sxx, 1e-6 * std::abs(sxx));
        } else {
            EXPECT_NEAR(sxx, prev, 1e-9 * std::abs(f11));
        }
        prev = sxx;
    }
    EXPECT_EQ(rheol_arrays.irh_mode(1, 1), -1);
}

TEST(KoRheol, DikeStressOnAPlasticResultIsConfined) {
    // a yielding code-12 element in the dike zone: the plastic result wins and takes the
    // plane-strain (confined) opening stress -(lambda + 2G) de, -lambda de, -lambda de
    const auto run = [](int ny_inject) {
        setup(2, 2, 12);
        mesh.ny_inject = ny_inject;
        mesh.iinj1 = mesh.iinj2 = 1;
        mesh.jinj1 = mesh.jinj2 = 1;
        mesh.Tcinj = 1.0e9;
        mesh.inject_sides = 2.0;
        mesh.rate_inject_brittle = 1.0e-12;
        set_stress(1, 1, -2.0e8, -2.0e7, 0.0, -1.1e8);
        ko_rheol();
        // Both runs must end with the plastic law; otherwise the difference below would mix two
        // laws with the dike stress.
        EXPECT_EQ(rheol_arrays.irh_mode(1, 1), 1);
    };
    // The run without injection gives the plain plastic return. Subtracting it leaves only what
    // the dike adds, and this holds because both runs start from the same stress.
    run(0);
    double base[4];
    for (int c = 0; c < 4; ++c) base[c] = all_arrays.tri_stress(c + 1, 3, 1, 1);
    run(2);
    // The factor 2 is inject_sides. The opening is 6.3e-6, which gives about -5.7e5 Pa across the
    // dike and -1.9e5 Pa in the other two normal directions.
    const double de = 1.0e-12 * 2.0 * dt / w;
    const double want[4] = {-(lam + 2.0 * G) * de, -lam * de, 0.0, -lam * de};
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(all_arrays.tri_stress(c + 1, 3, 1, 1) - base[c], want[c], 1e-6 * lam * de) << "component " << c + 1;
}

TEST(KoRheol, DikeZoneBottomIsARunningMinimumOverColumns) {
    // 3 x 3 elements, zone over all of them; Tcinj = 1.5 h gives rows 1-2 in column 1, and a
    // raised top node of column 2 (3 h above the next node) cuts columns 2 and 3 to row 1
    setup(4, 4, 12);
    geom_arrays.cord(1, 2, 2) = 2.0 * h;
    // The areas derive from the node positions, so they must be formed again after a node has
    // moved.
    testing::set_areas();
    mesh.ny_inject = 1;
    mesh.inj_wait = 0.0;
    mesh.iinj1 = 1;
    mesh.iinj2 = 3;
    mesh.jinj1 = 1;
    mesh.jinj2 = 3;
    mesh.Tcinj = 1.5 * h;
    mesh.inject_sides = 1.0;
    mesh.rate_inject_brittle = 1.0e-9;
    ko_rheol();
    // Indexed column first, then row. The third column has its full depth and alone would reach
    // row 2; it stops at row 1 because the limit found in column 2 is carried on to it.
    const bool dike[3][3] = {{true, true, false}, {true, false, false}, {true, false, false}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            SCOPED_TRACE(::testing::Message() << "element " << j << "," << i);
            // Outside the zone the stress starts at 0 and nothing loads it, so it stays exactly 0
            // and the sign alone tells the two kinds of element apart.
            EXPECT_EQ(all_arrays.tri_stress(1, 1, j, i) < 0.0, dike[i - 1][j - 1]);
        }
}

TEST(KoRheol, DikeShapeFactors) {
    // five zone rows; a unit shape gives f11 in every row
    struct Case {
        const char* name;
        int shape;
        double f[5];
    };
    // Half the height of the five rows is 2.5 and y is the distance from the middle row: the ends
    // give sqrt(6.25 - 4) / 2.5 = 0.6, the middle 1.
    const auto ell = [](double y) { return std::sqrt(6.25 - y * y) / 2.5; };
    const Case cases[] = {
        {"uniform", 0, {1, 1, 1, 1, 1}},
        {"linear, real division", 1, {0.2, 0.6, 1.0, 1.4, 1.8}},
        {"elliptical", 2, {ell(-2), ell(-1), ell(0), ell(1), ell(2)}},
    };
    // The linear factors are (2j - 1) / 5 for row j, with mean 1. In integers they would collapse
    // to 0, 0, 1, 1, 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(2, 6, 12);
        mesh.ny_inject = 1;
        mesh.inj_shape = c.shape;
        mesh.iinj1 = mesh.iinj2 = 1;
        mesh.jinj1 = 1;
        mesh.jinj2 = 5;
        mesh.Tcinj = 1.0e9;
        mesh.inject_sides = 1.0;
        mesh.rate_inject_brittle = 1.0e-9;
        rheol_arrays.visc.fill(1.0e30);
        // One call from zero stress is enough: the laws find nothing to relax or return, so the
        // dike load, about 2.5e8 Pa at factor 1, remains whole.
        ko_rheol();
        const double nu = 0.5 * lam / (lam + G);
        const double f11 = -2.0 * G * (1.0 + nu) * 1.0e-9 * dt / w / (1.0 - nu * nu);
        for (int j = 1; j <= 5; ++j)
            EXPECT_NEAR(all_arrays.tri_stress(1, 1, j, 1), c.f[j - 1] * f11, 1e-6 * std::abs(f11)) << "row " << j;
    }
}

TEST(KoRheol, MixedMeanStressIsTheAreaWeightedPairMean) {
    // a sheared element: the triangles of each pair have different areas
    setup(2, 2, 5);
    // Moves the bottom right node 400 m sideways. Triangles 2 and 3 grow to 0.7 km2 while 1 and 4
    // keep 0.5 km2, so each pair has unequal weights.
    geom_arrays.cord(2, 2, 1) += 400.0;
    testing::set_areas();
    // Code 5 has no law, so the mixing is the only thing that can change these stresses.
    kolm_ctrl.mix_stress = 1;
    const double sxx[4] = {-1.0e7, -3.0e7, -2.0e7, -6.0e7};
    const double szz[4] = {-2.0e7, -1.0e7, -4.0e7, 0.0};
    for (int k = 1; k <= 4; ++k) {
        all_arrays.tri_stress(1, k, 1, 1) = sxx[k - 1];
        all_arrays.tri_stress(2, k, 1, 1) = szz[k - 1];
        all_arrays.tri_stress(3, k, 1, 1) = 1.0e6 * k;
    }
    ko_rheol();
    for (int pair = 0; pair < 2; ++pair) {
        const int k1 = 2 * pair + 1, k2 = k1 + 1;
        // real areas from the inverse doubled areas
        const double a1 = 0.5 / geom_arrays.area(k1, 1, 1), a2 = 0.5 / geom_arrays.area(k2, 1, 1);
        ASSERT_NE(a1, a2);
        const double m1 = 0.5 * (sxx[k1 - 1] + szz[k1 - 1]), m2 = 0.5 * (sxx[k2 - 1] + szz[k2 - 1]);
        // For the first pair the means are -1.5e7 and -2e7 Pa, and the weighted value is (0.5 *
        // -1.5e7 + 0.7 * -2e7) / 1.2, about -1.79e7. Equal weights would give -1.75e7, and the
        // inverse areas used as weights about -1.71e7.
        const double mbar = (a1 * m1 + a2 * m2) / (a1 + a2);
        for (int k : {k1, k2}) {
            SCOPED_TRACE(k);
            const double nxx = all_arrays.tri_stress(1, k, 1, 1);
            const double nzz = all_arrays.tri_stress(2, k, 1, 1);
            EXPECT_NEAR(0.5 * (nxx + nzz), mbar, 1e-8 * 1e7);
            // Only the mean is shared; each triangle keeps its own stress difference and, to the
            // bit, its shear stress.
            EXPECT_NEAR(nxx - nzz, sxx[k - 1] - szz[k - 1], 1e-8 * 1e7);
            EXPECT_EQ(all_arrays.tri_stress(3, k, 1, 1), 1.0e6 * k);
        }
    }
}

TEST(KoRheol, PlasticStrainAccumulatesWithoutHealingAndHealsAfterYielding) {
    setup(2, 2, 6);
    set_srate(1, 1, -1.0e-13, 1.0e-13, 0.0);  // pure shear, yields in the first step
    ko_rheol();
    const double ap1 = rheol_arrays.aps(1, 1);
    ASSERT_GT(ap1, 0.0);
    ko_rheol();
    EXPECT_GT(rheol_arrays.aps(1, 1), ap1) << "t_heal = 0: never decreases";

    // stop yielding (no strain rate) and heal
    const double ap2 = rheol_arrays.aps(1, 1);
    set_srate(1, 1, 0.0, 0.0, 0.0);
    // The last step left the element at yield. An equal compression in all directions takes it
    // well inside the yield surface, so healing acts alone.
    set_stress(1, 1, -1.0e7, -1.0e7, 0.0, -1.0e7);
    rheol.t_heal = 4.0 * dt;
    ko_rheol();
    // Healing over 4 steps divides by 1 + 1/4.
    EXPECT_DOUBLE_EQ(rheol_arrays.aps(1, 1), ap2 / 1.25);
}

TEST(KoRheol, ViscosityRefreshOnlyOnItsSteps) {
    struct Case {
        const char* name;
        int code, nloop, ifresh;
        bool refresh;
    };
    // Steps 20 and 30 are multiples of 10 and 7 is not; a fresh step refreshes regardless. Code 6
    // uses no viscosity and keeps the stored one even on a multiple.
    const Case cases[] = {
        {"Maxwell between refreshes", 3, 7, 0, false},
        {"Maxwell on a multiple of nvisc_upd", 3, 20, 0, true},
        {"Maxwell on a fresh step", 3, 7, 1, true},
        {"code 12 on a multiple", 12, 30, 0, true},
        {"plastic never", 6, 20, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(2, 2, c.code);
        kolm_ctrl.nvisc_upd = 10;
        process.nloop = c.nloop;
        process.ifresh = c.ifresh;
        mesh.vmin = 1.0e19;
        mesh.vmax = 1.0e25;
        rheol.creep_n(1) = 3.0;
        rheol.creep_a(1) = 1.0e-3;
        rheol.creep_e(1) = 2.0e5;
        temp_arrays.temp.fill(500.0);
        rheol_arrays.e2sr(1, 1) = 1.0e-15;
        // Taken before the driver runs, from the same temperature, rate and constants, so a
        // refresh must reproduce it exactly.
        const double expect = c.refresh ? eff_visc(1, 1) : 1.0e24;
        // Guards the test itself: if the creep law happened to give the stored 1e24, a missing
        // refresh would go unnoticed.
        ASSERT_NE(expect, c.refresh ? 1.0e24 : 0.0);
        ko_rheol();
        EXPECT_EQ(rheol_arrays.visc(1, 1), expect);
    }
}

TEST(InitVisc, CodeElevenProfileAndClamp) {
    struct Case {
        const char* name;
        int prof;
        double expect[3];  // element rows 1..3, centre depths 500, 1500, 2500 m
    };
    // The first row lies 1000 m above the reference level: the linear profile adds 1000 * -1e17 =
    // -1e20, the exponential one multiplies by exp(1000 / -1000). The middle row sits on the level
    // and keeps the reference value.
    const Case cases[] = {
        {"constant", 0, {1.0e21, 1.0e21, 1.0e21}},
        // eta0 + (zc - zr) grad with zr = geo_base = -1500 m and grad = -1e17 Pa s per m
        {"linear", 1, {1.0e21 - 1.0e20, 1.0e21, 1.0e21 + 1.0e20}},
        // eta0 exp((zc - zr)/len), len = -1000 m
        {"exponential", 2, {1.0e21 * std::exp(-1.0), 1.0e21, 1.0e21 * std::exp(1.0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(2, 4, 11);
        rheol.main_phase = 1;
        rheol.visc_ref(1) = 1.0e21;
        mesh.igeotherm = 0;
        mesh.geo_base = -1500.0;
        mesh.ivisc_prof = c.prof;
        // One parameter with two meanings: a gradient in Pa s per m for the linear profile, a
        // length in m for the exponential one. The constant profile ignores it.
        mesh.visc_grad = c.prof == 1 ? -1.0e17 : -1000.0;
        mesh.vmin = 1.0e19;
        mesh.vmax = 1.0e25;
        init_visc();
        for (int j = 1; j <= 3; ++j) EXPECT_DOUBLE_EQ(rheol_arrays.visc(j, 1), c.expect[j - 1]);
    }
    // clamped at both ends
    setup(2, 4, 11);
    rheol.visc_ref(1) = 1.0e21;
    mesh.geo_base = -1500.0;
    mesh.ivisc_prof = 1;
    // A hundred times steeper than above: row 1 would get 1e21 - 1e22, a negative viscosity, and
    // row 3 1.1e22. The lower and the upper limit must catch them.
    mesh.visc_grad = -1.0e19;
    mesh.vmin = 1.0e19;
    mesh.vmax = 5.0e21;
    init_visc();
    EXPECT_EQ(rheol_arrays.visc(1, 1), 1.0e19);
    EXPECT_EQ(rheol_arrays.visc(3, 1), 5.0e21);
}

}  // namespace
}  // namespace tolvena
