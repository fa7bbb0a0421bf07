// Tracking of the basement surface by points that move with the grid: a polyline of nsurf
// points with fixed home x positions, moved with the nodal velocities, resampled at the home
// positions and located again in the grid after every move.
// reads: cord, vel, dt, nsurf   writes: surf_x, surf_z, surf_ie, surf_je, surf_x0, surf_xo, surf_zo
#include "surface/surf.hpp"

#include <algorithm>
#include <cmath>

#include "driver/state.hpp"
#include "markers/tracers.hpp"

namespace tolvena {

namespace {

constexpr double basement_below_top = 10.0;  // initial basement depth below the top-left node, m

// Largest minus smallest of all entries of surf_z (the unused ones count with their zeros).
struct ZRange {
    double lo, hi;
    void scan() {
        const auto& surf_z = surface_tracer.surf_z;
        lo = hi = surf_z(1);
        for (int k = 2; k <= maxsurf; ++k) {
            lo = std::min(lo, surf_z(k));
            hi = std::max(hi, surf_z(k));
        }
    }
    // Keeps the range exact after one entry changed from zold to znew.
    void update(double zold, double znew) {
        if ((zold == hi && znew < zold) || (zold == lo && znew > zold)) {
            scan();
        } else {
            lo = std::min(lo, znew);
            hi = std::max(hi, znew);
        }
    }
};

}  // namespace

void init_surf() {
    const int nsurf = tracers.nsurf;
    if (nsurf <= 0) return;
    const auto& cord = geom_arrays.cord;
    auto& st = surface_tracer;
    // A single point has no spacing: it sits at the left edge.
    const float ds = nsurf > 1 ? static_cast<float>((cord(1, mesh.nx, 1) - cord(1, 1, 1)) / (nsurf - 1)) : 0.0f;
    for (int k = 1; k <= nsurf; ++k) {
        st.surf_x(k) = cord(1, 1, 1) + static_cast<double>(static_cast<float>(k - 1) * ds);
        st.surf_x0(k) = st.surf_x(k);
        st.surf_z(k) = cord(1, 1, 2) - basement_below_top;
    }
    for (int k = 1; k <= nsurf; ++k) {
        st.surf_ie(k) = column_search(st.surf_x(k));
        st.surf_je(k) = 1.0;
    }
}

void surf_move() {
    const int nsurf = tracers.nsurf;
    if (nsurf <= 0) return;
    const auto& cord = geom_arrays.cord;
    const auto& vel = all_arrays.vel;
    auto& surf_x = surface_tracer.surf_x;
    auto& surf_z = surface_tracer.surf_z;
    const double dt = process.dt;
    ZRange range;
    range.scan();
    for (int k = 1; k <= nsurf; ++k) {
        const double xs = surf_x(k);
        const double zs = surf_z(k);
        // The point at the left edge (column 0) and points above the top row use the nearest element.
        const int ie = std::clamp(static_cast<int>(surface_tracer.surf_ie(k)), 1, mesh.nx - 1);
        const int je = std::clamp(static_cast<int>(surface_tracer.surf_je(k)), 1, mesh.nz - 1);
        const int cj[4] = {je, je + 1, je, je + 1};
        const int ci[4] = {ie, ie, ie + 1, ie + 1};
        int corner[4] = {0, 1, 2, 3};
        double d[4];
        for (int n = 0; n < 4; ++n) {
            const double dx = cord(cj[n], ci[n], 1) - xs;
            const double dzn = cord(cj[n], ci[n], 2) - zs;
            d[n] = std::sqrt(dx * dx + dzn * dzn);
        }
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 4; ++b)
                if (d[b] < d[a]) {
                    std::swap(d[a], d[b]);
                    std::swap(corner[a], corner[b]);
                }
        std::sort(corner, corner + 3);
        double x[3], z[3], vx[3], vz[3];
        for (int m = 0; m < 3; ++m) {
            const int j = cj[corner[m]];
            const int i = ci[corner[m]];
            x[m] = cord(j, i, 1);
            z[m] = cord(j, i, 2);
            vx[m] = vel(j, i, 1);
            vz[m] = vel(j, i, 2);
        }
        const double det = (x[1] * z[2] - x[2] * z[1]) + (x[2] * z[0] - x[0] * z[2]) + (x[0] * z[1] - x[1] * z[0]);
        const double l1 = ((x[1] * z[2] - x[2] * z[1]) + (z[1] - z[2]) * xs + (x[2] - x[1]) * zs) / det;
        const double l2 = ((x[2] * z[0] - x[0] * z[2]) + (z[2] - z[0]) * xs + (x[0] - x[2]) * zs) / det;
        const double l3 = ((x[0] * z[1] - x[1] * z[0]) + (z[0] - z[1]) * xs + (x[1] - x[0]) * zs) / det;
        const double vxs = l1 * vx[0] + l2 * vx[1] + l3 * vx[2];
        const double vzs = l1 * vz[0] + l2 * vz[1] + l3 * vz[2];
        // A point whose vertical step reaches a quarter of the surface's height range waits.
        const double dz = vzs * dt;
        if (std::fabs(to_sp(zs + dz) - zs) < (range.hi - range.lo) / 4.0) {
            surf_x(k) = xs + vxs * dt;
            surf_z(k) = zs + dz;
            range.update(zs, surf_z(k));
        }
    }
}

void interp_surf() {
    auto& st = surface_tracer;
    st.surf_xo = st.surf_x;
    st.surf_zo = st.surf_z;
    st.surf_x = st.surf_x0;
    const int nsurf = tracers.nsurf;
    if (nsurf == 1) {
        st.surf_z(1) = st.surf_zo(1);  // no neighbour to interpolate with: the point keeps its height
        return;
    }
    int m = 1;
    for (int k = 1; k <= nsurf; ++k) {
        // The interval ends at the first moved point at or right of the home position; beyond
        // the last moved point the last two extrapolate.
        int n = m + 1;
        while (n < nsurf && st.surf_xo(n) < st.surf_x(k)) ++n;
        m = n - 1;
        const double span = st.surf_xo(n) - st.surf_xo(m);
        st.surf_z(k) = span != 0.0
                           ? st.surf_zo(m) + (st.surf_zo(n) - st.surf_zo(m)) / span * (st.surf_x(k) - st.surf_xo(m))
                           : st.surf_zo(n);  // two points at one x: take the right one's height
    }
}

void remesh_surf() {
    auto& st = surface_tracer;
    for (int k = 1; k <= tracers.nsurf; ++k) {
        int ie = 0;
        int je = 0;
        two_column_search(st.surf_x(k), st.surf_z(k), ie, je);
        st.surf_ie(k) = ie;
        st.surf_je(k) = je;
    }
}

}  // namespace tolvena
