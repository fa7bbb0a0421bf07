// A small grid for the tests of the strain rates, properties and masses: nodes at
// x = (i-1)*w, z = -(j-1)*h, optionally displaced, triangle areas computed from the corners,
// every element of phase 1 (the only listed phase).
#pragma once

#include <functional>

#include "driver/state.hpp"
#include "support/grids.hpp"

namespace tolvena::testing {

// 1/(2A) of the triangle (a, b, c), A its signed area.
inline double inv_twice_area(double xa, double za, double xb, double zb, double xc, double zc) {
    return 1.0 / ((xb - xa) * (zc - za) - (xc - xa) * (zb - za));
}

// Recomputes area(k,j,i) from cord for the triangles 1 = (1,2,3), 2 = (2,4,3), 3 = (1,2,4),
// 4 = (1,4,3) of every element.
inline void set_areas() {
    auto& c = geom_arrays.cord;
    auto& area = geom_arrays.area;
    for (int i = 1; i < mesh.nx; ++i)
        for (int j = 1; j < mesh.nz; ++j) {
            const double x[5] = {0, c(j, i, 1), c(j + 1, i, 1), c(j, i + 1, 1), c(j + 1, i + 1, 1)};
            const double z[5] = {0, c(j, i, 2), c(j + 1, i, 2), c(j, i + 1, 2), c(j + 1, i + 1, 2)};
            const int tri[4][3] = {{1, 2, 3}, {2, 4, 3}, {1, 2, 4}, {1, 4, 3}};
            for (int k = 0; k < 4; ++k) {
                const int a = tri[k][0], b = tri[k][1], d = tri[k][2];
                area(k + 1, j, i) = inv_twice_area(x[a], z[a], x[b], z[b], x[d], z[d]);
            }
        }
}

// A grid of nx x nz nodes with spacing w x h; shift(j, i, x, z) may move each node.
inline void make_grid(int nx, int nz, double w, double h,
                      const std::function<void(int, int, double&, double&)>& shift = {}) {
    rect_grid(nx - 1, nz - 1, w, h);
    auto& c = geom_arrays.cord;
    if (shift)
        for (int i = 1; i <= nx; ++i)
            for (int j = 1; j <= nz; ++j) shift(j, i, c(j, i, 1), c(j, i, 2));
    set_areas();
    rheol.main_phase = 1;
    rheol.nlayer = 0;
    rheol.nphase = 1;
    for (int i = 1; i < nx; ++i)
        for (int j = 1; j < nz; ++j) geom_arrays.phasez(j, i) = 1.0;
}

// The same stress (sxx, szz, sxz, syy) in every triangle of the grid, Pa.
inline void set_uniform_stress(double sxx, double szz, double sxz, double syy = 0.0) {
    for (int i = 1; i < mesh.nx; ++i)
        for (int j = 1; j < mesh.nz; ++j)
            for (int k = 1; k <= 4; ++k) {
                all_arrays.tri_stress(1, k, j, i) = sxx;
                all_arrays.tri_stress(2, k, j, i) = szz;
                all_arrays.tri_stress(3, k, j, i) = sxz;
                all_arrays.tri_stress(4, k, j, i) = syy;
            }
}

}  // namespace tolvena::testing
