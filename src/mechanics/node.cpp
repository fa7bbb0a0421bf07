// Nodal forces from the triangle stresses, gravity and the hydrostatic support of the bottom,
// the out-of-balance ratios, local damping, and the velocity update of the dynamic relaxation
// with the inertial masses scaled by (dt/dt_stable)^2.
// reads: tri_stress, cord, temp, mass_real, mass_inert, bc_fixed, bc_vel, dt, dt_stable,
//        damp_coef, nskip_bal, iforce_bc, g, ibot_support, ph_bot, drho_bot, pisos, box_depth
// writes: force, force_abs, vel, bal_max
// reads: alpha_t, beta_p, rho0
#include "mechanics/node.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "driver/state.hpp"

namespace tolvena {

namespace {

constexpr double ratio_eps = sp(1.0e-9f);      // keeps the ratio finite at a force-free node
constexpr double rest_speed = sp(1.0e-13f);    // a slower component is not damped
constexpr double loaded_marker = sp(1.0e17f);  // force_abs that takes a component out of the balance

// The x and z components of a force side by side. Each lane does the same operations in the
// same order as a one-component sum would, so the two lanes give the x and z sums bit for bit.
using Pair = double __attribute__((vector_size(16)));
using PairBits = std::int64_t __attribute__((vector_size(16)));

inline Pair abs_pair(Pair v) {
    const PairBits no_sign = {INT64_MAX, INT64_MAX};
    return std::bit_cast<Pair>(std::bit_cast<PairBits>(v) & no_sign);
}

// Force of one triangle's two edges meeting at the node: edge (ax, az) arrives at the node
// from the preceding corner, edge (lx, lz) leaves it towards the following corner. An edge
// (dx, dz) takes (sxx dz - sxz dx, sxz dz - szz dx) / 4 from f and adds its magnitudes to fa.
inline void edge_pair(const double* s, double ax, double az, double lx, double lz, Pair& f, Pair& fa) {
    const Pair sa = {s[0], s[2]};  // sxx, sxz
    const Pair sb = {s[2], s[1]};  // sxz, szz
    const Pair quarter = {0.25, 0.25};
    Pair t = sa * Pair{az, az} - sb * Pair{ax, ax};
    f -= quarter * t;
    fa += quarter * abs_pair(t);
    t = sa * Pair{lz, lz} - sb * Pair{lx, lx};
    f -= quarter * t;
    fa += quarter * abs_pair(t);
}

inline double sign_of(double v) {
    return v >= 0.0 ? 1.0 : -1.0;
}

}  // namespace

void ko_node() {
    const auto& tri_stress = all_arrays.tri_stress;
    const auto& cord = geom_arrays.cord;
    const auto& temp = temp_arrays.temp;
    const auto& mass_real = all_arrays.mass_real;
    const auto& mass_inert = all_arrays.mass_inert;
    const auto& bc_fixed = boundc.bc_fixed;
    const auto& bc_vel = boundc.bc_vel;
    auto& force = all_arrays.force;
    auto& force_abs = all_arrays.force_abs;
    auto& vel = all_arrays.vel;

    const int nx = mesh.nx;
    const int nz = mesh.nz;
    const double dt = process.dt;
    const double damp = kolm_ctrl.damp_coef;
    const int nskip_bal = kolm_ctrl.nskip_bal;
    const bool clear = mesh.iforce_bc == 0.0;
    const double g = stress.g;
    const bool bot_support = stress.ibot_support > 0;
    const double box_depth = mesh.box_depth;
    const double pisos = stress.pisos;

    double drat = dt / kolm_ctrl.dt_stable;
    if (drat < 1.0) drat = 1.0;

    // bottom support: properties of the substratum
    double rho_b = 0.0, alpha_b = 0.0, beta_b = 0.0;
    if (bot_support) {
        rho_b = rheol.rho0(stress.ph_bot) + stress.drho_bot;
        alpha_b = rheol.alpha_t(stress.ph_bot);
        beta_b = rheol.beta_p(stress.ph_bot);
    }

    // every node column gathers its forces from the element columns beside it and writes only
    // its own nodes, so the threads share the node columns; the largest ratio is an exact
    // maximum over the threads' maxima
    double bal_max = 0.0;
#pragma omp parallel
    {
        double bal_local = 0.0;
#pragma omp for schedule(static) nowait
        for (int i = 1; i <= nx; ++i) {
            // element columns i-1 and i, where they exist
            const bool left = i > 1;
            const bool right = i < nx;
            for (int j = 1; j <= nz; ++j) {
                Pair f = {0.0, 0.0}, fa = {0.0, 0.0};
                if (!clear) {
                    f = Pair{force(j, i, 1), force(j, i, 2)};
                    fa = Pair{force_abs(j, i, 1), force_abs(j, i, 2)};
                }

                const double x0 = cord(j, i, 1), z0 = cord(j, i, 2);
                // element (j-1, i-1): the node is corner 4; triangles 2 (2,4,3), 3 (1,2,4), 4 (1,4,3)
                if (j > 1 && left) {
                    const double x1 = cord(j - 1, i - 1, 1), z1 = cord(j - 1, i - 1, 2);
                    const double x2 = cord(j, i - 1, 1), z2 = cord(j, i - 1, 2);
                    const double x3 = cord(j - 1, i, 1), z3 = cord(j - 1, i, 2);
                    edge_pair(&tri_stress(1, 2, j - 1, i - 1), x0 - x2, z0 - z2, x3 - x0, z3 - z0, f, fa);
                    edge_pair(&tri_stress(1, 3, j - 1, i - 1), x0 - x2, z0 - z2, x1 - x0, z1 - z0, f, fa);
                    edge_pair(&tri_stress(1, 4, j - 1, i - 1), x0 - x1, z0 - z1, x3 - x0, z3 - z0, f, fa);
                }
                // element (j-1, i): corner 2; triangles 1 (1,2,3), 2 (2,4,3), 3 (1,2,4)
                if (j > 1 && right) {
                    const double x1 = cord(j - 1, i, 1), z1 = cord(j - 1, i, 2);
                    const double x3 = cord(j - 1, i + 1, 1), z3 = cord(j - 1, i + 1, 2);
                    const double x4 = cord(j, i + 1, 1), z4 = cord(j, i + 1, 2);
                    edge_pair(&tri_stress(1, 1, j - 1, i), x0 - x1, z0 - z1, x3 - x0, z3 - z0, f, fa);
                    edge_pair(&tri_stress(1, 2, j - 1, i), x0 - x3, z0 - z3, x4 - x0, z4 - z0, f, fa);
                    edge_pair(&tri_stress(1, 3, j - 1, i), x0 - x1, z0 - z1, x4 - x0, z4 - z0, f, fa);
                }
                // element (j, i-1): corner 3; triangles 1 (1,2,3), 2 (2,4,3), 4 (1,4,3)
                if (left && j < nz) {
                    const double x1 = cord(j, i - 1, 1), z1 = cord(j, i - 1, 2);
                    const double x2 = cord(j + 1, i - 1, 1), z2 = cord(j + 1, i - 1, 2);
                    const double x4 = cord(j + 1, i, 1), z4 = cord(j + 1, i, 2);
                    edge_pair(&tri_stress(1, 1, j, i - 1), x0 - x2, z0 - z2, x1 - x0, z1 - z0, f, fa);
                    edge_pair(&tri_stress(1, 2, j, i - 1), x0 - x4, z0 - z4, x2 - x0, z2 - z0, f, fa);
                    edge_pair(&tri_stress(1, 4, j, i - 1), x0 - x4, z0 - z4, x1 - x0, z1 - z0, f, fa);
                }
                // element (j, i): corner 1; triangles 1 (1,2,3), 3 (1,2,4), 4 (1,4,3)
                if (right && j < nz) {
                    const double x2 = cord(j + 1, i, 1), z2 = cord(j + 1, i, 2);
                    const double x3 = cord(j, i + 1, 1), z3 = cord(j, i + 1, 2);
                    const double x4 = cord(j + 1, i + 1, 1), z4 = cord(j + 1, i + 1, 2);
                    edge_pair(&tri_stress(1, 1, j, i), x0 - x3, z0 - z3, x2 - x0, z2 - z0, f, fa);
                    edge_pair(&tri_stress(1, 3, j, i), x0 - x4, z0 - z4, x2 - x0, z2 - z0, f, fa);
                    edge_pair(&tri_stress(1, 4, j, i), x0 - x3, z0 - z3, x4 - x0, z4 - z0, f, fa);
                }

                double fx = f[0], fz = f[1], fax = fa[0], faz = fa[1];

                // gravity
                const double fg = g * mass_real(j, i);
                fz -= fg;
                faz += std::abs(fg);

                // hydrostatic support of the bottom boundary
                if (j == nz && bot_support) {
                    const double P0 = pisos + 0.5 * rho_b * g * (z0 - box_depth);
                    const double rhog = rho_b * g * (1.0 - alpha_b * temp(nz, i) + beta_b * P0);
                    double pL = 0.0, dxL = 0.0, dzL = 0.0, pR = 0.0, dxR = 0.0, dzR = 0.0;
                    if (i > 1) {
                        const double zmid = 0.5 * (z0 + cord(nz, i - 1, 2));
                        pL = pisos - rhog * (zmid - box_depth);
                        dxL = x0 - cord(nz, i - 1, 1);
                        dzL = z0 - cord(nz, i - 1, 2);
                    }
                    if (i < nx) {
                        const double zmid = 0.5 * (z0 + cord(nz, i + 1, 2));
                        pR = pisos - rhog * (zmid - box_depth);
                        dxR = cord(nz, i + 1, 1) - x0;
                        dzR = cord(nz, i + 1, 2) - z0;
                    }
                    fx -= 0.5 * (pL * dzL + pR * dzR);
                    fz += 0.5 * (pL * dxL + pR * dxR);
                    fax = loaded_marker;
                }

                // out-of-balance ratios (before damping) and local damping
                const bool counted = j > nskip_bal;
                const double vx = vel(j, i, 1), vz = vel(j, i, 2);
                const bool fixed_x = bc_fixed(j, i, 1) == 1;
                double rx = 0.0;
                if (fixed_x) {
                    fax = 0.0;
                } else {
                    if (counted) rx = std::abs(fx) / (ratio_eps + fax);
                    fax = rx;
                    if (std::abs(vx) > rest_speed) fx -= damp * std::abs(fx) * sign_of(vx);
                }
                double rz = 0.0;
                if (counted) rz = std::abs(fz) / (ratio_eps + faz);
                faz = rz;
                if (std::abs(vz) > rest_speed) fz -= damp * std::abs(fz) * sign_of(vz);

                // velocities: prescribed components take their value, the others accelerate
                const double m = drat * mass_inert(j, i) * drat;
                vel(j, i, 1) = fixed_x ? bc_vel(j, i, 1) : vx + dt * fx / m;
                vel(j, i, 2) = bc_fixed(j, i, 2) == 1 ? bc_vel(j, i, 2) : vz + dt * fz / m;
                bal_local = std::max(bal_local, std::max(rx, rz));

                force(j, i, 1) = fx;
                force(j, i, 2) = fz;
                force_abs(j, i, 1) = fax;
                force_abs(j, i, 2) = faz;
            }
        }
#pragma omp critical(tolvena_bal_max)
        bal_max = std::max(bal_max, bal_local);
    }
    kolm_ctrl.bal_max = bal_max;
}

}  // namespace tolvena
