// Heat transport step: stationary linear profiles, conservation, sources, boundary rules, stops.
#include "thermal/therm.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/state.hpp"
#include "support/grids.hpp"
#include "support/scratch.hpp"

using namespace tolvena;

namespace {

// A grid of nxe x nze elements of dx x dz metres with one phase of plain properties: no
// latent heat, no hydrothermal enhancement. Heat runs inside a scratch directory, because a
// stop writes the log.
struct ThermGrid : ::testing::Test {
    tolvena::testing::ScratchCwd scratch;
    static constexpr double rho = 3000.0, cp = 1000.0, cond = 3.0;
    static constexpr double kappa = cond / rho / cp;

    void SetUp() override {
        reset_state();
        process.sec_year = 3.1558e7;
        rheol.nphase = 1;
        rheol.main_phase = 1;
        rheol.rho0(1) = rho;
        rheol.heat_cap(1) = cp;
        rheol.conductivity(1) = cond;
        rheol.irheol(1) = 6;
        mesh.Tsol = 1.0e9;  // no melting interval reached
        mesh.Tliq = 2.0e9;
        therm.itemp_bc = 1;
    }

    // Rectangular grid; phasez 1 everywhere.
    void grid(int nxe, int nze, double dx, double dz) {
        tolvena::testing::rect_grid(nxe, nze, dx, dz);
        for (int i = 1; i < mesh.nx; ++i)
            for (int j = 1; j < mesh.nz; ++j) geom_arrays.phasez(j, i) = 1.0;
        areas();
        kolm_ctrl.dtmax_therm = std::min(dx, dz) * std::min(dx, dz) / kappa;
    }

    // Inverse double signed areas of the first-pair triangles, from the current coordinates.
    static void areas() {
        const auto& c = geom_arrays.cord;
        for (int i = 1; i < mesh.nx; ++i)
            for (int j = 1; j < mesh.nz; ++j) {
                auto twice = [&](int ja, int ia, int jb, int ib, int jc, int ic) {
                    return (c(jb, ib, 1) - c(ja, ia, 1)) * (c(jc, ic, 2) - c(ja, ia, 2)) -
                           (c(jc, ic, 1) - c(ja, ia, 1)) * (c(jb, ib, 2) - c(ja, ia, 2));
                };
                geom_arrays.area(1, j, i) = 1.0 / twice(j, i, j + 1, i, j, i + 1);
                geom_arrays.area(2, j, i) = 1.0 / twice(j + 1, i, j + 1, i + 1, j, i + 1);
            }
    }

    // Lumped node area: a third of every first-pair triangle around the node.
    static double node_area(int j, int i) {
        double a = 0.0;
        const auto& ar = geom_arrays.area;
        if (j > 1 && i > 1) a += 0.5 / ar(2, j - 1, i - 1) / 3.0;
        if (j < mesh.nz && i > 1) a += (0.5 / ar(1, j, i - 1) + 0.5 / ar(2, j, i - 1)) / 3.0;
        if (j > 1 && i < mesh.nx) a += (0.5 / ar(1, j - 1, i) + 0.5 / ar(2, j - 1, i)) / 3.0;
        if (j < mesh.nz && i < mesh.nx) a += 0.5 / ar(1, j, i) / 3.0;
        return a;
    }

    // Runs one heat step of length dt ending at the current time.
    static void step(double dt) {
        therm.time_therm = process.time;
        process.time += dt;
        ko_therm();
    }
};

TEST_F(ThermGrid, LinearGeothermIsStationaryOnRegularAndSkewedGrids) {
    struct Case {
        const char* name;
        double skew;  // interior node displacement, fraction of the spacing
    };
    const Case cases[] = {{"rectangular", 0.0}, {"skewed interior", 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid(6, 5, 1000.0, 1000.0);
        auto& cord = geom_arrays.cord;
        // Distort only nodes off the boundary rows and off the side columns and their neighbours,
        // so that the boundary rules see the same linear profile.
        for (int i = 3; i <= mesh.nx - 2; ++i)
            for (int j = 2; j <= mesh.nz - 1; ++j) {
                cord(j, i, 1) += c.skew * 1000.0 * ((i + j) % 2 == 0 ? 1.0 : -0.7);
                cord(j, i, 2) += c.skew * 1000.0 * ((i * j) % 3 == 0 ? 0.5 : -0.4);
            }
        areas();
        auto& temp = temp_arrays.temp;
        const double grad = 0.025;  // K/m
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j) temp(j, i) = 10.0 - grad * cord(j, i, 2);
        therm.t_top = 10.0;
        therm.bot_bc = temp(mesh.nz, 1);
        const auto before = temp;
        step(0.4 * kolm_ctrl.dtmax_therm);
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j) EXPECT_NEAR(temp(j, i), before(j, i), 1e-10) << j << "," << i;
    }
}

TEST_F(ThermGrid, HotNodeSpreadsToItsFourAxisNeighboursAndConservesHeat) {
    grid(8, 8, 1000.0, 1000.0);
    auto& temp = temp_arrays.temp;
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) temp(j, i) = 100.0;
    therm.t_top = 100.0;
    therm.bot_bc = 100.0;
    temp(5, 5) = 200.0;
    auto heat = [&] {
        double s = 0.0;
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j) s += node_area(j, i) * temp(j, i);
        return s;
    };
    const double h0 = heat();
    const double dt = 0.1 * kolm_ctrl.dtmax_therm;
    step(dt);
    // Five-point stencil on a rectangular grid: r = kappa dt / h^2.
    const double r = kappa * dt / 1.0e6;
    EXPECT_NEAR(temp(5, 5), 200.0 - 4.0 * r * 100.0, 1e-9);
    for (auto [j, i] : {std::pair{4, 5}, {6, 5}, {5, 4}, {5, 6}}) EXPECT_NEAR(temp(j, i), 100.0 + r * 100.0, 1e-9);
    for (auto [j, i] : {std::pair{4, 6}, {6, 4}, {4, 4}, {6, 6}}) EXPECT_NEAR(temp(j, i), 100.0, 1e-9);
    EXPECT_NEAR(heat(), h0, 1e-12 * h0);
}

TEST_F(ThermGrid, SourcesHeatUniformlyAndShearHeatingOnlyOutsideHeatOnlyMode) {
    struct Case {
        const char* name;
        int imode_therm, ishear_heat;
        double source, shrheat;  // W/kg, W/m3
        double rate;             // expected K/s
    };
    const Case cases[] = {
        {"radiogenic", 2, 0, 1.0e-9, 0.0, 1.0e-9 / cp},
        {"shear heating with mechanics", 0, 1, 0.0, 3.0e-6, 3.0e-6 / rho / cp},
        {"shear heating ignored in heat-only mode", 2, 1, 0.0, 3.0e-6, 0.0},
        {"shear heating switched off", 0, 0, 0.0, 3.0e-6, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid(4, 4, 1000.0, 500.0);
        therm.imode_therm = c.imode_therm;
        therm.ishear_heat = c.ishear_heat;
        for (int i = 1; i < mesh.nx; ++i)
            for (int j = 1; j < mesh.nz; ++j) {
                temp_arrays.source(j, i) = c.source;
                temp_arrays.shrheat(j, i) = c.shrheat;
            }
        temp_arrays.temp.fill(0.0);
        const double dt = 0.2 * kolm_ctrl.dtmax_therm;
        step(dt);
        // Interior nodes, whose neighbours all started at the same temperature.
        for (int i = 2; i <= mesh.nx - 1; ++i)
            for (int j = 2; j <= mesh.nz - 1; ++j)
                EXPECT_NEAR(temp_arrays.temp(j, i), c.rate * dt, 1e-12) << j << "," << i;
    }
}

TEST_F(ThermGrid, FluxBottomSetsTheGradientOfFluxOverConductivity) {
    grid(3, 4, 1000.0, 1000.0);
    geom_arrays.cord(mesh.nz, 2, 2) -= 500.0;  // a deeper last element under the second column
    areas();
    temp_arrays.temp.fill(300.0);
    therm.itemp_bc = 2;
    therm.bot_bc = 0.06;  // W/m2
    step(0.1 * kolm_ctrl.dtmax_therm);
    const auto& t = temp_arrays.temp;
    const auto& z = geom_arrays.cord;
    const int nz = mesh.nz;
    for (int i = 2; i <= mesh.nx - 1; ++i) {
        const double h = z(nz - 1, i, 2) - z(nz, i, 2);
        EXPECT_NEAR(t(nz, i) - t(nz - 1, i), 0.02 * h, 1e-9) << "column " << i;  // 20 K per km
    }
    EXPECT_NEAR(t(nz, 2) - t(nz - 1, 2), 30.0, 1e-9);
}

TEST_F(ThermGrid, HalfSpaceBottomFollowsTheRidgeAgeAndSidesCopyTheirNeighbours) {
    grid(4, 3, 2000.0, 1000.0);
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) temp_arrays.temp(j, i) = 50.0 * j + 7.0 * i * i;
    all_arrays.vel(2, mesh.nx, 1) = 1.0e-9;  // the spreading speed: second node of the right side
    all_arrays.vel(1, mesh.nx, 1) = 4.0e-9;
    all_arrays.vel(2, 1, 1) = -4.0e-9;
    therm.itemp_bc = 3;
    therm.t_top = 5.0;
    therm.t_bot = 1300.0;
    step(0.1 * kolm_ctrl.dtmax_therm);
    const auto& t = temp_arrays.temp;
    const int nx = mesh.nx, nz = mesh.nz;
    for (int i = 2; i <= nx - 1; ++i) {
        const double s = 2.0 * std::sqrt(kappa * geom_arrays.cord(nz, i, 1) / 1.0e-9);
        EXPECT_DOUBLE_EQ(t(nz, i), 1300.0 - 1300.0 * std::erfc(3000.0 / s)) << "column " << i;
        EXPECT_EQ(t(1, i), 5.0);
    }
    for (int j = 1; j <= nz; ++j) {
        EXPECT_EQ(t(j, 1), t(j, 2)) << "row " << j;
        EXPECT_EQ(t(j, nx), t(j, nx - 1)) << "row " << j;
    }
}

TEST_F(ThermGrid, ZeroLengthStepChangesOnlyTheBoundaries) {
    grid(4, 4, 1000.0, 1000.0);
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) temp_arrays.temp(j, i) = (j * 37 + i * i * 11) % 97;
    step(0.2 * kolm_ctrl.dtmax_therm);
    const auto before = temp_arrays.temp;
    therm.t_top = -3.0;
    therm.bot_bc = 500.0;
    ko_therm();  // same model time as the update just made
    EXPECT_EQ(therm.nterm, 2);
    EXPECT_EQ(therm.dt_therm, 0.0);
    EXPECT_EQ(temp_arrays.temp0(3, 3), before(3, 3));
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) {
            const double expect = j == 1 ? -3.0 : j == mesh.nz ? 500.0 : before(j, i);
            EXPECT_EQ(temp_arrays.temp(j, i), expect) << j << "," << i;
        }
}

// Reports from the exiting child whether temp still holds what it held before the call.
NodeArr<double> saved_temp;
void report_temp() {
    std::fprintf(stderr, temp_arrays.temp.data == saved_temp.data ? "temp unchanged\n" : "temp changed\n");
}

TEST_F(ThermGrid, StepAboveTheStableLimitStopsWith37BeforeTouchingTemp) {
    grid(3, 3, 1000.0, 1000.0);
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) temp_arrays.temp(j, i) = 10.0 * j + i;
    therm.t_top = 99.0;
    saved_temp = temp_arrays.temp;
    therm.time_therm = 0.0;
    process.time = 1.5 * kolm_ctrl.dtmax_therm;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            std::atexit(report_temp);
            ko_therm();
        },
        ::testing::ExitedWithCode(37), "dt_therm = .* , dtmax_therm = .*STOP 37.*temp unchanged");
    EXPECT_NE(scratch.read("sys.msg").find("DT_THERM is larger than DTMAX_THERM"), std::string::npos);
}

TEST_F(ThermGrid, HalfSpaceBottomWithoutSpreadingStopsWithStatusOne) {
    grid(3, 3, 1000.0, 1000.0);
    therm.itemp_bc = 3;
    therm.t_bot = 1300.0;
    therm.time_therm = 0.0;
    process.time = 0.1 * kolm_ctrl.dtmax_therm;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ko_therm();
        },
        ::testing::ExitedWithCode(1), "KO_THERM:  Cannot use itemp_bc=3 with zero side boundary velocities");
}

}  // namespace
