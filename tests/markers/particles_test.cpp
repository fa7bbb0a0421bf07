// Surface particles: seeding along the top of the box, motion with the top surface, and the
// re-seeding next to the ridge axis of particles that left the box.
#include "markers/particles.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/state.hpp"

namespace tolvena {
namespace {

// A top row of nx nodes spaced dx from x0, with a zigzag surface: z = 100 m at odd columns and
// 0 at even ones, so an interpolated height shows which segment was used.
void top_row(int nx, double x0, double dx) {
    reset_state();
    mesh.nx = nx;
    mesh.nz = 3;
    mesh.x0 = x0;
    mesh.box_width = (nx - 1) * dx;
    for (int i = 1; i <= nx; ++i) {
        geom_arrays.cord(1, i, 1) = x0 + (i - 1) * dx;
        geom_arrays.cord(1, i, 2) = (i % 2 == 1) ? 100.0 : 0.0;
    }
}

TEST(ParticleSeed, SymmetricHalvesWithAGapInTheMiddle) {
    top_row(101, -50000.0, 1000.0);  // 100 km, one zone of 100 elements
    mesh.nzone_x = 1;
    mesh.size_zone_x(1) = 1.0;
    mesh.nelem_zone_x(1) = 100;
    particles.part_per_el = 2;
    ::testing::internal::CaptureStdout();
    particle_seed();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "****Surface Particles for RIDGE models: np= 200\n");
    ASSERT_EQ(particles.np, 200);
    const auto& xp = particles.xp;
    const auto& zp = particles.zp;
    EXPECT_DOUBLE_EQ(xp(1), -50000.0);
    EXPECT_DOUBLE_EQ(xp(2), -49500.0);
    EXPECT_DOUBLE_EQ(xp(100), -500.0);   // x0 + 49.5 km
    EXPECT_DOUBLE_EQ(xp(101), 500.0);    // x0 + 50.5 km: the gap of two spacings
    EXPECT_DOUBLE_EQ(xp(200), 50000.0);  // the right edge
    // heights from the surface: a node's own value, or the middle of a zigzag segment
    EXPECT_DOUBLE_EQ(zp(1), 100.0);
    EXPECT_DOUBLE_EQ(zp(2), 50.0);
    EXPECT_DOUBLE_EQ(zp(3), 0.0);
    EXPECT_DOUBLE_EQ(zp(200), 100.0);
}

TEST(ParticleSeed, CountComesFromTheNarrowestZoneAndIsEven) {
    struct Case {
        const char* name;
        std::vector<double> size;
        std::vector<int> nelem;
        int per_el;
        int np;
    };
    const Case cases[] = {
        {"narrowest zone second", {0.5, 0.5}, {10, 50}, 1, 100},
        {"quotient just above 201 raised to 202", {0.999}, {201}, 1, 202},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        top_row(11, 0.0, 1000.0);
        mesh.nzone_x = static_cast<int>(c.size.size());
        for (int k = 1; k <= mesh.nzone_x; ++k) {
            mesh.size_zone_x(k) = c.size[static_cast<std::size_t>(k - 1)];
            mesh.nelem_zone_x(k) = c.nelem[static_cast<std::size_t>(k - 1)];
        }
        particles.part_per_el = c.per_el;
        ::testing::internal::CaptureStdout();
        particle_seed();
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(particles.np, c.np);
        const double dxp = mesh.box_width / c.np;
        EXPECT_NEAR(particles.xp(c.np / 2 + 1) - particles.xp(c.np / 2), 2.0 * dxp, 1e-6);
        EXPECT_DOUBLE_EQ(particles.xp(c.np), mesh.box_width);
    }
}

TEST(ParticleSeedDeathTest, MoreParticlesThanTheCapacityStopTheRun) {
    top_row(11, 0.0, 1000.0);
    mesh.nzone_x = 1;
    mesh.size_zone_x(1) = 1.0;
    mesh.nelem_zone_x(1) = 10;
    particles.part_per_el = 241;  // 2410 particles
    EXPECT_EXIT(
        {
            dup2(2, 1);
            particle_seed();
        },
        ::testing::ExitedWithCode(1), "Too many particles, np > mnp : 2410 2400");
}

// Ten particles on a box of 10 km centred on x = 0 (or starting at x = 0); dxp = 1 km. The
// middle top node is column 6.
TEST(ParticleMove, LeaversBeyondOneSpacingGoBackNextToTheAxis) {
    struct Case {
        const char* name;
        double x0;
        double x;      // particle 3, outside the box and resting
        double x_end;  // its position after the step
        double z_end;  // its height, unchanged when not re-seeded
    };
    const Case cases[] = {
        {"right, exactly one spacing beyond", -5000.0, 6000.0, 6000.0, -7.0},
        {"right, just beyond one spacing", -5000.0, 6000.001, 500.0, 50.0},
        {"left, just beyond one spacing", -5000.0, -6000.001, -500.0, 50.0},
        {"left, exactly one spacing beyond", -5000.0, -6000.0, -6000.0, -7.0},
        {"left edge at x = 0: never re-seeded on the left", 0.0, -1500.0, -1500.0, -7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        top_row(11, c.x0, 1000.0);
        particles.np = 10;
        for (int k = 1; k <= 10; ++k) particles.xp(k) = c.x0 + 500.0 + (k - 1) * 900.0;
        particles.xp(3) = c.x;
        particles.zp(3) = -7.0;
        process.dt = 1.0;
        particle_move();
        EXPECT_DOUBLE_EQ(particles.xp(3), c.x_end);
        EXPECT_DOUBLE_EQ(particles.zp(3), c.z_end);
    }
}

TEST(ParticleMove, ParticlesMoveWithTheSurfaceAndOnlyTheOutermostIsReseeded) {
    top_row(11, -5000.0, 1000.0);
    auto& vel = all_arrays.vel;
    for (int i = 1; i <= 11; ++i) {
        vel(1, i, 1) = 1.0e-3 * i;
        vel(1, i, 2) = -1.0e-3 * i;
    }
    process.dt = 1000.0;
    particles.np = 5;  // dxp = 2 km: re-seeding beyond x = -7 km and 7 km
    auto& xp = particles.xp;
    auto& zp = particles.zp;
    const double x[] = {-4750.0, -9000.0, -8000.0, 8000.0, 9000.0};
    for (int k = 1; k <= 5; ++k) {
        xp(k) = x[k - 1];
        zp(k) = 0.0;
    }
    particle_move();
    EXPECT_DOUBLE_EQ(xp(1), -4750.0 + 1.25);  // a quarter into the first segment
    EXPECT_DOUBLE_EQ(zp(1), -1.25);
    EXPECT_DOUBLE_EQ(xp(2), -1000.0);  // leftmost: a half spacing left of the axis
    EXPECT_DOUBLE_EQ(zp(2), 100.0);
    EXPECT_DOUBLE_EQ(xp(3), -8000.0 + 1.0);  // also beyond, moves with the top-left node
    EXPECT_DOUBLE_EQ(zp(3), -1.0);
    EXPECT_DOUBLE_EQ(xp(4), 8000.0 + 11.0);  // also beyond, moves with the top-right node
    EXPECT_DOUBLE_EQ(zp(4), -11.0);
    EXPECT_DOUBLE_EQ(xp(5), 1000.0);  // rightmost: a half spacing right of the axis
    EXPECT_DOUBLE_EQ(zp(5), 100.0);
}

TEST(ParticleMoveDeathTest, VelocityNotFoundStopsTheRun) {
    top_row(3, 0.0, 1000.0);
    geom_arrays.cord(1, 2, 1) = std::numeric_limits<double>::quiet_NaN();  // no segment holds x
    particles.np = 2;
    particles.xp(1) = 500.0;
    particles.xp(2) = 1500.0;
    process.dt = 1.0;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            particle_move();
        },
        ::testing::ExitedWithCode(1), "vxp = 999\nvzp = 999\nProblems in particle_move, setting particle velocity");
}

TEST(ParticleMoveDeathTest, ReseedingWithoutASurfaceThereStopsTheRun) {
    struct Case {
        const char* name;
        int broken_node;  // top node whose x is lost, next to the re-seeding position
        double x;         // the leaver
        const char* message;
    };
    const Case cases[] = {
        {"right", 7, 6000.001, "Problems in particle_move, re-seeding particle off the right side"},
        {"left, silently", 5, -6000.001, "^$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        top_row(11, -5000.0, 1000.0);
        geom_arrays.cord(1, c.broken_node, 1) = std::numeric_limits<double>::quiet_NaN();
        particles.np = 10;
        particles.xp(1) = c.x;
        for (int k = 2; k <= 10; ++k) particles.xp(k) = c.x > 0.0 ? -4500.0 : 4500.0;
        process.dt = 1.0;
        EXPECT_EXIT(
            {
                dup2(2, 1);
                particle_move();
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}

}  // namespace
}  // namespace tolvena
