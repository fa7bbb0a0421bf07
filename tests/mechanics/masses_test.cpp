// Nodal masses, the smallest element size, the step limits and the adaptation of dt.
#include "mechanics/masses.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/state.hpp"
#include "mechanics/rect_grid.hpp"
#include "support/inp.hpp"
#include "support/scratch.hpp"

using namespace tolvena;
using tolvena::testing::make_grid;

namespace {

// About 3e-8 larger than 1/12 in relative terms, so expectations held to 1e-12 or 1e-13 must use
// this value and not 1.0 / 12.0.
constexpr double c12 = 0.0833333358168602;  // 1/12 as the model holds it
constexpr double sec_year = 3.1558e7;

// A grid of w x h rectangles of one cold, solid phase: rho0 3000, k 3, cp 1000.
void setup(int nx, int nz, double w, double h) {
    // Each case starts from a reset state. Tests change single values after calling setup, since
    // setup would overwrite them.
    reset_state();
    make_grid(nx, nz, w, h);
    process.sec_year = sec_year;
    rheol.rho0(1) = 3000.0;
    rheol.lame_l(1) = 3.0e10;
    rheol.lame_m(1) = 3.0e10;
    rheol.conductivity(1) = 3.0;
    rheol.heat_cap(1) = 1000.0;
    rheol.melt_ts(1) = rheol.melt_tk(1) = rheol.melt_tl(1) = 2000.0;
    rheol.irheol(1) = 1;
    mesh.Tsol = 1000.0;
    mesh.Tliq = 1200.0;
    mesh.vmin = 1e19;
    // With both fractions at 0.5, a step derived from the boundary speed uses a quarter of the
    // smallest altitude; frac_final differs from frac_start so that the ramp between them can be
    // seen.
    kolm_ctrl.frac_el = 0.5;
    kolm_ctrl.frac_start = 0.5;
    kolm_ctrl.frac_final = 0.1;
    kolm_ctrl.frac_maxw = 0.1;
}

}  // namespace

TEST(Masses, RealMassesOfARectangularElementAndAnInteriorNode) {
    setup(3, 3, 40.0, 30.0);
    rmasses();
    // Each corner belongs to three of the element's four overlapping triangles, and each gives it
    // rho * w * h / 12. Here that is 3 * 3000 * 1200 / 12 = 9.0e5.
    const double share = 3000.0 * c12 * 3.0 * 40.0 * 30.0;  // rho*w*h/4, with 1/12 in single precision
    const auto& m = all_arrays.mass_real;
    for (int j : {1, 3})
        for (int i : {1, 3}) {
            SCOPED_TRACE(j * 10 + i);
            EXPECT_NEAR(m(j, i), share, 1e-13 * share);
        }
    // A node on the side is shared by two elements and the interior node by four, which gives
    // 1.8e6 and 3.6e6.
    EXPECT_NEAR(m(1, 2), 2.0 * share, 1e-13 * share);
    EXPECT_NEAR(m(2, 2), 4.0 * share, 1e-13 * share);  // rho*w*h
    // The single-precision constant shifts this mass by about 0.11, far above the threshold of
    // 0.0036, so a double-precision 1/12 would be noticed.
    EXPECT_GT(std::fabs(m(2, 2) - 3000.0 * 40.0 * 30.0), 1e-9 * m(2, 2)) << "1/12 must be the single-precision value";
}

TEST(Masses, SmallestAltitude) {
    struct Case {
        const char* name;
        int nx;
        double x3;  // x of the third node column (uniform: 80)
        double want;
    };
    // The altitude over the diagonal is w h / sqrt(w^2 + h^2): 1200 / 50 = 24 for the uniform
    // grid. Moving the third column to x = 50 leaves a width of 10, hence 300 / 31.6 = 9.49. A
    // single node column has no elements, so the large starting value comes back.
    const Case cases[] = {
        {"uniform 40 x 30 grid: altitude over the diagonal", 4, 80.0, 24.0},
        {"one narrow column of width 10", 4, 50.0, 300.0 / std::sqrt(1000.0)},
        {"a single node column", 1, 80.0, 9.99999944211969e+27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(4, 3, 40.0, 30.0);
        for (int j = 1; j <= 3; ++j) {
            geom_arrays.cord(j, 3, 1) = c.x3;
            // The fourth column moves along with the third, so the last elements keep their width
            // of 40 and only the middle ones become narrow.
            geom_arrays.cord(j, 4, 1) = c.x3 + 40.0;
        }
        // The areas have to follow the moved coordinates.
        tolvena::testing::set_areas();
        // Set last, so that the grid and its areas are still built for four columns when the case
        // asks for one.
        mesh.nx = c.nx;
        EXPECT_NEAR(dlmin_prop(), c.want, 1e-12 * c.want);
    }
}

TEST(Masses, StableStepByModeAndBoundarySpeed) {
    struct Case {
        const char* name;
        int mode, ny_inject;
        double vbc, rate_brittle, want;
    };
    const double len = 24.0 * 0.5 * 0.5;  // dl * frac_el * frac_start
    // len is 6 m, so vbc 3e-10 gives 2e10 s. Injection at 2e-10 takes off 1e-10 for ny_inject 1
    // and 2 alike, giving 3e10 s. At 6e-10 nothing is left of vbc and a minimum speed steps in.
    // Mode 0 leaves out frac_start: 12 m at the real wave speed takes about 2.9e-3 s.
    const Case cases[] = {
        {"mode 2, vbc 3e-10", 2, 0, 3e-10, 0.0, len / 3e-10},
        {"mode 2, injection on one side takes half its rate", 2, 1, 3e-10, 2e-10, len / 2e-10},
        {"mode 2, injection on two sides", 2, 2, 3e-10, 2e-10, len / 2e-10},
        {"mode 2, injection mode 3 takes nothing off", 2, 3, 3e-10, 2e-10, len / 3e-10},
        {"mode 2, injection outruns vbc: 0.05 cm/yr", 2, 1, 3e-10, 6e-10,
         len / (0.05000000074505806 / sec_year / 100.0)},
        {"mode 2, vbc 0: 1 cm/yr", 2, 0, 0.0, 0.0, len / (1.0 / sec_year / 100.0)},
        {"mode 1: the fixed step", 1, 0, 3e-10, 0.0, 1234.5},
        {"mode 0: real wave speed", 0, 0, 3e-10, 0.0,
         24.0 * 0.5 * std::sqrt(3000.0 / (3.0e10 + 0.6665999889373779 * 3.0e10))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(4, 3, 40.0, 30.0);
        kolm_ctrl.imass_scale = c.mode;
        kolm_ctrl.dt_fix = 1234.5;
        kolm_ctrl.vbc = c.vbc;
        mesh.ny_inject = c.ny_inject;
        mesh.rate_inject_brittle = c.rate_brittle;
        // The mode 0 expectation below reads mass_real, so the real masses must be formed first.
        rmasses();
        dt_mass();
        EXPECT_NEAR(kolm_ctrl.dt_stable, c.want, 1e-12 * c.want);
        // The reduction for injection and the replacement speeds must not be written back into
        // vbc.
        EXPECT_EQ(kolm_ctrl.vbc, c.vbc);
        // dl^2 / kappa with kappa = 3 / 3000 / 1000
        EXPECT_NEAR(kolm_ctrl.dtmax_therm, 24.0 * 24.0 / 1e-6, 1e-3);
        // The phase has rheology code 1, so no Maxwell limit applies and the large starting value
        // stays.
        EXPECT_EQ(kolm_ctrl.dt_relax, 9.99999944211969e+27);
        // an interior node: a compression wave crosses dl * frac_el in dt_stable
        const double modulus = 3.0e10 + 0.6665999889373779 * 3.0e10;
        const double r = kolm_ctrl.dt_stable / (24.0 * 0.5);
        // Outside mode 0 the modulus times r^2 acts as a density. The interior node collects
        // twelve triangle shares, three from each of four elements, each c12 * w * h times that
        // density.
        const double want_inert = c.mode == 0 ? all_arrays.mass_real(2, 2) : modulus * r * r * c12 * 12.0 * 40.0 * 30.0;
        EXPECT_NEAR(all_arrays.mass_inert(2, 2), want_inert, 1e-12 * want_inert);
    }
}

// The inertial mass is M (dt_stable / (dl frac_el))^2 / 12: the square is formed before it
// multiplies the modulus, which differs in the last bits from multiplying by the ratio twice.
TEST(Masses, InertialMassSquaresTheStepRatioFirst) {
    const double modulus = 3.0e10 + 0.6665999889373779 * 3.0e10;
    bool orders_differ = false;
    // Most of what this test needs is a step at which the two orders round differently; the loop
    // tries up to 64 and checks the first one found.
    for (int n = 1; n <= 64 && !orders_differ; ++n) {
        setup(3, 3, 40.0, 30.0);
        // Mode 1 takes dt_fix as the stable step unchanged, so the ratio can be rebuilt here to
        // the last bit.
        kolm_ctrl.imass_scale = 1;
        kolm_ctrl.dt_fix = 1000.0 + 0.37 * n;
        dt_mass();
        // The altitude comes from dlmin_prop and not from the literal 24, which could differ in
        // the last bits and spoil an exact comparison.
        const double r = kolm_ctrl.dt_fix / (dlmin_prop() * kolm_ctrl.frac_el);
        if (modulus * (r * r) == modulus * r * r) continue;
        orders_differ = true;
        SCOPED_TRACE(n);
        const double m = modulus * (r * r) * c12;
        const auto& area = geom_arrays.area;
        // corner (1,1) of element (1,1) belongs to its triangles 1, 3 and 4
        const double want = m / area(1, 1, 1) + m / area(3, 1, 1) + m / area(4, 1, 1);
        EXPECT_EQ(all_arrays.mass_inert(1, 1), want);
    }
    // Without this the test would pass with nothing compared, had every step been skipped.
    ASSERT_TRUE(orders_differ) << "no step found where the two orders round differently";
}

TEST(Masses, StepFractionRampsHyperbolically) {
    struct Case {
        int nloop, mstep;
        double want;
    };
    const double fs = 0.5, ff = 0.1;
    // The fraction is fs + (ff - fs) / d. From nloop 1001 to 2000 d is 2001 - nloop: 1500 gives
    // 0.5 - 0.4 / 501 = 0.4992, and 2000 gives 0.1. At nloop 5000 mstep decides, with d = 1001 -
    // mstep down to 1, so most of the drop comes in the last few steps.
    const Case cases[] = {
        {1, 1, fs},
        {1000, 1000, fs},
        {1001, 1001, fs + (ff - fs) / 1000.0},
        {1500, 1500, fs + (ff - fs) / 501.0},
        {2000, 2000, ff},
        {5000, 1, fs + (ff - fs) / 1000.0},  // soon after a remeshing
        {5000, 1000, ff},
        {5000, 1001, ff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nloop * 10000 + c.mstep);
        setup(4, 3, 40.0, 30.0);
        kolm_ctrl.imass_scale = 2;
        kolm_ctrl.vbc = 3e-10;
        process.nloop = c.nloop;
        process.mstep = c.mstep;
        dt_mass();
        // Multiplying by the boundary speed and dividing by dl * frac_el undoes the step formula
        // and leaves the fraction alone.
        EXPECT_NEAR(kolm_ctrl.dt_stable * 3e-10 / (24.0 * 0.5), c.want, 1e-14);
    }
}

TEST(Masses, MaxwellStepLimit) {
    struct Case {
        const char* name;
        int ivis_present, irheol;
        double mu, vmin, want;
    };
    const double none = 9.99999944211969e+27;
    const double floor19 = 9.999999980506448e+18;
    // The limit is frac_maxw * viscosity / modulus, with the viscosity held at 1e19 or above: 0.1
    // * 1e19 / 3e10 = 3.3e7 s although vmin is 1e18. The bound on the modulus is strict, so a
    // value equal to the single-precision 1e11 sets no limit.
    const Case cases[] = {
        {"Maxwell phase, vmin below 1e19: modulus scaled", 1, 3, 3e10, 1e18, 0.1 * floor19 / 3e10},
        {"visco-plastic phase, vmin above 1e19", 1, 12, 3e10, 1e20, 0.1 * 1e20 / 3e10},
        {"modulus at 1e11 sets no limit", 1, 3, 99999997952.0, 1e20, none},
        {"modulus just below 1e11", 1, 3, 9.9e10, 1e20, 0.1 * 1e20 / 9.9e10},
        {"other rheology code", 1, 11, 3e10, 1e20, none},
        {"no viscous phase present", 0, 3, 3e10, 1e20, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup(3, 3, 40.0, 30.0);
        kolm_ctrl.imass_scale = 1;
        kolm_ctrl.dt_fix = 1.0;
        kolm_ctrl.ivis_present = c.ivis_present;
        rheol.irheol(1) = c.irheol;
        rheol.lame_m(1) = c.mu;
        mesh.vmin = c.vmin;
        dt_mass();
        EXPECT_NEAR(kolm_ctrl.dt_relax, c.want, 1e-12 * c.want);
    }
}

TEST(Masses, DtAdjustBranchesAndFloor) {
    struct Case {
        const char* name;
        double bal, dt, relax, want;
    };
    // Growth multiplies dt by 1.2 and shrinking divides by it. The result is then held at or above
    // the smaller of dt_stable and dt_relax: 36 / 1.2 = 30 is raised to 40, not to 50. A balance
    // equal to bal_low does not count as balanced, so dt stays.
    const Case cases[] = {
        {"balanced: grow", 0.001, 100.0, 1e28, 120.0},
        {"out of balance: shrink", 0.5, 120.0, 1e28, 100.0},
        {"in between: unchanged", 0.05, 100.0, 1e28, 100.0},
        {"in between, below the stable step: raised", 0.05, 10.0, 1e28, 50.0},
        {"shrinking below the Maxwell limit: raised to it", 0.5, 36.0, 40.0, 40.0},
        {"exactly at the levels: unchanged", 0.01, 100.0, 1e28, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        kolm_ctrl.bal_low = 0.01;
        kolm_ctrl.bal_high = 0.1;
        kolm_ctrl.dt_mult = 1.2;
        kolm_ctrl.dt_stable = 50.0;
        kolm_ctrl.dt_relax = c.relax;
        kolm_ctrl.bal_max = c.bal;
        process.dt = c.dt;
        dt_adjust();
        EXPECT_NEAR(process.dt, c.want, 1e-12 * c.want);
    }
}

TEST(Masses, NewStartOfTheRiftExampleStepsByTheStableStep) {
    // 3000 m x 1875 m elements: dl = 1590 m; dt = dl * frac_el * frac_start / vbc, held by
    // dt_mult = 1, is 0.079519 Myr
    tolvena::testing::Scratch s;
    s.write("tolvena.inp", tolvena::testing::param_file({{62, "250."}}));
    const auto r = s.run();
    EXPECT_EQ(r.status, 231) << r.err;
    EXPECT_NE(r.out.find("Time[My]= 0.079519"), std::string::npos) << r.out;
    // Twice the first time, so the second step is as long as the first.
    EXPECT_NE(r.out.find("Time[My]= 0.159038"), std::string::npos) << r.out;
}
