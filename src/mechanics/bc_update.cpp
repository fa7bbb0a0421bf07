// Boundary forces: lithostatic pressure on the left and right sides (with compressibility)
// and the normal and shear stresses of the stress-loaded boundary edges. The loaded node
// components are marked in force_abs so that they stay out of the out-of-balance measure.
// reads: cord, phasez, beta_p, g, ilitho_sides, nsbc, sbc_node, sbc_value (eff_dens refreshes melt_frac)
// writes: force, force_abs
#include "mechanics/bc_update.hpp"

#include "driver/state.hpp"
#include "mechanics/props.hpp"
#include "setup/phase.hpp"

namespace tolvena {

namespace {

// force_abs of a loaded boundary component: large enough to make its ratio vanish.
constexpr double loaded_marker = sp(1.0e17f);

// Lithostatic pressure on one side column: side = +1 pushes the left side to +x,
// side = -1 the right side to -x. ie is the side element column, c the side node column.
void litho_side(int ie, int c, double side) {
    const auto& cord = geom_arrays.cord;
    auto& force = all_arrays.force;
    auto& force_abs = all_arrays.force_abs;
    const int nz = mesh.nz;
    const double g = stress.g;

    double P = 0.0;  // pressure at the top of the current element
    for (int j = 1; j <= nz - 1; ++j) {
        const int ph = iphase(geom_arrays.phasez(j, ie));
        const double rho = eff_dens(ie, j);
        const double beta = rheol.beta_p(ph);
        const double h = 0.5 * ((cord(j, ie, 2) - cord(j + 1, ie, 2)) + (cord(j, ie + 1, 2) - cord(j + 1, ie + 1, 2)));
        const double dP = h * rho * g;
        const double dPc = (1.0 - P * beta) * dP / (1.0 + 0.5 * beta * dP);
        const double p = P + 0.5 * dPc;  // at the middle of the element's side
        const double fx = 0.5 * p * (cord(j, c, 2) - cord(j + 1, c, 2));
        const double fz = 0.5 * p * (cord(j + 1, c, 1) - cord(j, c, 1));
        for (int jn = j; jn <= j + 1; ++jn) {
            if (side > 0.0) {
                force(jn, c, 1) += fx;
                force(jn, c, 2) += fz;
            } else {
                force(jn, c, 1) -= fx;
                force(jn, c, 2) -= fz;
            }
        }
        force_abs(j, c, 1) = loaded_marker;
        force_abs(j + 1, c, 1) = loaded_marker;
        P = P + dPc;
    }
}

}  // namespace

void bc_update() {
    const auto& cord = geom_arrays.cord;
    auto& force = all_arrays.force;
    auto& force_abs = all_arrays.force_abs;
    const auto& sbc_node = boundc.sbc_node;
    const auto& sbc_value = boundc.sbc_value;
    const int nx = mesh.nx;
    const int nz = mesh.nz;

    for (int k = 1; k <= 2; ++k) {
        for (int i = 1; i <= nx; ++i) {
            for (int j = 1; j <= nz; ++j) {
                force(j, i, k) = 0.0;
                force_abs(j, i, k) = 0.0;
            }
        }
    }

    if (mesh.ilitho_sides == 1.0 && nz > 1) {
        litho_side(1, 1, 1.0);         // left side, pushed to +x
        litho_side(nx - 1, nx, -1.0);  // right side, pushed to -x
    }

    // stress edges from node A to node B: normal stress, then shear stress
    for (int s = 1; s <= mesh.nsbc; ++s) {
        const int ia = sbc_node(s, 1), ib = sbc_node(s, 2);
        const int ja = sbc_node(s, 3), jb = sbc_node(s, 4);
        const double dx = cord(jb, ib, 1) - cord(ja, ia, 1);
        const double dz = cord(jb, ib, 2) - cord(ja, ia, 2);

        const double sn = sbc_value(s, 1);
        force(ja, ia, 1) -= 0.5 * sn * dz;
        force(ja, ia, 2) += 0.5 * sn * dx;
        force(jb, ib, 1) -= 0.5 * sn * dz;
        force(jb, ib, 2) += 0.5 * sn * dx;
        force_abs(ja, ia, 1) = loaded_marker;
        force_abs(jb, ib, 1) = loaded_marker;

        const double tau = sbc_value(s, 2);
        force(ja, ia, 1) += 0.5 * tau * dx;
        force(ja, ia, 2) += 0.5 * tau * dz;
        force(jb, ib, 1) += 0.5 * tau * dx;
        force(jb, ib, 2) += 0.5 * tau * dz;
        force_abs(ja, ia, 2) = loaded_marker;
        force_abs(jb, ib, 2) = loaded_marker;
    }
}

}  // namespace tolvena
