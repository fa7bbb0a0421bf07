// Grid motion: node update, the conditions of the surface processes, the basement reset and
// the geometry pass (areas, area change, co-rotation of stress and strain).
#include "surface/move.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "driver/state.hpp"
#include "support/grids.hpp"

namespace tolvena {
namespace {

constexpr double dx = 1000.0;  // element width, m
constexpr double dz = 500.0;   // element height, m

// A rectangular grid of nx x nz nodes with its top at z = 0, consistent areas, and distinct
// stresses and strains in every triangle.
void make_grid(int nx, int nz) {
    reset_state();
    mesh.nx = nx;
    mesh.nz = nz;
    mesh.box_depth = -dz * (nz - 1);
    kolm_ctrl.move_grid_on = 1;
    process.dt = 1.0e10;
    testing::rect_grid(nx - 1, nz - 1, dx, dz);
    for (int i = 1; i <= std::max(nx - 1, 1); ++i)
        for (int j = 1; j <= std::max(nz - 1, 1); ++j) {
            for (int t = 1; t <= 4; ++t) {
                geom_arrays.area(t, j, i) = 1.0 / (dx * dz);
                for (int c = 1; c <= 4; ++c) all_arrays.tri_stress(c, t, j, i) = 1.0e6 * (c + 2 * t) + 1.0e3 * (i + j);
            }
            all_arrays.strain(1, j, i) = 1.0e-3 * i;
            all_arrays.strain(2, j, i) = -2.0e-3 * j;
            all_arrays.strain(3, j, i) = 5.0e-4;
        }
}

// A heap copy of a state array (they are too large for the stack).
template <typename T>
std::unique_ptr<const T> copy_of(const T& a) {
    return std::make_unique<const T>(a);
}

template <typename F>
void set_velocity(F v) {
    auto& cord = geom_arrays.cord;
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) {
            const auto [vx, vz] = v(cord(j, i, 1), cord(j, i, 2));
            all_arrays.vel(j, i, 1) = vx;
            all_arrays.vel(j, i, 2) = vz;
        }
}

TEST(KoMove, GridMotionOffTouchesNothing) {
    make_grid(4, 3);
    kolm_ctrl.move_grid_on = 0;
    mesh.sed_switch = 1.0;
    mesh.sed_rate = 1.0e-9;
    mesh.diff_top = mesh.diff_bot = 1.0e-6;
    geom_arrays.cord(1, 2, 2) = 25.0;  // a peak the diffusion would smooth
    set_velocity([](double x, double z) { return std::pair{1.0e-10 * x, 3.0e-10 * z}; });
    const auto geom_before = copy_of(geom_arrays);
    const auto stress_before_p = copy_of(all_arrays.tri_stress);
    const auto& stress_before = *stress_before_p;
    const auto strain_before_p = copy_of(all_arrays.strain);
    const auto& strain_before = *strain_before_p;
    ko_move();
    EXPECT_EQ(geom_arrays.cord.data, geom_before->cord.data);
    EXPECT_EQ(geom_arrays.area.data, geom_before->area.data);
    EXPECT_EQ(geom_arrays.dvol.data, geom_before->dvol.data);
    EXPECT_EQ(geom_arrays.topo0.data, geom_before->topo0.data);
    EXPECT_EQ(all_arrays.tri_stress.data, stress_before.data);
    EXPECT_EQ(all_arrays.strain.data, strain_before.data);
}

// Uniform expansion by a factor (1 + e dt) in both directions: no spin, and every triangle
// grows by (1 + e dt)^2.
TEST(KoMove, ExpansionGivesAreaChangeAndNewInverseAreas) {
    make_grid(4, 3);
    const double e = 1.0e-12;
    set_velocity([&](double x, double z) { return std::pair{e * x, e * z}; });
    const auto stress_before_p = copy_of(all_arrays.tri_stress);
    const auto& stress_before = *stress_before_p;
    ko_move();
    const double f = 1.0 + e * process.dt;
    EXPECT_DOUBLE_EQ(geom_arrays.cord(3, 4, 1), 3 * dx * f);
    EXPECT_DOUBLE_EQ(geom_arrays.cord(3, 4, 2), -2 * dz * f);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j)
            for (int t = 1; t <= 4; ++t) {
                EXPECT_NEAR(geom_arrays.dvol(t, j, i), f * f - 1.0, 1e-12);
                EXPECT_NEAR(geom_arrays.area(t, j, i) * dx * dz * f * f, 1.0, 1e-12);
                for (int c = 1; c <= 4; ++c)
                    EXPECT_NEAR(all_arrays.tri_stress(c, t, j, i), stress_before(c, t, j, i), 1e-6);
            }
}

// Simple shear vx = gamma z keeps the areas and spins every triangle by w = gamma dt / 2;
// the in-plane tensors rotate with w, syy does not, and strain follows triangle 1.
TEST(KoMove, SimpleShearRotatesStressAndStrain) {
    make_grid(3, 3);
    const double gamma = 1.0e-13;
    set_velocity([&](double, double z) { return std::pair{gamma * z, 0.0}; });
    const auto s0_p = copy_of(all_arrays.tri_stress);
    const auto& s0 = *s0_p;
    const auto e0_p = copy_of(all_arrays.strain);
    const auto& e0 = *e0_p;
    ko_move();
    const double w = 0.5 * gamma * process.dt;
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) {
            for (int t = 1; t <= 4; ++t) {
                SCOPED_TRACE("triangle " + std::to_string(t));
                EXPECT_NEAR(geom_arrays.dvol(t, j, i), 0.0, 1e-14);
                const double sxx = s0(1, t, j, i), szz = s0(2, t, j, i), sxz = s0(3, t, j, i);
                EXPECT_NEAR(all_arrays.tri_stress(1, t, j, i), sxx + 2 * sxz * w, 1e-6);
                EXPECT_NEAR(all_arrays.tri_stress(2, t, j, i), szz - 2 * sxz * w, 1e-6);
                EXPECT_NEAR(all_arrays.tri_stress(3, t, j, i), sxz + (szz - sxx) * w, 1e-6);
                EXPECT_EQ(all_arrays.tri_stress(4, t, j, i), s0(4, t, j, i));
            }
            const double exx = e0(1, j, i), ezz = e0(2, j, i), exz = e0(3, j, i);
            EXPECT_NEAR(all_arrays.strain(1, j, i), exx + 2 * exz * w, 1e-15);
            EXPECT_NEAR(all_arrays.strain(2, j, i), ezz - 2 * exz * w, 1e-15);
            EXPECT_NEAR(all_arrays.strain(3, j, i), exz + (ezz - exx) * w, 1e-15);
        }
}

TEST(KoMove, RigidTranslationLeavesGeometryAndTensorsUnchanged) {
    make_grid(4, 3);
    set_velocity([](double, double) { return std::pair{3.0e-10, -1.0e-10}; });
    const auto area0_p = copy_of(geom_arrays.area);
    const auto& area0 = *area0_p;
    const auto s0_p = copy_of(all_arrays.tri_stress);
    const auto& s0 = *s0_p;
    const auto e0_p = copy_of(all_arrays.strain);
    const auto& e0 = *e0_p;
    ko_move();
    EXPECT_DOUBLE_EQ(geom_arrays.cord(2, 3, 1), 2 * dx + 3.0);
    EXPECT_DOUBLE_EQ(geom_arrays.cord(2, 3, 2), -dz - 1.0);
    for (std::size_t k = 0; k < geom_arrays.dvol.data.size(); ++k) {
        ASSERT_NEAR(geom_arrays.dvol.data[k], 0.0, 1e-12);
        ASSERT_NEAR(geom_arrays.area.data[k], area0.data[k], 1e-12 * std::fabs(area0.data[k]));
    }
    for (std::size_t k = 0; k < s0.data.size(); ++k) ASSERT_NEAR(all_arrays.tri_stress.data[k], s0.data[k], 1e-6);
    for (std::size_t k = 0; k < e0.data.size(); ++k) ASSERT_NEAR(all_arrays.strain.data[k], e0.data[k], 1e-15);
}

// A grid of one node column or row moves but has no triangles to update.
TEST(KoMove, SingleNodeColumnOrRowOnlyMovesNodes) {
    struct Case {
        const char* name;
        int nx, nz;
    };
    const Case cases[] = {{"nx = 1", 1, 3}, {"nz = 1", 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_grid(c.nx, c.nz);
        set_velocity([](double x, double z) { return std::pair{1.0e-12 * x + 1.0e-10, 2.0e-12 * z}; });
        const auto area0_p = copy_of(geom_arrays.area);
        const auto& area0 = *area0_p;
        const auto s0_p = copy_of(all_arrays.tri_stress);
        const auto& s0 = *s0_p;
        const auto e0_p = copy_of(all_arrays.strain);
        const auto& e0 = *e0_p;
        const double x_last = geom_arrays.cord(c.nz, c.nx, 1);
        ko_move();
        EXPECT_DOUBLE_EQ(geom_arrays.cord(c.nz, c.nx, 1), x_last + (1.0e-12 * x_last + 1.0e-10) * process.dt);
        EXPECT_EQ(geom_arrays.area.data, area0.data);
        EXPECT_EQ(all_arrays.tri_stress.data, s0.data);
        EXPECT_EQ(all_arrays.strain.data, e0.data);
        for (double v : geom_arrays.dvol.data) ASSERT_EQ(v, 0.0);
    }
}

// topo0 holds the moved top row before the surface processes; sedimentation runs only for a
// switch of exactly 1.0, diffusion only for a positive diffusivity.
TEST(KoMove, SurfaceProcessesRunUnderTheirSwitches) {
    struct Case {
        const char* name;
        double sed_switch, diff_top;
        double z_flat, z_peak;  // expected heights of top node 2 (flat) and 3 (peak) after the step
    };
    const double rate_dt = 1.0e-9 * 1.0e10;  // 10 m of sediment
    const double up = 1.0;                   // uplift of the whole grid in the step, m
    const double k_dt = 2.0e-3 * 1.0e10;
    // node 2 sits beside the 100 m peak at node 3: dh = k dt (100 / dx) / (2 dx)
    const double fill = k_dt * (100.0 / dx) / (2 * dx);
    const Case cases[] = {
        {"sedimentation on", 1.0, 0.0, up + rate_dt, 100.0 + up + rate_dt},
        {"switch 2.0 means no sedimentation", 2.0, 0.0, up, 100.0 + up},
        {"switch near 1.0 means no sedimentation", 0.999999, 0.0, up, 100.0 + up},
        {"diffusion alone fills beside the peak", 0.0, 2.0e-3, up + fill, 100.0 + up},
        {"negative diffusivity is off", 0.0, -1.0, up, 100.0 + up},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_grid(5, 3);
        mesh.box_depth = -1.0e6;  // keep the stability bound out of the way
        mesh.sed_switch = c.sed_switch;
        mesh.sed_rate = 1.0e-9;
        mesh.diff_top = c.diff_top;
        geom_arrays.cord(1, 3, 2) = 100.0;
        set_velocity([](double, double) { return std::pair{0.0, 1.0e-10}; });
        ko_move();
        EXPECT_DOUBLE_EQ(geom_arrays.topo0(3, 2), 100.0 + up);
        EXPECT_DOUBLE_EQ(geom_arrays.topo0(2, 1), dx);
        EXPECT_NEAR(geom_arrays.cord(1, 2, 2), c.z_flat, 1e-9);
        EXPECT_NEAR(geom_arrays.cord(1, 3, 2), c.z_peak, 1e-9);
    }
}

// The basement is kept under the topography only while tracking is on: a point at the
// interpolated height stays, one a millimetre above goes 10 m below it.
TEST(KoMove, BasementAboveTopographyIsResetWhenTrackingIsOn) {
    for (double surf_on : {0.0, 1.0}) {
        SCOPED_TRACE(surf_on > 0 ? "tracking on" : "tracking off");
        make_grid(3, 3);
        auto& st = surface_tracer;
        // top row rising from 0 to 64 m over the first element, then flat
        for (int j = 1; j <= 3; ++j) geom_arrays.cord(j, 1, 1) = 0.0;
        geom_arrays.cord(1, 2, 1) = 64.0;
        geom_arrays.cord(1, 2, 2) = 64.0;
        geom_arrays.cord(1, 3, 2) = 64.0;
        tracers.surf_on = surf_on;
        tracers.nsurf = 2;
        st.surf_x(1) = st.surf_x0(1) = 32.0;
        st.surf_z(1) = 32.0;  // exactly on the surface
        st.surf_x(2) = st.surf_x0(2) = 64.0;
        st.surf_z(2) = 64.001;
        ::testing::internal::CaptureStdout();
        ko_move();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_DOUBLE_EQ(st.surf_z(1), 32.0);
        if (surf_on > 0) {
            EXPECT_DOUBLE_EQ(st.surf_z(2), 54.0);
            EXPECT_EQ(out,
                      "surface is moved and remeshed now !!!!!!!!!!!!!!!!!!!!!!\n"
                      "Resetting the basement 10 meters under the old topography !!!!!!!!!!!!!!!!!!\n");
        } else {
            EXPECT_DOUBLE_EQ(st.surf_z(2), 64.001);
            EXPECT_EQ(out, "");
        }
    }
}

}  // namespace
}  // namespace tolvena
