// The values the rheology sweep keeps from element to element: the angle terms of the plastic
// constants and the per-phase constants must never leak into an element that differs.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolvena
