// The values the rheology sweep keeps from element to element: the angle terms of the plastic
// constants and the per-phase constants must never leak into an element that differs.
#include <gtest/gtest.h>

#include <cmath>

#include "driver/state.hpp"
#include "mechanics/constitutive.hpp"
#include "mechanics/rheol.hpp"
#include "rect_grid.hpp"

namespace tolvena {
namespace {

constexpr double lam = 3.0e10, G = 2.5e10;
constexpr double K = lam + 2.0 * G / 3.0;

TEST(PlasticTrigCache, CachedAngleTermsMatchFreshConstants) {
    // a run of elements: repeats, new angles, zero friction (no tan), its negative zero,
    // and a return to an earlier angle after the cache moved on
    struct Case {
        double coh, phi, psi, hardn;
    };
    const Case cases[] = {
        {1.0e7, 30.0, 5.0, 0.0}, {2.0e7, 30.0, 5.0, -1.0e6}, {1.0e7, 20.0, 5.0, 0.0},
        {1.0e7, 0.0, 0.0, 0.0},  {1.0e7, -0.0, 0.0, 0.0},    {1.0e7, 20.0, 2.0, 0.0},
        {4.0e6, 30.0, 2.0, 0.0}, {1.0e3, 89.0, 30.0, 0.0},   {1.0e7, 30.0, 5.0, -3.6e7},
    };
    PlasticTrigCache cache;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        const PlasticConsts want = plastic_consts(K, G, c.coh, c.phi, c.psi, c.hardn, 1.0e9);
        const PlasticConsts got = plastic_consts(cache, K, G, c.coh, c.phi, c.psi, c.hardn, 1.0e9);
        EXPECT_EQ(got.T, want.T);
        EXPECT_EQ(got.nphi, want.nphi);
        EXPECT_EQ(got.coh_term, want.coh_term);
        EXPECT_EQ(got.npsi, want.npsi);
        EXPECT_EQ(got.denom, want.denom);
        EXPECT_EQ(got.a1, want.a1);
        EXPECT_EQ(got.a2, want.a2);
    }
}

TEST(KoRheol, PhaseChangesDownAColumnTakeEachPhaseModuli) {
    // one column of five elastic elements, phases 1 2 2 1 2 (2 is the softer): every element
    // takes the moduli of its own phase, also right after a change
    reset_state();
    testing::make_grid(2, 6, 1000.0, 1000.0);
    const double dt = 3.1558e9;
    process.dt = dt;
    process.nloop = 1;
    kolm_ctrl.nvisc_upd = 1000;
    kolm_ctrl.ndim_stress = 2;
    mesh.inj_nsteps = 1000;
    rheol.main_phase = 1;
    rheol.nlayer = 1;
    rheol.layer_phase(1) = 2;
    rheol.irheol(1) = rheol.irheol(2) = 1;
    rheol.lame_l(1) = lam;
    rheol.lame_m(1) = G;
    rheol.lame_l(2) = 1.0e10;
    rheol.lame_m(2) = 5.0e9;
    const int phases[5] = {1, 2, 2, 1, 2};
    for (int j = 1; j <= 5; ++j) {
        geom_arrays.phasez(j, 1) = phases[j - 1];
        for (int k = 1; k <= 4; ++k) {
            const double s[4] = {-1.0e7, -2.0e7, 1.0e6, -1.5e7};
            const double e[3] = {1.0e-15, -2.0e-15, 0.5e-15};
            for (int c = 1; c <= 4; ++c) all_arrays.tri_stress(c, k, j, 1) = s[c - 1];
            for (int c = 1; c <= 3; ++c) all_arrays.tri_srate(c, k, j, 1) = e[c - 1];
        }
    }
    ko_rheol();
    for (int j = 1; j <= 5; ++j) {
        SCOPED_TRACE(j);
        const int ph = phases[j - 1];
        const double l = rheol.lame_l(ph), m = rheol.lame_m(ph);
        double s11 = -1.0e7, s22 = -2.0e7, s33 = -1.5e7, s12 = 1.0e6;
        elastic(l + 2.0 * m / 3.0, m, s11, s22, s33, s12, dt * 1.0e-15, dt * -2.0e-15, dt * 0.5e-15);
        for (int k = 1; k <= 4; ++k) {
            EXPECT_EQ(all_arrays.tri_stress(1, k, j, 1), s11);
            EXPECT_EQ(all_arrays.tri_stress(2, k, j, 1), s22);
            EXPECT_EQ(all_arrays.tri_stress(3, k, j, 1), s12);
            EXPECT_EQ(all_arrays.tri_stress(4, k, j, 1), s33);
        }
        EXPECT_EQ(rheol_arrays.irh_mode(j, 1), 0);
    }
}

TEST(KoRheol, PlasticConstantsFollowEachElementsPhaseAndPlasticStrain) {
    // one column of plastic elements, loaded to yield: runs of equal plastic strain (zero, a
    // value, its neighbour one bit up, zero again), a phase change at equal strain, and a
    // perturbed phase, whose draws make every element's strength its own. Each element must
    // take the constants of its own phase and plastic strain, as a lone element would.
    reset_state();
    testing::make_grid(2, 11, 1000.0, 1000.0);
    const double dt = 3.1558e9;
    process.dt = dt;
    process.nloop = 1;
    kolm_ctrl.nvisc_upd = 1000;
    kolm_ctrl.ndim_stress = 2;
    kolm_ctrl.mix_stress = 0;
    mesh.inj_nsteps = 1000;
    rheol.main_phase = 1;
    rheol.nlayer = 3;  // the phases an element may take
    for (int l = 1; l <= 3; ++l) rheol.layer_phase(l) = l;
    rheol.tens_max = 1.0e9;
    rheol.nsegments = 2;
    rheol.sf_aps(1) = 0.0;
    rheol.sf_aps(2) = 1.0;
    rheol.sf_phi(1) = 30.0;
    rheol.sf_phi(2) = 10.0;
    rheol.sf_psi(1) = 5.0;
    rheol.sf_psi(2) = 0.0;
    rheol.sf_coh(1) = 4.0e7;
    rheol.sf_coh(2) = 4.0e6;
    for (int ph = 1; ph <= 3; ++ph) {
        rheol.irheol(ph) = 6;
        rheol.coh_ph(ph) = 4.0e7;
        rheol.phi_ph(ph) = 30.0;
    }
    rheol.lame_l(1) = rheol.lame_l(3) = lam;
    rheol.lame_m(1) = rheol.lame_m(3) = G;
    rheol.lame_l(2) = 1.0e10;
    rheol.lame_m(2) = 5.0e9;
    rheol.phi_rnd(3) = 2.0;  // phase 3 draws a friction perturbation
    const double next_up = std::nextafter(0.2, 1.0);
    const double aps0[10] = {0.0, 0.0, 0.2, 0.2, next_up, 0.0, 0.2, 0.2, 0.2, 0.2};
    const int phases[10] = {1, 1, 1, 1, 1, 1, 1, 2, 3, 3};
    const double s0[4] = {-3.0e8, -2.0e7, 2.0e7, -1.0e8};  // xx, zz, xz, yy
    const double e0[3] = {-2.0e-14, 1.0e-14, 1.0e-14};
    for (int j = 1; j <= 10; ++j) {
        geom_arrays.phasez(j, 1) = phases[j - 1];
        rheol_arrays.aps(j, 1) = aps0[j - 1];
        for (int k = 1; k <= 4; ++k) {
            for (int c = 1; c <= 4; ++c) all_arrays.tri_stress(c, k, j, 1) = s0[c - 1];
            for (int c = 1; c <= 3; ++c) all_arrays.tri_srate(c, k, j, 1) = e0[c - 1];
        }
    }
    ko_rheol();
    int seed = 13;
    for (int j = 1; j <= 10; ++j) {
        SCOPED_TRACE(j);
        const int ph = phases[j - 1];
        const double l = rheol.lame_l(ph), m = rheol.lame_m(ph);
        double coh = 0.0, phi = 0.0, psi = 0.0, hardn = 0.0;
        ASSERT_TRUE(soften(ph, aps0[j - 1], coh, phi, psi, seed, hardn));
        double s11 = s0[0], s22 = s0[1], s33 = s0[3], s12 = s0[2], dep = 0.0;
        plastic(l + 2.0 * m / 3.0, m, coh, phi, psi, dep, hardn, s11, s22, s33, s12, dt * e0[0], dt * e0[1], 0.0,
                dt * e0[2], rheol.tens_max, 2);
        ASSERT_GT(dep, 0.0) << "fixture yields";
        for (int k = 1; k <= 4; ++k) {
            EXPECT_EQ(all_arrays.tri_stress(1, k, j, 1), s11);
            EXPECT_EQ(all_arrays.tri_stress(2, k, j, 1), s22);
            EXPECT_EQ(all_arrays.tri_stress(3, k, j, 1), s12);
            EXPECT_EQ(all_arrays.tri_stress(4, k, j, 1), s33);
        }
        const double ainv = geom_arrays.area(1, j, 1);
        EXPECT_EQ(rheol_arrays.aps(j, 1), aps0[j - 1] + (0.5 * (ainv * dep + ainv * dep) / (ainv + ainv) +
                                                         0.5 * (ainv * dep + ainv * dep) / (ainv + ainv)));
    }
}

}  // namespace
}  // namespace tolvena
