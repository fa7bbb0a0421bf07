// Surface processes on the moved grid: uniform sedimentation of the top surface, and the
// diffusion of height along the top surface and along the bottom boundary.
// reads: dt, sed_rate, diff_top, diff_bot, box_depth, topo0   writes: cord (z of rows 1 and nz)
#include "surface/topo.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "driver/log.hpp"
#include "driver/state.hpp"

namespace tolvena {

namespace {

// Height increment of interior node i of boundary row r from the curvature of the row: the
// difference of the two neighbouring slopes over the full span x(i+1) - x(i-1).
inline double curvature_step(int r, int i, double k_dt) {
    const auto& cord = geom_arrays.cord;
    const double xm = cord(r, i - 1, 1), zm = cord(r, i - 1, 2);
    const double x0 = cord(r, i, 1), z0 = cord(r, i, 2);
    const double xp = cord(r, i + 1, 1), zp = cord(r, i + 1, 2);
    return k_dt * ((zp - z0) / (xp - x0) - (z0 - zm) / (x0 - xm)) / (xp - xm);
}

}  // namespace

void sed_topo() {
    auto& cord = geom_arrays.cord;
    const double dz = mesh.sed_rate * process.dt;
    for (int i = 1; i <= mesh.nx; ++i) cord(1, i, 2) += dz;
}

void diff_topo() {
    auto& cord = geom_arrays.cord;
    const auto& topo0 = geom_arrays.topo0;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    const double dt = process.dt;
    // a node may move by at most the mean element height of the model box in one step
    const double dh_limit = std::fabs(mesh.box_depth);
    std::array<double, mnx1 + 1> dh{};  // 1-based increments along the row

    if (mesh.diff_top > 0.0) {
        double dh_max = 0.0;
        for (int i = 2; i <= nx - 1; ++i) {
            dh[i] = curvature_step(1, i, mesh.diff_top * dt);
            dh_max = std::max(dh_max, std::fabs(dh[i]));
        }
        if (dh_max * (nz - 1) > dh_limit) {
            sysmsg("DIFF_TOPO: divergence!");
            stop_failure();
        }
        // diffusion never takes a top node below its height before this step's surface processes
        for (int i = 2; i <= nx - 1; ++i) cord(1, i, 2) = std::max(cord(1, i, 2) + dh[i], topo0(i, 2));
        if (nx >= 2) {
            cord(1, 1, 2) = cord(1, 2, 2);
            cord(1, nx, 2) = cord(1, nx - 1, 2);
        }
    }

    if (mesh.diff_bot > 0.0 && nx >= 2) {
        dh.fill(0.0);
        double sum = 0.0;
        double db_max = 0.0;
        for (int i = 2; i <= nx - 1; ++i) {
            dh[i] = curvature_step(nz, i, mesh.diff_bot * dt);
            sum += dh[i];
            db_max = std::max(db_max, std::fabs(dh[i]));
        }
        // each end node follows its inner neighbour's new height exactly
        dh[1] = (cord(nz, 2, 2) + dh[2]) - cord(nz, 1, 2);
        dh[nx] = (cord(nz, nx - 1, 2) + dh[nx - 1]) - cord(nz, nx, 2);
        sum += dh[1];
        sum += dh[nx];
        db_max = std::max({db_max, std::fabs(dh[1]), std::fabs(dh[nx])});
        if (db_max * (nz - 1) > dh_limit) {
            sysmsg("DIFF_TOPO: divergency at the bottom!");
            stop_failure();
        }
        // remove the mean increment so the mean height of the bottom is kept
        const double mean = sum / nx;
        for (int i = 1; i <= nx; ++i) cord(nz, i, 2) += dh[i] - mean;
    }
}

}  // namespace tolvena
