// The single tracer and the element searches shared with the surface tracking: a fixed
// observation point whose element of the moving grid is found at start and after remeshing.
// reads: cord, tr_x0, tr_z0   writes: tr_x, tr_z, tr_ie, tr_je; a line on standard output at start
#include "markers/tracers.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "driver/state.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

// First node row r >= 2 of column i at or below zp; nz when the point lies below the bottom.
int first_row_below(int i, double zp) {
    const auto& cord = geom_arrays.cord;
    int r = 2;
    while (r < mesh.nz && cord(r, i, 2) > zp) ++r;
    return r;
}

// Height at xp of the straight line between node (ja, ia) and node (jb, ib).
double line_height(int ja, int ia, int jb, int ib, double xp) {
    const auto& cord = geom_arrays.cord;
    return cord(ja, ia, 2) +
           (xp - cord(ja, ia, 1)) * (cord(jb, ib, 2) - cord(ja, ia, 2)) / (cord(jb, ib, 1) - cord(ja, ia, 1));
}

int clamp_column(int ie) {
    return std::clamp(ie, 1, mesh.nx - 1);
}

}  // namespace

int column_search(double xp) {
    const auto& cord = geom_arrays.cord;
    if (xp <= cord(1, 1, 1)) return 0;
    int c = 2;
    while (c < mesh.nx && cord(1, c, 1) < xp) ++c;
    return c - 1;
}

void one_column_search(double xp, double zp, int& ie, int& je) {
    const auto& cord = geom_arrays.cord;
    ie = clamp_column(column_search(xp));
    je = cord(1, ie, 2) > zp ? first_row_below(ie, zp) - 1 : 0;
}

void two_column_search(double xp, double zp, int& ie, int& je) {
    const auto& cord = geom_arrays.cord;
    ie = clamp_column(column_search(xp));
    const int c = ie + 1;
    // First node rows at or below the point in the left and the right column (1 when the
    // point is at or above the top node).
    const int a = cord(1, ie, 2) > zp ? first_row_below(ie, zp) : 1;
    const int b = cord(1, c, 2) > zp ? first_row_below(c, zp) : 1;
    const int jl = a - 1;  // last node of the left column above the point
    if (a == b) {
        je = jl;
        return;
    }
    if (a >= 2 && b >= 2) {
        // The columns disagree: the straight line between the last nodes above the point in the
        // two columns decides between the left column's row and the one above it.
        je = line_height(jl, ie, b - 1, c, xp) > zp ? jl : a - 2;
        return;
    }
    // The point lies at or above the top node of one of the columns, where that line would
    // need a node row 0: the element edges (node row r across both columns) between the two
    // answers decide, the row being the deepest edge still above the point at xp.
    je = std::min(a, b) - 1;
    for (int r = std::min(a, b); r <= std::max(a, b) - 1; ++r)
        if (line_height(r, ie, r, c, xp) > zp) je = r;
}

void init_tracer() {
    tracers.tr_x = tracers.tr_x0;
    tracers.tr_z = tracers.tr_z0;
    std::printf("%s %s\n", free_real(tracers.tr_x).c_str(), free_real(tracers.tr_z).c_str());
    one_column_search(tracers.tr_x, tracers.tr_z, tracers.tr_ie, tracers.tr_je);
    std::printf("found element %d %d\n", tracers.tr_ie, tracers.tr_je);
}

void remesh_tracer() {
    two_column_search(tracers.tr_x, tracers.tr_z, tracers.tr_ie, tracers.tr_je);
}

}  // namespace tolvena
