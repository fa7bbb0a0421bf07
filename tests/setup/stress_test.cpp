// Initial lithostatic stress: the uniform column, the compressible and thermal density terms,
// phase-0 elements, and the bottom reference pressure with its file.
#include "setup/stress.hpp"

#include <gtest/gtest.h>

#include <string>

#include "driver/state.hpp"
#include "setup/setup_fixture.hpp"

using namespace tolvena;
using setup_fixture::InScratch;
using setup_fixture::rect_grid;

namespace {

// One phase of density 3000 under g = 10; no melting over the temperatures used here.
void uniform_phase(int ph) {
    rheol.rho0(ph) = 3000.0;
    rheol.melt_ts(ph) = rheol.melt_tk(ph) = rheol.melt_tl(ph) = 5000.0;
    stress.g = 10.0;
}

// The arguments run row, column, triangle, while the storage runs component, triangle, row,
// column.
double sxx(int j, int i, int k = 1) {
    return all_arrays.tri_stress(1, k, j, i);
}

}  // namespace

using InitStress = InScratch;

// Each row weighs 3000 * 10 * 1000 = 30 MPa and stress is taken at mid-row, negative in
// compression: row 1 has half a row above its middle, 15 MPa, and row 10 has 9.5 rows, 285 MPa.
// The bottom pressure is positive and counts all ten rows, 300 MPa.
TEST_F(InitStress, UniformColumnIsLithostaticAndSetsThePressureAtTheBottom) {
    rect_grid(2, 10, 1000.0, 1000.0);
    rheol.main_phase = 1;
    uniform_phase(1);
    stress.ibot_support = 2;
    stress.pisos = 1.0;
    init_stress();
    EXPECT_DOUBLE_EQ(sxx(1, 1), -15.0e6);
    EXPECT_DOUBLE_EQ(sxx(10, 1), -285.0e6);
    EXPECT_DOUBLE_EQ(sxx(10, 2), -285.0e6);
    for (int k = 1; k <= 4; ++k) {
        const auto& s = all_arrays.tri_stress;
        EXPECT_DOUBLE_EQ(s(1, k, 5, 2), -135.0e6);
        EXPECT_DOUBLE_EQ(s(2, k, 5, 2), -135.0e6);
        EXPECT_DOUBLE_EQ(s(4, k, 5, 2), -135.0e6);
        // The three other components are equal, so the state is isotropic and this one must stay
        // zero.
        EXPECT_EQ(s(3, k, 5, 2), 0.0);
    }
    EXPECT_DOUBLE_EQ(stress.pisos, 300.0e6);
    EXPECT_EQ(std::stod(scratch.read("pisos.rs")), 300.0e6);
}

TEST_F(InitStress, OtherBottomSupportKeepsTheGivenPressureAndWritesIt) {
    rect_grid(1, 2, 1000.0, 1000.0);
    rheol.main_phase = 1;
    uniform_phase(1);
    stress.ibot_support = 1;
    // The two rows weigh 60 MPa, so a pressure computed from the column could not be mistaken for
    // this given value.
    stress.pisos = 1.25e8;
    init_stress();
    EXPECT_EQ(stress.pisos, 1.25e8);
    EXPECT_EQ(std::stod(scratch.read("pisos.rs")), 1.25e8);
}

TEST_F(InitStress, CompressibleAndWarmDensityIncrements) {
    rect_grid(1, 3, 1000.0, 2000.0);
    rheol.main_phase = 1;
    uniform_phase(1);
    rheol.alpha_t(1) = 3.0e-5;
    rheol.beta_p(1) = 1.0e-11;
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 4; ++j) temp_arrays.temp(j, i) = 200.0 * (j - 1);  // element means 100, 300, 500
    init_stress();
    // p is the pressure at the top of the current row and grows by dp per row; the stress at
    // mid-row takes half of dp. In the first row q is 3000 * 0.997 * 10 * 2000 = 59.82 MPa.
    double p = 0.0;
    for (int j = 1; j <= 3; ++j) {
        const double t = 200.0 * (j - 1) + 100.0;
        const double q = 3000.0 * (1.0 - 3.0e-5 * t) * 10.0 * 2000.0;
        const double dp = q * (1.0 - 1.0e-11 * p) / (1.0 + 0.5e-11 * q);
        EXPECT_NEAR(sxx(j, 1, 3), -(p + 0.5 * dp), 1e-6) << "row " << j;
        EXPECT_LT(dp, q);
        p += dp;
    }
}

TEST_F(InitStress, PhaseZeroElementsAreSkippedAndCarryNoWeight) {
    rect_grid(2, 3, 1000.0, 1000.0);
    rheol.main_phase = 1;
    rheol.nlayer = 1;
    rheol.layer_phase(1) = 0;  // listed so that the lookup can return it
    uniform_phase(1);
    // Phase 0 is listed here, so elements left at 0 would be skipped as well; the fill makes the
    // top element of column 2 the only one.
    geom_arrays.phasez.fill(1.0);
    geom_arrays.phasez(1, 2) = 0.0;
    // This marker value shows that the skipped element is not written at all, rather than written
    // with zero.
    all_arrays.tri_stress(1, 2, 1, 2) = -7.0;
    stress.ibot_support = 2;
    init_stress();
    EXPECT_EQ(sxx(1, 2, 2), -7.0);
    EXPECT_EQ(sxx(1, 2, 1), 0.0);
    EXPECT_DOUBLE_EQ(sxx(2, 2), -15.0e6);
    EXPECT_DOUBLE_EQ(sxx(3, 2), -45.0e6);
    EXPECT_DOUBLE_EQ(stress.pisos, 90.0e6);  // from the first column only
}
