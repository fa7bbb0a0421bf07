// The initial grid: zoned one-dimensional node spacing along x and z, and the tensor-product
// node coordinates of a new model; the consistency test of the zone tables.
// reads: mesh (x0, z0, box_width, box_depth, zones, nx, nz)   writes: cord
#include "setup/cord.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/log.hpp"
#include "driver/state.hpp"

namespace tolvena {

namespace {

// Zone fractions of one direction must add up to 1 within this single-precision tolerance.
constexpr double zone_sum_tol = sp(1.0e-4f);

// Nodes written by mesh1 for these zones: one plus every zone's positive element count.
int line_nodes(int nzone, const Arr<int, maxzone>& nelem) {
    int n = 1;
    for (int k = 1; k <= nzone; ++k) n += std::max(0, nelem(k));
    return n;
}

}  // namespace

void mesh1(double start, double end, double* out, int nzone, const int* nelem, const double* size) {
    out[0] = start;
    const double span = end - start;
    int m = 1;  // number of nodes written; out[m - 1] is the last of them
    for (int k = 0; k < nzone; ++k) {
        const double a = out[m - 1];
        const bool last_zone = k == nzone - 1;
        const double b = last_zone ? end : a + span * size[k];
        const int ne = nelem[k];
        if (ne <= 0) continue;  // no node, the next zone starts at the same point
        const double d = (b - a) / ne;
        for (int n = 1; n <= ne; ++n) out[m - 1 + n] = a + n * d;
        if (last_zone) out[m - 1 + ne] = end;  // the far edge stays exactly in place
        m += ne;
    }
}

void test_grid() {
    const auto sum_sizes = [](int nzone, const Arr<double, maxzone>& size) {
        double s = 0.0;
        for (int k = 1; k <= nzone; ++k) s += size(k);
        return s;
    };
    const auto sum_elems = [](int nzone, const Arr<int, maxzone>& nelem) {
        int s = 0;
        for (int k = 1; k <= nzone; ++k) s += nelem(k);
        return s;
    };
    if (mesh.nzone_x < 1 || std::fabs(sum_sizes(mesh.nzone_x, mesh.size_zone_x) - 1.0) > zone_sum_tol) {
        sysmsg("INIT_CORD: Sum of zones sizes is not correct.(X-direction)");
        stop_numbered(stopcode::zone_size_x);
    }
    if (sum_elems(mesh.nzone_x, mesh.nelem_zone_x) != mesh.nx - 1) {
        sysmsg("INIT_CORD: Nelem in zones is not correct.(X-direction)");
        stop_numbered(stopcode::zone_nelem_x);
    }
    if (mesh.nzone_z < 1 || std::fabs(sum_sizes(mesh.nzone_z, mesh.size_zone_z) - 1.0) > zone_sum_tol) {
        sysmsg("INIT_CORD: Sum of zones sizes is not correct.(Y-direction)");
        stop_numbered(stopcode::zone_size_z);
    }
    if (sum_elems(mesh.nzone_z, mesh.nelem_zone_z) != mesh.nz - 1) {
        sysmsg("INIT_CORD: Nelem in zones is not correct.(Y-direction)");
        stop_numbered(stopcode::zone_nelem_z);
    }
}

void init_cord() {
    test_grid();
    auto& cord = geom_arrays.cord;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    // Work lines sized for every node mesh1 may write: a zone table with a negative count
    // passes the count test while its other zones hold more than nx - 1 elements.
    std::vector<double> xline(static_cast<std::size_t>(std::max(nx, line_nodes(mesh.nzone_x, mesh.nelem_zone_x))), 0.0);
    std::vector<double> zline(static_cast<std::size_t>(std::max(nz, line_nodes(mesh.nzone_z, mesh.nelem_zone_z))), 0.0);
    mesh1(mesh.x0, mesh.x0 + mesh.box_width, xline.data(), mesh.nzone_x, mesh.nelem_zone_x.ptr(),
          mesh.size_zone_x.ptr());
    mesh1(mesh.z0, mesh.z0 + mesh.box_depth, zline.data(), mesh.nzone_z, mesh.nelem_zone_z.ptr(),
          mesh.size_zone_z.ptr());
    for (int i = 1; i <= nx; ++i)
        for (int j = 1; j <= nz; ++j) {
            cord(j, i, 1) = xline[static_cast<std::size_t>(i - 1)];
            cord(j, i, 2) = zline[static_cast<std::size_t>(j - 1)];
        }
}

}  // namespace tolvena
