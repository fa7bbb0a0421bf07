// Field transfer from the old grid to the new one by barycentric interpolation: the old points
// (element centres or nodes) are joined into triangles, every new point is located in one of
// them once per pass, and each field is then a weighted sum of three old values per point.
// Transferred phases are reset in the dike-injection zone and above the tracked basement.
// reads: rm_nz, rm_nx, rm_old, rm_new, remesh_phases, inj_phase_mode, iinj1..jinj2, layer_top,
//        layer_bot, surf_on, nsurf, surf_x, surf_je, cord (new top row)
// writes: rm_a1..rm_cz2, rm_tri, rm_w1, rm_w2, rm_w3, the field handed to rem_interpolate
// reads: iinj2, jinj1
// writes: rm_a2, rm_bx1, rm_bx2, rm_cz1
#include "remesh/transfer.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/state.hpp"
#include "input/codes.hpp"

namespace tolvena {

namespace {

constexpr double bary_tol = sp(1.0e-4f);  // tolerance of the inside test on each coordinate
constexpr double best_start = 1.0e10;     // starting value of the best sum of squares

// Row r, column c and half k (1 or 2) of old triangle t; rows per column nr = rm_nz - 1.
inline void tri_cell(int t, int nr, int& r, int& c, int& k) {
    const int n = (t + 1) / 2;
    c = (n - 1) / nr + 1;
    r = n - nr * (c - 1);
    k = t % 2 == 1 ? 1 : 2;
}

// Old points (row, column) of the vertices 1, 2, 3 of half k of cell (r, c).
inline void tri_vertices(int r, int c, int k, int* vj, int* vi) {
    if (k == 1) {
        vj[0] = r, vi[0] = c;
        vj[1] = r + 1, vi[1] = c;
        vj[2] = r, vi[2] = c + 1;
    } else {
        vj[0] = r, vi[0] = c + 1;
        vj[1] = r + 1, vi[1] = c;
        vj[2] = r + 1, vi[2] = c + 1;
    }
}

inline bool inside(double l) {
    return l > -bary_tol && l < 1.0 + bary_tol;
}

// Phase rules of a transferred element phase at new element (j, i).
double phase_rules(double phase, int j, int i) {
    if (rheol.inj_phase_mode > 0 && mesh.iinj1 <= i && i <= mesh.iinj2 && mesh.jinj1 <= j && j <= mesh.jinj2) {
        if (rheol.inj_phase_mode == inj_phase::by_layers) {
            if (rheol.layer_top(2) <= j && j < rheol.layer_top(3))
                phase = 2.0;
            else if (j < rheol.layer_bot(1))
                phase = 1.0;
        } else {
            phase = 1.0;
        }
    }
    const int nsurf = tracers.nsurf;
    if (tracers.surf_on > 0 && nsurf > 0) {
        // Surface points over the element's top edge, kl..kr. An edge that starts right of the
        // last point has no basement information at all and keeps its phase; an edge that ends
        // beyond the last point uses the points up to the last.
        const auto& cord = geom_arrays.cord;
        const auto& surf_x = surface_tracer.surf_x;
        const double xl = cord(1, i, 1);
        const double xr = cord(1, i + 1, 1);
        int kl = 1;
        if (xl > surf_x(1)) {
            kl = 2;
            while (kl <= nsurf && surf_x(kl) < xl) ++kl;
            if (kl > nsurf) return phase;
        }
        int kr = 2;
        while (kr <= nsurf && surf_x(kr) < xr) ++kr;
        kr = std::min(kr - 1, nsurf);
        for (int k = kl; k <= kr; ++k)
            if (surface_tracer.surf_je(k) <= j) return phase;  // basement in this row or above
        phase = 1.0;
    }
    return phase;
}

}  // namespace

void rem_trpars() {
    auto& rm = remesh;
    if (rm.rm_nx <= 1) return;
    const auto& p = rm.rm_old;
    const int nr = rm.rm_nz - 1;
    for (int c = 1; c <= rm.rm_nx - 1; ++c) {
        for (int r = 1; r <= nr; ++r) {
            for (int k = 1; k <= 2; ++k) {
                int vj[3], vi[3];
                tri_vertices(r, c, k, vj, vi);
                const double x1 = p(vj[0], vi[0], 1), z1 = p(vj[0], vi[0], 2);
                const double x2 = p(vj[1], vi[1], 1), z2 = p(vj[1], vi[1], 2);
                const double x3 = p(vj[2], vi[2], 1), z3 = p(vj[2], vi[2], 2);
                const double det = (x1 * z2 - x2 * z1) + (x2 * z3 - x3 * z2) + (x3 * z1 - x1 * z3);
                const int t = 2 * ((r - 1) + (c - 1) * nr) + k;
                rm.rm_a1(t) = (x2 * z3 - x3 * z2) / det;
                rm.rm_bx1(t) = (z2 - z3) / det;
                rm.rm_cz1(t) = (x3 - x2) / det;
                rm.rm_a2(t) = (x3 * z1 - x1 * z3) / det;
                rm.rm_bx2(t) = (z3 - z1) / det;
                rm.rm_cz2(t) = (x1 - x3) / det;
            }
        }
    }
}

void rem_barcord() {
    auto& rm = remesh;
    const int nr = rm.rm_nz - 1;  // cell rows
    const int nc = rm.rm_nx - 1;  // cell columns
    const int qmax = std::max(nc, nr);
    for (int i = 1; i <= rm.rm_nx; ++i) {
        for (int j = 1; j <= rm.rm_nz; ++j) {
            const double x = rm.rm_new(j, i, 1);
            const double z = rm.rm_new(j, i, 2);
            rm.rm_tri(j, i) = 0;
            double best = best_start;
            int tbest = 0;
            bool found = false;
            // Tries both halves of cell (r, c); true when the point is accepted.
            auto try_cell = [&](int r, int c) {
                if (r < 1 || r > nr || c < 1 || c > nc) return false;
                for (int k = 1; k <= 2; ++k) {
                    const int t = 2 * ((r - 1) + (c - 1) * nr) + k;
                    const double l1 = rm.rm_a1(t) + rm.rm_bx1(t) * x + rm.rm_cz1(t) * z;
                    const double l2 = rm.rm_a2(t) + rm.rm_bx2(t) * x + rm.rm_cz2(t) * z;
                    const double l3 = 1.0 - l1 - l2;
                    const double s = l1 * l1 + l2 * l2 + l3 * l3;
                    if (s < best) {
                        best = s;
                        tbest = t;
                    }
                    if (inside(l1) && inside(l2) && inside(l3)) {
                        rm.rm_tri(j, i) = t;
                        rm.rm_w1(j, i) = l1;
                        rm.rm_w2(j, i) = l2;
                        rm.rm_w3(j, i) = l3;
                        return true;
                    }
                }
                return false;
            };
            // Square rings of cells around the point's own cell: upper, right, lower, left side.
            for (int q = 0; q <= qmax && !found; ++q) {
                if (q == 0) {
                    found = try_cell(j, i);
                    continue;
                }
                for (int c = i - q; c <= i + q - 1 && !found; ++c) found = try_cell(j - q, c);
                for (int r = j - q; r <= j + q - 1 && !found; ++r) found = try_cell(r, i + q);
                for (int c = i - q + 1; c <= i + q && !found; ++c) found = try_cell(j + q, c);
                for (int r = j - q + 1; r <= j + q && !found; ++r) found = try_cell(r, i - q);
            }
            if (found) continue;
            rm.rm_tri(j, i) = tbest;
            if (tbest == 0) continue;  // no cell at all: the point keeps no weights
            // Outside every old triangle: inverse-distance blend of the two nearer vertices
            // of the best-fitting triangle.
            int r, c, k, vj[3], vi[3];
            tri_cell(tbest, nr, r, c, k);
            tri_vertices(r, c, k, vj, vi);
            double d[3];
            for (int m = 0; m < 3; ++m) {
                const double dx = x - rm.rm_old(vj[m], vi[m], 1);
                const double dz = z - rm.rm_old(vj[m], vi[m], 2);
                d[m] = std::sqrt(dx * dx + dz * dz);
            }
            int drop;
            if (d[0] > d[1])
                drop = d[0] > d[2] ? 0 : 2;
            else
                drop = (d[2] > d[0] && d[2] >= d[1]) ? 2 : 1;
            double w[3] = {0.0, 0.0, 0.0};
            const int a = drop == 0 ? 1 : 0;
            const int b = drop == 2 ? 1 : 2;
            const double sum = 1.0 / d[a] + 1.0 / d[b];
            w[a] = (1.0 / d[a]) / sum;
            w[b] = (1.0 / d[b]) / sum;
            rm.rm_w1(j, i) = w[0];
            rm.rm_w2(j, i) = w[1];
            rm.rm_w3(j, i) = w[2];
        }
    }
}

void rem_interpolate(double* field) {
    const auto& rm = remesh;
    const int ld = rm.rm_nz;
    const int nr = rm.rm_nz - 1;
    const std::vector<double> old(field, field + static_cast<std::size_t>(rm.rm_nz) * rm.rm_nx);
    auto at = [ld](int j, int i) { return static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(i - 1) * ld; };
    for (int i = 1; i <= rm.rm_nx; ++i) {
        for (int j = 1; j <= rm.rm_nz; ++j) {
            const int t = rm.rm_tri(j, i);
            if (t == 0) continue;
            int r, c, k, vj[3], vi[3];
            tri_cell(t, nr, r, c, k);
            tri_vertices(r, c, k, vj, vi);
            double v = rm.rm_w1(j, i) * old[at(vj[0], vi[0])] + rm.rm_w2(j, i) * old[at(vj[1], vi[1])] +
                       rm.rm_w3(j, i) * old[at(vj[2], vi[2])];
            if (mesh.remesh_phases > 0) v = phase_rules(v, j, i);
            field[at(j, i)] = v;
        }
    }
}

}  // namespace tolvena
