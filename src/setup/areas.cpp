// Triangle geometry: the inverse double areas of the four triangles of every element, and summed
// element areas. Triangles: 1 = corners (1,2,3), 2 = (2,4,3), 3 = (1,2,4), 4 = (1,4,3), with
// corners 1 = (j,i), 2 = (j+1,i), 3 = (j,i+1), 4 = (j+1,i+1).
// reads: cord, phasez, nx, nz   writes: area
#include "setup/areas.hpp"

#include <cstdio>
#include <string>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "io/fmt.hpp"
#include "setup/phase.hpp"

namespace tolvena {

namespace {

// The report of an inverted element: eight free-format lines on standard output.
void report_negative(const double x[4], const double z[4], int j, int i) {
    const auto& area = geom_arrays.area;
    for (int c = 0; c < 4; ++c) {
        const std::string n = std::to_string(c + 1);
        std::printf("x%s,y%s = %s %s\n", n.c_str(), n.c_str(), free_real(x[c]).c_str(), free_real(z[c]).c_str());
    }
    for (int k = 1; k <= 4; ++k) std::printf("area%d = %s %d %d\n", k, free_real(area(k, j, i)).c_str(), j, i);
}

}  // namespace

void init_areas() {
    const auto& cord = geom_arrays.cord;
    auto& area = geom_arrays.area;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    for (int i = 1; i <= nx - 1; ++i) {
        for (int j = 1; j <= nz - 1; ++j) {
            const double x[4] = {cord(j, i, 1), cord(j + 1, i, 1), cord(j, i + 1, 1), cord(j + 1, i + 1, 1)};
            const double z[4] = {cord(j, i, 2), cord(j + 1, i, 2), cord(j, i + 1, 2), cord(j + 1, i + 1, 2)};
            area(1, j, i) = 1.0 / tri_det(x[0], z[0], x[1], z[1], x[2], z[2]);
            area(2, j, i) = 1.0 / tri_det(x[1], z[1], x[3], z[3], x[2], z[2]);
            area(3, j, i) = 1.0 / tri_det(x[0], z[0], x[1], z[1], x[3], z[3]);
            area(4, j, i) = 1.0 / tri_det(x[0], z[0], x[3], z[3], x[2], z[2]);
            // A degenerate triangle gives an infinite factor and is let through.
            for (int k = 1; k <= 4; ++k) {
                if (area(k, j, i) < 0.0) {
                    sysmsg("INIT_AREAS: Negative area!");
                    report_negative(x, z, j, i);
                    stop_numbered(stopcode::inverted_element);
                }
            }
        }
    }
}

double total_area(int iph) {
    const auto& cord = geom_arrays.cord;
    const auto& phasez = geom_arrays.phasez;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    double sum = 0.0;
    for (int i = 1; i <= nx - 1; ++i) {
        for (int j = 1; j <= nz - 1; ++j) {
            if (iph != 0 && iphase(phasez(j, i)) != iph) continue;
            const double x1 = cord(j, i, 1), z1 = cord(j, i, 2);
            const double x2 = cord(j + 1, i, 1), z2 = cord(j + 1, i, 2);
            const double x3 = cord(j, i + 1, 1), z3 = cord(j, i + 1, 2);
            const double x4 = cord(j + 1, i + 1, 1), z4 = cord(j + 1, i + 1, 2);
            sum += 0.5 * tri_det(x1, z1, x2, z2, x3, z3) + 0.5 * tri_det(x2, z2, x4, z4, x3, z3);
        }
    }
    return sum;
}

}  // namespace tolvena
