// Surface particles: passive markers seeded evenly along the top of the box, carried by the
// velocity of the top surface, and re-inserted next to the ridge axis (the middle top node)
// when one drifts more than a spacing beyond a side of the box.
// reads: cord, vel (top row), dt, nx, x0, box_width, x zoning, part_per_el   writes: particles
// reads: nelem_zone_x, nzone_x, size_zone_x
#include "markers/particles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

constexpr double no_velocity = 999.0;  // marks a particle whose velocity was not found

// Interpolates q along the top row at x on the first segment that contains x (lowest
// column first); false when no segment contains it.
template <typename Q>
bool top_interp(double x, Q q, double& value) {
    const auto& cord = geom_arrays.cord;
    for (int i = 1; i <= mesh.nx - 1; ++i) {
        const double xa = cord(1, i, 1);
        const double xb = cord(1, i + 1, 1);
        if (xa <= x && x <= xb) {
            value = q(i) + (q(i + 1) - q(i)) / (xb - xa) * (x - xa);
            return true;
        }
    }
    return false;
}

bool top_height(double x, double& z) {
    const auto& cord = geom_arrays.cord;
    return top_interp(
        x, [&](int i) { return cord(1, i, 2); }, z);
}

// Puts particle k half a spacing to one side of the middle top node, at the surface there.
// A position without a surface segment ends the run; only the right side reports it.
void reseed(int k, double offset, bool right_side) {
    auto& xp = particles.xp;
    auto& zp = particles.zp;
    const int ic = (mesh.nx - 1) / 2 + 1;
    xp(k) = geom_arrays.cord(1, ic, 1) + offset;
    if (!top_height(xp(k), zp(k))) {
        if (right_side) stop_failure("Problems in particle_move, re-seeding particle off the right side");
        stop_failure();
    }
}

}  // namespace

void particle_seed() {
    auto& np = particles.np;
    auto& xp = particles.xp;
    auto& zp = particles.zp;
    const double width = mesh.box_width;

    // The narrowest element column of the zoning, divided by the particles per element.
    double d = width;
    for (int k = 1; k <= mesh.nzone_x; ++k)
        d = std::min(d, width * mesh.size_zone_x(k) / mesh.nelem_zone_x(k) / particles.part_per_el);
    // Counted in a wide integer: an absurd count must reach the capacity test, not overflow.
    long long n = static_cast<long long>(std::min(width / d, 1.0e18));
    if (n % 2 != 0) ++n;
    if (n > mnp) {
        stop_failure("Too many particles, np > mnp : " + std::to_string(n) + " " + std::to_string(mnp));
    }
    np = static_cast<int>(n);
    std::printf("****Surface Particles for RIDGE models: np= %d\n", np);

    const double dxp = width / np;
    for (int k = 1; k <= np / 2; ++k) {
        xp(k) = mesh.x0 + (k - 1) * dxp;
        xp(np + 1 - k) = (mesh.x0 + width) - (k - 1) * dxp;
    }
    for (int k = 1; k <= np; ++k) top_height(xp(k), zp(k));  // no segment: zp unchanged
}

void particle_move() {
    const auto& cord = geom_arrays.cord;
    const auto& vel = all_arrays.vel;
    auto& xp = particles.xp;
    auto& zp = particles.zp;
    const int np = particles.np;
    const int nx = mesh.nx;
    const double dt = process.dt;
    const double left = mesh.x0;
    const double right = mesh.x0 + mesh.box_width;
    const double dxp = mesh.box_width / np;

    int kmax = 0;
    int kmin = 0;
    double xmax = left;
    double xmin = right;
    for (int k = 1; k <= np; ++k) {
        double vxp;
        double vzp;
        if (xp(k) < cord(1, 1, 1)) {
            vxp = vel(1, 1, 1);
            vzp = vel(1, 1, 2);
        } else if (xp(k) > cord(1, nx, 1)) {
            vxp = vel(1, nx, 1);
            vzp = vel(1, nx, 2);
        } else if (!top_interp(
                       xp(k), [&](int i) { return vel(1, i, 1); }, vxp) ||
                   !top_interp(
                       xp(k), [&](int i) { return vel(1, i, 2); }, vzp)) {
            vxp = no_velocity;
            vzp = no_velocity;
        }
        xp(k) += vxp * dt;
        zp(k) += vzp * dt;
        if (vxp == no_velocity || vzp == no_velocity) {
            failure_line("vxp = " + free_real(vxp));
            failure_line("vzp = " + free_real(vzp));
            stop_failure("Problems in particle_move, setting particle velocity");
        }
        if (xp(k) > xmax) {
            xmax = xp(k);
            kmax = k;
        }
        if (xp(k) < xmin) {
            xmin = xp(k);
            kmin = k;
        }
    }

    // At most one particle per side goes back to the axis; on the left only in a box whose
    // left edge lies at negative x (a model centred on x = 0).
    if (kmax > 0 && xp(kmax) > right + dxp) reseed(kmax, 0.5 * dxp, true);
    if (kmin > 0 && xp(kmin) < left - dxp && mesh.x0 < 0.0) reseed(kmin, -0.5 * dxp, false);
}

}  // namespace tolvena
