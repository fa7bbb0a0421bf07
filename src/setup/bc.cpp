// Boundary conditions: prescribed node velocities and stress edges from the boundary segments.
// A segment lies on one side (1 left, 2 bottom, 3 right, 4 top), runs from node bc_n1 to bc_n2
// along it, and carries a code and a nine-coefficient profile of the position along it.
// reads: nbc_seg, bc_side, bc_n1, bc_n2, bc_type, bc_coef1..9, cord, nx, nz
// writes: bc_vel, bc_fixed, sbc_node, sbc_value, nsbc, vbc, "vbc.s"
// reads: bc_coef2, bc_coef3, bc_coef4, bc_coef5, bc_coef6, bc_coef7, bc_coef8, bc_coef9
#include "setup/bc.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/codes.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

const char* const vbc_file = "vbc.s";

constexpr double two_pi = sp(6.28318f);
// Smallest boundary speed, m/s: keeps the mass-scaled step finite without prescribed speeds.
constexpr double vbc_floor = sp(3.0e-10f);

// Last node index along a side.
int side_last(int side) {
    return side == side_code::left || side == side_code::right ? mesh.nz : mesh.nx;
}

// Node (j, i) of running index p along a side.
void side_node(int side, int p, int& j, int& i) {
    switch (side) {
        case side_code::left:
            j = p;
            i = 1;
            break;
        case side_code::bottom:
            j = mesh.nz;
            i = p;
            break;
        case side_code::right:
            j = p;
            i = mesh.nx;
            break;
        default:
            j = 1;
            i = p;
            break;
    }
}

// Running coordinate of node p along a side: z on the left and right, x on the bottom and top.
double side_coord(int side, int p) {
    int j = 0;
    int i = 0;
    side_node(side, p, j, i);
    return geom_arrays.cord(j, i, side == side_code::left || side == side_code::right ? 2 : 1);
}

// The profile of segment k at normalised position s.
double profile(int k, double s) {
    const double c1 = mesh.bc_coef1(k), c2 = mesh.bc_coef2(k), c3 = mesh.bc_coef3(k);
    const double c4 = mesh.bc_coef4(k), c5 = mesh.bc_coef5(k), c6 = mesh.bc_coef6(k);
    const double c7 = mesh.bc_coef7(k), c8 = mesh.bc_coef8(k), c9 = mesh.bc_coef9(k);
    const double u = (s - c9) * c8;
    return c1 + c2 * s + c3 * (s * s) +  // the square of s first, then its coefficient
           (c4 * std::cos(two_pi * c5 * s) + c6 * std::sin(two_pi * c7 * s)) * std::exp(-(u * u));
}

[[noreturn]] void bad_segment(int k, const std::string& what) {
    fatal("tolvena.inp: boundary segment " + std::to_string(k) + ": " + what);
}

}  // namespace

void velbc(int k, int node, double s) {
    int j = 0;
    int i = 0;
    side_node(mesh.bc_side(k), node, j, i);
    switch (mesh.bc_type(k)) {
        case bc_code::vx:
            boundc.bc_fixed(j, i, 1) = 1;
            boundc.bc_vel(j, i, 1) = profile(k, s);
            break;
        case bc_code::vz:
            boundc.bc_fixed(j, i, 2) = 1;
            boundc.bc_vel(j, i, 2) = profile(k, s);
            break;
        default:
            break;  // a free segment prescribes nothing
    }
}

void stressbc(int k, int ns, int node1, int node2, double s) {
    const int side = mesh.bc_side(k);
    int j1 = 0, i1 = 0, j2 = 0, i2 = 0;
    side_node(side, node1, j1, i1);
    side_node(side, node2, j2, i2);
    auto& sbc_node = boundc.sbc_node;
    sbc_node(ns, 1) = i1;
    sbc_node(ns, 2) = i2;
    sbc_node(ns, 3) = j1;
    sbc_node(ns, 4) = j2;
    if (mesh.bc_type(k) == bc_code::normal) boundc.sbc_value(ns, 1) = profile(k, s);
    if (mesh.bc_type(k) == bc_code::shear) boundc.sbc_value(ns, 2) = profile(k, s);
}

void init_bc() {
    boundc.bc_vel.fill(0.0);
    boundc.bc_fixed.fill(0);
    boundc.sbc_node.fill(0);
    boundc.sbc_value.fill(0.0);
    int ns = 0;
    int count_prev = 0;  // node count of the previous segment as it was used
    for (int k = 1; k <= mesh.nbc_seg; ++k) {
        const int side = mesh.bc_side(k);
        const int code = mesh.bc_type(k);
        const int n1 = mesh.bc_n1(k);
        const int n2 = mesh.bc_n2(k);
        if (side < side_code::left || side > side_code::top)
            bad_segment(k, "side " + std::to_string(side) + " outside 1..4");
        int count;
        if (k > 1 && code == mesh.bc_type(k - 1) && side == mesh.bc_side(k - 1)) {
            if (code > bc_code::vx && side != side_code::left) {
                stop_failure("Mixed b.c. only implemented for velocity on left side:  Verko 3/17/06");
            }
            count = count_prev;  // a continuation takes over the previous count
        } else {
            count = n2 - n1 + 1;
        }
        // one edge starts at each node, so a stress range ending its side has one edge fewer
        if (bc_code::is_stress(code) && n2 == side_last(side)) count -= 1;
        count_prev = count;
        if (count < 1) {
            std::printf("***NOT correct range of BC**\n");
            continue;
        }
        const bool stress_seg = bc_code::is_stress(code);
        const int last = n1 + count - 1 + (stress_seg ? 1 : 0);  // last node touched
        // the parameter reader rejects ranges off their side; this keeps the sweep inside the arrays
        if (std::min(n1, n2) < 1 || std::max(last, n2) > side_last(side))
            bad_segment(k, "nodes " + std::to_string(n1) + ".." + std::to_string(std::max(last, n2)) + " outside 1.." +
                               std::to_string(side_last(side)));
        if (stress_seg && ns + count > maxsbc) bad_segment(k, "more than " + std::to_string(maxsbc) + " stress edges");
        if (!stress_seg && !bc_code::is_velocity(code)) continue;
        const double w0 = side_coord(side, n1);
        const double span = side_coord(side, n2) - w0;
        const bool single = n1 == n2;  // a one-node segment takes its profile's start value
        for (int m = 1; m <= count; ++m) {
            const int p = n1 + m - 1;
            const double s = single ? 0.0 : (side_coord(side, p) - w0) / span;
            if (stress_seg) {
                const double s_mid = single ? 0.0 : 0.5 * (s + (side_coord(side, p + 1) - w0) / span);
                ++ns;
                stressbc(k, ns, p, p + 1, s_mid);
            } else {
                velbc(k, p, s);
            }
        }
    }
    mesh.nsbc = ns;
    vbcal();
}

void vbcal() {
    const auto& bc_vel = boundc.bc_vel;
    const auto& bc_fixed = boundc.bc_fixed;
    double vmax = 0.0;
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j)
            for (int c = 1; c <= 2; ++c)
                if (bc_fixed(j, i, c) == 1) vmax = std::fmax(vmax, std::fabs(bc_vel(j, i, c)));
    kolm_ctrl.vbc = vmax == 0.0 ? vbc_floor : vmax;

    std::FILE* f = std::fopen(vbc_file, "w");
    check_write(f != nullptr, vbc_file);
    bool ok = std::fprintf(f, "%s\n", free_real(kolm_ctrl.vbc).c_str()) >= 0;
    ok = std::fclose(f) == 0 && ok;
    check_write(ok, vbc_file);
}

}  // namespace tolvena
