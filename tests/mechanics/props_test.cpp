// Melt fraction, density, heat capacity and viscosity of one element.
#include "mechanics/props.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "driver/state.hpp"
#include "mechanics/rect_grid.hpp"

using namespace tolvena;
using tolvena::testing::make_grid;

namespace {

// A 2 x 2 element grid of 1 km elements, phase 1 everywhere, uniform temperature.
void setup(double temp) {
    // The reset comes first so that nothing set by an earlier case leaks into this one; the grid
    // and the temperature are then written into the cleared state.
    reset_state();
    make_grid(3, 3, 1000.0, 1000.0);
    temp_arrays.temp.fill(temp);
}

// Sets the curve of phase 1 only: the temperatures of start, kink and end, and the melt fraction
// reached at the kink.
void set_melting(double ts, double tk, double tl, double fk) {
    rheol.melt_ts(1) = ts;
    rheol.melt_tk(1) = tk;
    rheol.melt_tl(1) = tl;
    rheol.melt_fk(1) = fk;
}

}  // namespace

TEST(Props, MeltFractionFollowsTheKinkedCurve) {
    struct Case {
        const char* name;
        double fk, temp, want;
    };
    // With 600, 800 and 1200, 700 lies halfway to the kink and gives 0.3 * 100/200 = 0.15, and
    // 1000 lies halfway beyond it and gives 0.3 + 0.7 * 200/400 = 0.65. A kink fraction of 1.5
    // gives 1.5 * 190/200 = 1.425 at 790, so these rows need the cap at 1.
    const Case cases[] = {
        {"below the start", 0.3, 599.0, 0.0},
        {"at the start", 0.3, 600.0, 0.0},
        {"between start and kink", 0.3, 700.0, 0.15},
        {"at the kink", 0.3, 800.0, 0.3},
        {"between kink and end", 0.3, 1000.0, 0.65},
        {"at the end", 0.3, 1200.0, 1.0},
        {"above the end", 0.3, 1500.0, 1.0},
        {"kink fraction above 1, below the kink", 1.5, 790.0, 1.0},
        {"kink fraction above 1, above the kink", 1.5, 1000.0, 1.0},
        {"kink fraction above 1, low", 1.5, 700.0, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(c.temp);
        set_melting(600.0, 800.0, 1200.0, c.fk);
        EXPECT_NEAR(eff_melt(2, 1), c.want, 1e-15);
    }
}

TEST(Props, DensityWithTemperaturePressureAndMelt) {
    struct Case {
        const char* name;
        double temp, stress, melt, want;
    };
    const double rho0 = 3300.0, alpha = 3.0e-5, beta = 1.0e-11;
    // The melt coefficient is 0.1 rounded to single precision; a plain double 0.1 would shift the
    // density by about 1e-9 of its value, far outside the tolerance. The hot case gives 3300 * (1
    // - 0.03 + 0.001) * 0.935, about 2996.
    const double factor_melt = 1.0 - 0.10000000149011612 * 0.65;
    const Case cases[] = {
        {"0 C, no stress: the reference density", 0.0, 0.0, 0.0, rho0},
        {"hot and compressed, partly molten", 1000.0, -1.0e8, 0.65,
         rho0 * (1.0 - alpha * 1000.0 + beta * 1.0e8) * factor_melt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(c.temp);
        set_melting(600.0, 800.0, 1200.0, 0.3);
        rheol.rho0(1) = rho0;
        rheol.alpha_t(1) = alpha;
        rheol.beta_p(1) = beta;
        // Compression is negative, so three equal normal stresses of -1e8 Pa give a pressure of
        // +1e8 Pa and raise the density by the factor part 0.001.
        for (int k = 1; k <= 4; ++k)
            for (int comp : {1, 2, 4}) all_arrays.tri_stress(comp, k, 2, 1) = c.stress;
        all_arrays.melt_frac(2, 1) = 0.5;  // stale value, replaced
        EXPECT_NEAR(eff_dens(1, 2), c.want, 1e-12 * rho0);
        EXPECT_NEAR(all_arrays.melt_frac(2, 1), c.melt, 1e-15);
        // The call takes the column first and the array the row first: eff_dens(1, 2) must write
        // melt_frac(2, 1). In the molten case a swapped index would leave 0.65 here.
        EXPECT_EQ(all_arrays.melt_frac(1, 2), 0.0);
    }
}

TEST(Props, HeatCapacityAddsLatentHeatOnlyInsideTheIntervalAndShallow) {
    struct Case {
        const char* name;
        double temp;
        int row;  // element centre depths 500, 1500, 2500 m
        bool latent;
    };
    // The latent part is 4e5 / (1200 - 1000) = 2000, added to the 1000 of the phase. Both ends of
    // the melting interval count as inside, and so does a centre lying exactly on the depth limit.
    const Case cases[] = {
        {"inside, shallow", 1100.0, 1, true},        {"at the solidus", 1000.0, 1, true},
        {"at the liquidus", 1200.0, 1, true},        {"below the solidus", 999.0, 1, false},
        {"above the liquidus", 1201.0, 1, false},    {"exactly at the depth limit", 1100.0, 2, true},
        {"below the depth limit", 1100.0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        make_grid(3, 4, 1000.0, 1000.0);
        temp_arrays.temp.fill(c.temp);
        rheol.heat_cap(1) = 1000.0;
        mesh.Tsol = 1000.0;
        mesh.Tliq = 1200.0;
        mesh.xlatheat = 4.0e5;
        // Acts here as a depth in metres: 1500 equals the centre depth of row 2, the last row that
        // may take latent heat.
        mesh.Tcinj = 1500.0;
        EXPECT_DOUBLE_EQ(eff_cp(2, c.row), c.latent ? 1000.0 + 2000.0 : 1000.0);
    }
}

TEST(Props, HeatCapacityIgnoresThePhase) {
    // At 0 C the element is far below Tsol, so no latent heat can hide which table entry was read.
    // The element has phase 2 with 5000, yet the value of phase 1 comes back.
    setup(0.0);
    rheol.nlayer = 1;
    rheol.layer_phase(1) = 2;
    geom_arrays.phasez(1, 1) = 2.0;
    rheol.heat_cap(1) = 1000.0;
    rheol.heat_cap(2) = 5000.0;
    mesh.Tsol = 1000.0;
    mesh.Tliq = 1200.0;
    EXPECT_EQ(eff_cp(1, 1), 1000.0);
}

TEST(Props, ViscosityPowerLawMeltWeakeningAndLimits) {
    const double gas_r = 8.31447982788086;
    // The stored 727 C must become exactly 1000 K, offset 273, for E / (n R T) to equal ln 10; an
    // offset of 273.15 would miss the tolerance of 1e-12.
    const double e_act = 3.0 * gas_r * 1000.0 * std::log(10.0);  // exp term 10 at 727 C
    // The weight of vmin in the blend is the melt fraction over the bound, here about 0.5, which
    // gives about 1.6e20 Pa s between 1e18 and 2.5e22.
    const double w = 0.025 / 0.05000000074505806;
    // The field rel is a relative tolerance, and 0 asks for the exact limit. At rate 1e-15 the law
    // gives 0.25 * 1e10 * 1e6 * 1e6 = 2.5e21. At 1e-21 it gives 2.5e25 and is cut to 1e24; at 1e-9
    // it gives 2.5e17 and is raised to 1e18.
    struct Case {
        const char* name;
        double e2sr, vbc, e, melt, want, rel;
    };
    // n = 3, 0.75 A = 1e-18 MPa^-3/s: 0.25 * rate^(-2/3) * 1e6 * 1e6 Pa s without activation
    const Case cases[] = {
        {"stored rate", 1e-15, 0.0, 0.0, 0.0, 2.5e21, 1e-12},
        {"background rate vbc / box_width when the stored rate is 0", 0.0, 1e-10, 0.0, 0.0, 2.5e21, 1e-12},
        {"activation energy, gas constant in single precision", 1e-15, 0.0, e_act, 0.0, 2.5e22, 1e-12},
        // close to the geometric mean of vmin and the creep value; the bound held in single
        // precision moves it by about 1e-7
        {"melt 0.025: log-linear blend", 1e-15, 0.0, e_act, 0.025, std::pow(1e18, w) * std::pow(2.5e22, 1.0 - w),
         1e-11},
        {"melt at the single-precision bound: vmin", 1e-15, 0.0, e_act, 0.05000000074505806, 1e18, 0.0},
        {"melt 0.05 in double lies just below the bound", 1e-15, 0.0, e_act, 0.05, 1e18, 1e-6},
        {"melt above the bound: vmin", 1e-15, 0.0, e_act, 0.2, 1e18, 0.0},
        {"upper limit", 1e-21, 0.0, 0.0, 0.0, 1e24, 0.0},
        {"lower limit", 1e-9, 0.0, 0.0, 0.0, 1e18, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(727.0);  // melt_ts stays 0: the viscosity must use the stored melt fraction only
        rheol.creep_n(1) = 3.0;
        rheol.creep_a(1) = 1e-18 / 0.75;
        rheol.creep_e(1) = c.e;
        mesh.vmin = 1e18;
        mesh.vmax = 1e24;
        mesh.box_width = 1e5;
        kolm_ctrl.vbc = c.vbc;
        // Rate and melt go to row 1, column 2, the element that eff_visc(2, 1) reads with its
        // column-first arguments.
        rheol_arrays.e2sr(1, 2) = c.e2sr;
        all_arrays.melt_frac(1, 2) = c.melt;
        const double v = eff_visc(2, 1);
        EXPECT_NEAR(v, c.want, c.rel * c.want);
        EXPECT_GE(v, 1e18);
        EXPECT_LE(v, 1e24);
    }
}

// The creep prefactor (0.75 A)^(-1/n) is kept only for the pair of constants last seen by one
// cache: a second model run in the same process, or a second phase met in the same sweep, must
// get its own power law, not the first one's.
TEST(Props, CreepPrefactorFollowsTheConstantsOfEachRunAndPhase) {
    // The power law without activation energy, melt or limits, computed afresh on each call so
    // that it cannot share a stale prefactor with the tested code.
    const auto closed_form = [](double a, double n, double rate) {
        return 0.25 * std::pow(rate, 1.0 / n - 1.0) * std::pow(0.75 * a, -1.0 / n) * 1e6;
    };
    struct Run {
        double a, n;
    };
    // The second entry changes only A and the third, against the first, only n. A prefactor tied
    // to just one of the two constants would therefore be caught. The expected values are about
    // 2.5e21, 7.3e21 and 7.9e21 Pa s.
    const Run runs[] = {{1e-18 / 0.75, 3.0}, {4e-20 / 0.75, 3.0}, {1e-18 / 0.75, 2.0}};
    const double rate = 1e-15;
    for (const Run& r : runs) {
        setup(727.0);
        rheol.creep_n(1) = r.n;
        rheol.creep_a(1) = r.a;
        rheol.creep_e(1) = 0.0;
        // Limits this wide never touch the results; a clamp could make different prefactors look
        // alike.
        mesh.vmin = 1e10;
        mesh.vmax = 1e40;
        rheol_arrays.e2sr(1, 2) = rate;
        const double want = closed_form(r.a, r.n, rate);
        EXPECT_NEAR(eff_visc(2, 1), want, 1e-12 * want) << "a new run with A = " << r.a << ", n = " << r.n;
    }

    // One cache across two phases of one sweep, met alternately.
    setup(727.0);
    mesh.vmin = 1e10;
    mesh.vmax = 1e40;
    rheol.main_phase = 1;
    // Both phases are listed as layers, since the grid helper leaves phase 1 as the only known
    // one.
    rheol.nlayer = 2;
    rheol.layer_phase(1) = 1;
    rheol.layer_phase(2) = 2;
    // The phase number indexes runs directly, so phases 1 and 2 take its second and third entries,
    // which differ in both A and n.
    for (int p = 1; p <= 2; ++p) {
        rheol.creep_n(p) = runs[p].n;
        rheol.creep_a(p) = runs[p].a;
        rheol.creep_e(p) = 0.0;
    }
    CreepPrefactor cache;
    // The phases come in the order 1, 2, 1, 2. The second pass returns to constants the cache has
    // met before but has since replaced.
    for (int pass = 0; pass < 2; ++pass) {
        for (int p = 1; p <= 2; ++p) {
            geom_arrays.phasez(1, 2) = p;
            rheol_arrays.e2sr(1, 2) = rate;
            const double want = closed_form(runs[p].a, runs[p].n, rate);
            EXPECT_NEAR(eff_visc(2, 1, cache), want, 1e-12 * want) << "phase " << p << ", pass " << pass;
        }
    }
}
