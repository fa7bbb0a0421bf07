// Remeshing: the new grid of each mode and the fields carried over to it.
#include "remesh/remesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "driver/state.hpp"
#include "setup/temp.hpp"
#include "support/scratch.hpp"
#include "surface/surf.hpp"

namespace tolvena {
namespace {

constexpr int nex = 6, nez = 4;
constexpr double width = 6000.0, depth = -3000.0;

// A model of nex x nez elements in two x zones and one z zone, built as a new start would
// (box from x0 = -1000, z0 = 0), with one elastic phase and smooth fields.
void model() {
    reset_state();
    mesh.nx = nex + 1;
    mesh.nz = nez + 1;
    mesh.x0 = -1000.0;
    mesh.z0 = 0.0;
    mesh.box_width = width;
    mesh.box_depth = depth;
    mesh.nzone_x = 2;
    mesh.nelem_zone_x(1) = 2;
    mesh.size_zone_x(1) = 0.5;  // two elements of 1500 m, four of 750 m
    mesh.nelem_zone_x(2) = 4;
    mesh.size_zone_x(2) = 0.5;
    mesh.nzone_z = 1;
    mesh.nelem_zone_z(1) = nez;
    mesh.size_zone_z(1) = 1.0;
    mesh.remesh_mode = 1;
    mesh.Tsol = 1000.0;
    mesh.Tliq = 1200.0;
    rheol.nphase = 1;
    rheol.main_phase = 1;
    rheol.irheol(1) = 1;
    rheol.rho0(1) = 3000.0;
    rheol.lame_l(1) = 3.0e10;
    rheol.lame_m(1) = 3.0e10;
    rheol.conductivity(1) = 3.0;
    rheol.heat_cap(1) = 1000.0;
    kolm_ctrl.frac_el = 0.5;
    process.sec_year = 3.1558e7;
    auto& cord = geom_arrays.cord;
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) {
            cord(j, i, 1) = mesh.x0 + (i <= 3 ? 1500.0 * (i - 1) : 3000.0 + 750.0 * (i - 3));
            cord(j, i, 2) = depth / nez * (j - 1);
        }
    for (int i = 1; i <= nex; ++i)
        for (int j = 1; j <= nez; ++j) {
            const double s = std::sin(0.7 * i + 1.3 * j);
            for (int c = 1; c <= 4; ++c)
                for (int k = 1; k <= 4; ++k) all_arrays.tri_stress(c, k, j, i) = 1.0e6 * (s + c + 0.1 * k);
            for (int c = 1; c <= 3; ++c) all_arrays.strain(c, j, i) = 0.01 * c * s;
            rheol_arrays.aps(j, i) = 0.5 + 0.4 * s;
            rheol_arrays.visc(j, i) = 1.0e21 * (2.0 + s);
            geom_arrays.phasez(j, i) = 1.0;
            geom_arrays.rmarker(j, i) = (j - 1) * nex + i;
            temp_arrays.source(j, i) = 1.0e-9 * (1.5 + s);
        }
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) {
            all_arrays.vel(j, i, 1) = 1.0e-10 * std::cos(0.5 * i + j);
            all_arrays.vel(j, i, 2) = -2.0e-10 * std::sin(i - 0.3 * j);
            temp_arrays.temp(j, i) = 10.0 + 100.0 * j + 3.0 * i;
        }
}

void shift(double dx, double dz) {
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) {
            geom_arrays.cord(j, i, 1) += dx;
            geom_arrays.cord(j, i, 2) += dz;
        }
}

void expect_close(double got, double want, const char* what) {
    EXPECT_NEAR(got, want, 1e-9 * std::fabs(want) + 1e-300) << what;
}

TEST(ReMesh, ModeOneAfterRigidTranslationReproducesEveryField) {
    model();
    shift(1234.5, -321.25);
    // Copies of the records, too large for the stack.
    const auto g0p = std::make_unique<GeomArrays>(geom_arrays);
    const auto a0p = std::make_unique<AllArrays>(all_arrays);
    const auto r0p = std::make_unique<RheolArrays>(rheol_arrays);
    const auto t0p = std::make_unique<TempArrays>(temp_arrays);
    const GeomArrays& g0 = *g0p;
    const AllArrays& a0 = *a0p;
    const RheolArrays& r0 = *r0p;
    const TempArrays& t0 = *t0p;
    re_mesh();
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) {
            SCOPED_TRACE(::testing::Message() << "node " << j << "," << i);
            expect_close(geom_arrays.cord(j, i, 1), g0.cord(j, i, 1), "x");
            expect_close(geom_arrays.cord(j, i, 2), g0.cord(j, i, 2), "z");
            expect_close(all_arrays.vel(j, i, 1), a0.vel(j, i, 1), "vx");
            expect_close(all_arrays.vel(j, i, 2), a0.vel(j, i, 2), "vz");
            expect_close(temp_arrays.temp(j, i), t0.temp(j, i), "temp");
        }
    for (int i = 1; i <= nex; ++i)
        for (int j = 1; j <= nez; ++j) {
            SCOPED_TRACE(::testing::Message() << "element " << j << "," << i);
            for (int c = 1; c <= 4; ++c)
                for (int k = 1; k <= 4; ++k)
                    expect_close(all_arrays.tri_stress(c, k, j, i), a0.tri_stress(c, k, j, i), "tri_stress");
            for (int c = 1; c <= 3; ++c) expect_close(all_arrays.strain(c, j, i), a0.strain(c, j, i), "strain");
            expect_close(rheol_arrays.aps(j, i), r0.aps(j, i), "aps");
            expect_close(rheol_arrays.visc(j, i), r0.visc(j, i), "visc");
            expect_close(geom_arrays.phasez(j, i), g0.phasez(j, i), "phasez");
            expect_close(geom_arrays.rmarker(j, i), g0.rmarker(j, i), "rmarker");
            expect_close(temp_arrays.source(j, i), t0.source(j, i), "source");
            // The triangle geometry of the new grid: 1/(2A) of a right triangle of the element.
            const double dx = g0.cord(j, i + 1, 1) - g0.cord(j, i, 1);
            expect_close(std::fabs(geom_arrays.area(1, j, i)), 1.0 / (dx * 750.0), "area");
        }
    EXPECT_EQ(mesh.remesh_phases, 0);
    EXPECT_GT(process.dt, 0.0);
    EXPECT_EQ(process.dt, std::min(kolm_ctrl.dt_relax, kolm_ctrl.dt_stable));
}

TEST(ReMesh, PlasticStrainNeverNegativeAfterTransfer) {
    model();
    rheol_arrays.aps(1, 1) = -0.5;
    rheol_arrays.aps(nez, nex) = std::numeric_limits<double>::quiet_NaN();
    re_mesh();
    EXPECT_EQ(rheol_arrays.aps(1, 1), 0.0);
    EXPECT_EQ(rheol_arrays.aps(nez, nex), 0.0);
    for (int i = 1; i <= nex; ++i)
        for (int j = 1; j <= nez; ++j) EXPECT_GE(rheol_arrays.aps(j, i), 0.0) << j << "," << i;
}

TEST(ReMesh, InjectionColumnsLoseTheirStrain) {
    model();
    mesh.ny_inject = 1;
    mesh.iinj1 = 3;
    mesh.iinj2 = 4;
    const auto a0p = std::make_unique<AllArrays>(all_arrays);
    const AllArrays& a0 = *a0p;
    re_mesh();
    for (int i = 1; i <= nex; ++i)
        for (int j = 1; j <= nez; ++j)
            for (int c = 1; c <= 3; ++c) {
                SCOPED_TRACE(::testing::Message() << c << " " << j << "," << i);
                if (i == 3 || i == 4)
                    EXPECT_EQ(all_arrays.strain(c, j, i), 0.0);
                else
                    expect_close(all_arrays.strain(c, j, i), a0.strain(c, j, i), "strain");
            }
}

// A held temperature is the initial profile on the new grid, not the carried field.
TEST(ReMesh, HeldTemperatureIsTheInitialProfileOnTheNewGrid) {
    testing::ScratchCwd dir;  // the profile routine writes its file into the working directory
    model();
    mesh.itemp_fixed = 1;
    mesh.remesh_mode = 3;
    therm.t_top = 0.0;
    therm.t_bot = 1300.0;
    mesh.temp_base = 1300.0;
    mesh.geo_base = -2000.0;  // base of the thermal lithosphere below the column top
    shift(0.0, -500.0);
    ::testing::internal::CaptureStdout();
    re_mesh();
    const auto carried = std::make_unique<NodeArr<double>>(temp_arrays.temp);
    init_temp();
    ::testing::internal::GetCapturedStdout();
    bool differs_from_old = false;
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) {
            EXPECT_EQ((*carried)(j, i), temp_arrays.temp(j, i)) << j << "," << i;
            differs_from_old = differs_from_old || temp_arrays.temp(j, i) != 10.0 + 100.0 * j + 3.0 * i;
        }
    EXPECT_TRUE(differs_from_old);
}

// The temperature of the last heat update moves to the new grid with the temperature: equal
// fields stay equal node by node, and a uniform heating since the update stays uniform, so the
// thermal stress sees no jump from the remeshing.
TEST(ReMesh, TemperatureOfTheLastHeatUpdateFollowsTheTemperature) {
    for (const double heating : {0.0, 7.0}) {
        SCOPED_TRACE(heating);
        model();
        mesh.remesh_mode = 3;
        auto& temp = temp_arrays.temp;
        auto& temp0 = temp_arrays.temp0;
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j) temp0(j, i) = temp(j, i) - heating;
        shift(0.0, -500.0);
        re_mesh();
        bool moved = false;
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j) {
                SCOPED_TRACE(::testing::Message() << "node " << j << "," << i);
                if (heating == 0.0)
                    EXPECT_EQ(temp0(j, i), temp(j, i));
                else
                    EXPECT_NEAR(temp(j, i) - temp0(j, i), heating, 1e-9);
                moved = moved || temp(j, i) != 10.0 + 100.0 * j + 3.0 * i;
            }
        EXPECT_TRUE(moved);  // the grid moved through the temperature field
    }
}

// Surface points keep their place through a remeshing and name their element on the new grid:
// each lies inside the element column it names, in the top element row, and the first point,
// on the left edge, takes the second point's element.
TEST(ReMesh, SurfacePointsNameTheirElementOnTheNewGrid) {
    constexpr int npoints = 9;
    model();
    mesh.remesh_mode = 3;
    tracers.surf_on = 1;
    tracers.nsurf = npoints;
    init_surf();
    auto& st = surface_tracer;
    for (int k = 2; k <= npoints; ++k) {  // off the node columns, just below the surface
        st.surf_x(k) = mesh.x0 + 100.0 + (k - 1) * (width - 200.0) / (npoints - 1);
        st.surf_z(k) = -100.0;
    }
    // the old grid narrowed by a fifth about its middle: other columns lie over the points
    auto& cord = geom_arrays.cord;
    const double mid = mesh.x0 + width / 2.0;
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) cord(j, i, 1) = mid + 0.8 * (cord(j, i, 1) - mid);
    remesh_surf();
    double old_ie[npoints + 1];
    for (int k = 1; k <= npoints; ++k) old_ie[k] = st.surf_ie(k);
    re_mesh();
    bool moved = false;
    for (int k = 2; k <= npoints; ++k) {
        SCOPED_TRACE(k);
        const int ie = static_cast<int>(st.surf_ie(k));
        ASSERT_GE(ie, 1);
        ASSERT_LE(ie, mesh.nx - 1);
        EXPECT_LE(cord(1, ie, 1), st.surf_x(k));
        EXPECT_LE(st.surf_x(k), cord(1, ie + 1, 1));
        EXPECT_EQ(st.surf_je(k), 1.0);
        moved = moved || st.surf_ie(k) != old_ie[k];
    }
    EXPECT_EQ(st.surf_ie(1), st.surf_ie(2));
    EXPECT_EQ(st.surf_je(1), st.surf_je(2));
    EXPECT_TRUE(moved);  // the remeshing changed some point's element
}

TEST(ReMesh, ModeThreeAfterSubsidencePutsTheBottomBack) {
    model();
    mesh.remesh_mode = 3;
    shift(0.0, -500.0);
    re_mesh();
    const auto& cord = geom_arrays.cord;
    for (int i = 1; i <= mesh.nx; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cord(mesh.nz, i, 2), mesh.z0 + mesh.box_depth);
        EXPECT_NEAR(cord(1, i, 2), -500.0, 1e-9);
        EXPECT_NEAR(cord(3, i, 2), -500.0 + (depth + 500.0) / 2.0, 1e-9);
    }
}

// The box narrowed by a fifth about its middle, with a sloping top and bottom: the new grid
// spans the initial width again, and the heights beyond the old ends repeat the old end heights.
TEST(ReMesh, ModesThreeAndElevenSpanTheInitialWidthAfterNarrowing) {
    struct Case {
        const char* name;
        int mode;
        bool flat_bottom;
    };
    const Case cases[] = {{"mode 3", 3, true}, {"mode 11", 11, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model();
        mesh.remesh_mode = c.mode;
        auto& cord = geom_arrays.cord;
        const double mid = mesh.x0 + width / 2.0;
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j) {
                cord(j, i, 1) = mid + 0.8 * (cord(j, i, 1) - mid);
                cord(j, i, 2) += 0.01 * (cord(j, i, 1) - mesh.x0);  // rises to the right
            }
        const auto oldp = std::make_unique<NodeArr2<double>>(cord);
        const NodeArr2<double>& old = *oldp;
        re_mesh();
        for (int j = 1; j <= mesh.nz; ++j) {
            SCOPED_TRACE(j);
            EXPECT_EQ(cord(j, 1, 1), mesh.x0);
            EXPECT_EQ(cord(j, mesh.nx, 1), mesh.x0 + width);
            EXPECT_NEAR(cord(j, 3, 1), mesh.x0 + 3000.0, 1e-9);
        }
        const int nz = mesh.nz, nx = mesh.nx;
        EXPECT_EQ(cord(1, 1, 2), old(1, 1, 2));
        EXPECT_EQ(cord(1, nx, 2), old(1, nx, 2));
        // An inner node: the old top row interpolated at its new x.
        const double x3 = cord(1, 4, 1);
        int s = 1;
        while (!(old(1, s, 1) <= x3 && x3 <= old(1, s + 1, 1))) ++s;
        const double zt =
            old(1, s, 2) + (x3 - old(1, s, 1)) * (old(1, s + 1, 2) - old(1, s, 2)) / (old(1, s + 1, 1) - old(1, s, 1));
        EXPECT_NEAR(cord(1, 4, 2), zt, 1e-9);
        if (c.flat_bottom) {
            for (int i = 1; i <= nx; ++i) EXPECT_EQ(cord(nz, i, 2), depth);
        } else {
            EXPECT_EQ(cord(nz, 1, 2), old(nz, 1, 2));
            EXPECT_EQ(cord(nz, nx, 2), old(nz, nx, 2));
        }
    }
}

}  // namespace
}  // namespace tolvena
