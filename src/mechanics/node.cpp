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
#include <cstring>
#include <utility>

#include "driver/state.hpp"
#include "driver/threads.hpp"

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

// The larger of a and b, as std::max gives it, except that a ratio that is not a number (a
// force that overflowed) makes the maximum NaN and keeps it so: bal_max then tells the step
// that the model diverged.
inline double max_or_nan(double a, double b) {
    return a < b || b != b ? b : a;
}

// Interior nodes run in blocks of consecutive rows of one node column, one row per lane,
// with x and z in separate vectors. Each lane does the operations of the one-node code in its
// order, so a block gives the same bits as its rows one by one.
#if defined(__AVX512F__)
constexpr int block_rows = 8;
#elif defined(__AVX2__)
constexpr int block_rows = 4;
#else
constexpr int block_rows = 2;
#endif
// rows ahead of a block whose stresses and node fields are fetched into the cache
constexpr int prefetch_rows = 2 * block_rows;
constexpr int line_doubles = 8;  // doubles in a cache line
using Rows = double __attribute__((vector_size(8 * block_rows)));
using RowBits = std::int64_t __attribute__((vector_size(8 * block_rows)));
using RowInts = std::int32_t __attribute__((vector_size(4 * block_rows)));

inline Rows load_rows(const double* p) {
    Rows v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store_rows(double* p, Rows v) {
    std::memcpy(p, &v, sizeof v);
}

// lanes equal to 1 of an integer flag, as all-ones bits
inline RowBits rows_equal_one(const int* p) {
    RowInts v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, RowBits) == 1;
}

// one stress component of one triangle of consecutive elements of a column, from the first
constexpr int stress_row = 4 * 4;  // components times triangles
template <std::size_t... L>
inline Rows stress_rows(const double* s, std::index_sequence<L...>) {
    return Rows{s[L * stress_row]...};
}

inline Rows abs_rows(Rows v) {
    return std::bit_cast<Rows>(std::bit_cast<RowBits>(v) & INT64_MAX);
}

// The twelve edges of an element's triangles 1 (1,2,3), 2 (2,4,3), 3 (1,2,4), 4 (1,4,3), each
// in the triangle's corner order; an edge gives its force term to its two end corners.
enum Edge { t1_12, t1_23, t1_31, t2_24, t2_43, t2_32, t3_12, t3_24, t3_41, t4_14, t4_43, t4_31, edges };

// Quarter force (sxx dz - sxz dx, sxz dz - szz dx) / 4 of each edge of one element (scalars) or
// of consecutive elements of a column (one per lane). Corner c is (xc, zc), s[k] holds
// (sxx, szz, sxz) of triangle k+1. The differences are those the one-node sum takes.
template <typename V>
inline void edge_quarters(const V (&x)[4], const V (&z)[4], const V (&s)[4][3], V (&qx)[edges], V (&qz)[edges]) {
    const auto term = [&](int e, int k, int to, int from) {
        const V dx = x[to] - x[from], dz = z[to] - z[from];
        const V sxx = s[k][0], szz = s[k][1], sxz = s[k][2];
        qx[e] = 0.25 * (sxx * dz - sxz * dx);
        qz[e] = 0.25 * (sxz * dz - szz * dx);
    };
    term(t1_12, 0, 1, 0);
    term(t1_23, 0, 2, 1);
    term(t1_31, 0, 0, 2);
    term(t2_24, 1, 3, 1);
    term(t2_43, 1, 2, 3);
    term(t2_32, 1, 1, 2);
    term(t3_12, 2, 1, 0);
    term(t3_24, 2, 3, 1);
    term(t3_41, 2, 0, 3);
    term(t4_14, 3, 3, 0);
    term(t4_43, 3, 2, 3);
    term(t4_31, 3, 0, 2);
}

// Edge quarter forces of one element column, by element row.
struct EdgeColumn {
    double qx[edges][mnz1];
    double qz[edges][mnz1];
};

// The node columns among the threads: a thread that the machine slows down does not hold up
// the rest.
ColumnShares node_shares;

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

    // one node through the sum over its elements, edge by edge
    const auto one_node = [&](int i, int j, double& bal_local) {
        // element columns i-1 and i, where they exist
        const bool left = i > 1;
        const bool right = i < nx;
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
        bal_local = max_or_nan(bal_local, max_or_nan(rx, rz));

        force(j, i, 1) = fx;
        force(j, i, 2) = fz;
        force_abs(j, i, 1) = fax;
        force_abs(j, i, 2) = faz;
    };
    // quarter forces of the edges of elements je..je+block_rows-1 of element column ie
    const auto edge_block = [&](int ie, int je, EdgeColumn& col) {
        Rows x[4], z[4], s[4][3], qx[edges], qz[edges];
        for (int c = 0; c < 4; ++c) {
            const int jc = je + c % 2, ic = ie + c / 2;
            x[c] = load_rows(&cord(jc, ic, 1));
            z[c] = load_rows(&cord(jc, ic, 2));
        }
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                s[k][c] = stress_rows(&tri_stress(c + 1, k + 1, je, ie), std::make_index_sequence<block_rows>{});
        edge_quarters(x, z, s, qx, qz);
        for (int e = 0; e < edges; ++e) {
            store_rows(&col.qx[e][je], qx[e]);
            store_rows(&col.qz[e][je], qz[e]);
        }
    };
    // and of the one element je
    const auto edge_row = [&](int ie, int je, EdgeColumn& col) {
        double x[4], z[4], s[4][3], qx[edges], qz[edges];
        for (int c = 0; c < 4; ++c) {
            const int jc = je + c % 2, ic = ie + c / 2;
            x[c] = cord(jc, ic, 1);
            z[c] = cord(jc, ic, 2);
        }
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c) s[k][c] = tri_stress(c + 1, k + 1, je, ie);
        edge_quarters(x, z, s, qx, qz);
        for (int e = 0; e < edges; ++e) {
            col.qx[e][je] = qx[e];
            col.qz[e][je] = qz[e];
        }
    };

    // the block of interior nodes j..j+block_rows-1 of node column i, between element columns
    // lc (i-1) and rc (i); the lanes' largest ratios go to bal
    const auto node_block = [&](int i, int j, const EdgeColumn& lc, const EdgeColumn& rc, Rows& bal) {
        const Rows zero = {};
        Rows fx = zero, fz = zero, fax = zero, faz = zero;
        if (!clear) {
            fx = load_rows(&force(j, i, 1));
            fz = load_rows(&force(j, i, 2));
            fax = load_rows(&force_abs(j, i, 1));
            faz = load_rows(&force_abs(j, i, 2));
        }
        const auto take = [&](const EdgeColumn& col, Edge e, int je) {
            const Rows qx = load_rows(&col.qx[e][je]), qz = load_rows(&col.qz[e][je]);
            fx -= qx;
            fax += abs_rows(qx);
            fz -= qz;
            faz += abs_rows(qz);
        };
        // element (j-1, i-1): the node is corner 4
        take(lc, t2_24, j - 1);
        take(lc, t2_43, j - 1);
        take(lc, t3_24, j - 1);
        take(lc, t3_41, j - 1);
        take(lc, t4_14, j - 1);
        take(lc, t4_43, j - 1);
        // element (j-1, i): corner 2
        take(rc, t1_12, j - 1);
        take(rc, t1_23, j - 1);
        take(rc, t2_32, j - 1);
        take(rc, t2_24, j - 1);
        take(rc, t3_12, j - 1);
        take(rc, t3_24, j - 1);
        // element (j, i-1): corner 3
        take(lc, t1_23, j);
        take(lc, t1_31, j);
        take(lc, t2_43, j);
        take(lc, t2_32, j);
        take(lc, t4_43, j);
        take(lc, t4_31, j);
        // element (j, i): corner 1
        take(rc, t1_31, j);
        take(rc, t1_12, j);
        take(rc, t3_41, j);
        take(rc, t3_12, j);
        take(rc, t4_31, j);
        take(rc, t4_14, j);

        // gravity
        const Rows fg = g * load_rows(&mass_real(j, i));
        fz -= fg;
        faz += abs_rows(fg);

        // out-of-balance ratios (before damping) and local damping
        RowBits row = {};
        for (int l = 0; l < block_rows; ++l) row[l] = j + l;
        const RowBits counted = row > nskip_bal;
        const Rows vx = load_rows(&vel(j, i, 1)), vz = load_rows(&vel(j, i, 2));
        const RowBits fixed_x = rows_equal_one(&bc_fixed(j, i, 1));
        const Rows rx = (counted & ~fixed_x) ? abs_rows(fx) / (ratio_eps + fax) : zero;
        fax = rx;
        const Rows up = zero + 1.0, down = zero - 1.0;
        const Rows damp_x = damp * abs_rows(fx) * (vx >= 0.0 ? up : down);
        fx = (~fixed_x & (abs_rows(vx) > rest_speed)) ? fx - damp_x : fx;
        const Rows rz = counted ? abs_rows(fz) / (ratio_eps + faz) : zero;
        faz = rz;
        const Rows damp_z = damp * abs_rows(fz) * (vz >= 0.0 ? up : down);
        fz = abs_rows(vz) > rest_speed ? fz - damp_z : fz;

        // velocities: prescribed components take their value, the others accelerate
        const Rows m = drat * load_rows(&mass_inert(j, i)) * drat;
        store_rows(&vel(j, i, 1), fixed_x ? load_rows(&bc_vel(j, i, 1)) : vx + dt * fx / m);
        store_rows(&vel(j, i, 2), rows_equal_one(&bc_fixed(j, i, 2)) ? load_rows(&bc_vel(j, i, 2)) : vz + dt * fz / m);
        const Rows r = ((rx < rz) | (rz != rz)) ? rz : rx;  // max_or_nan lane by lane
        bal = ((bal < r) | (r != r)) ? r : bal;

        store_rows(&force(j, i, 1), fx);
        store_rows(&force(j, i, 2), fz);
        store_rows(&force_abs(j, i, 1), fax);
        store_rows(&force_abs(j, i, 2), faz);
    };

    // every node column gathers its forces from the element columns beside it and writes only
    // its own nodes, so the threads share the node columns; the largest ratio is an exact
    // maximum over the threads' maxima. The interior rows of the interior columns run in
    // blocks, from the edge forces of the two element columns, each worked out once per thread
    // and kept from one node column to the next.
    const bool blocks = nz - 2 >= block_rows;
    double bal_max = 0.0;
#pragma omp parallel
    {
        double bal_local = 0.0;
        Rows bal_rows = {};
        EdgeColumn columns[2];
        EdgeColumn* lc = &columns[0];
        EdgeColumn* rc = &columns[1];
        int rc_column = 0;  // the element column held in *rc, 0 for none
        share_columns(node_shares, 1, nx, [&](int i) {
            if (!blocks || i == 1 || i == nx) {
                for (int j = 1; j <= nz; ++j) one_node(i, j, bal_local);
                return;
            }
            // the element rows the blocks use: 1 and those of the blocks
            if (rc_column == i - 1) {
                std::swap(lc, rc);
            } else {
                edge_row(i - 1, 1, *lc);
                for (int j = 2; j + block_rows - 1 <= nz - 1; j += block_rows) edge_block(i - 1, j, *lc);
            }
            rc_column = i;
            edge_row(i, 1, *rc);
            one_node(i, 1, bal_local);
            int j = 2;
            for (; j + block_rows - 1 <= nz - 1; j += block_rows) {
                // the stresses and node fields of a later block into the cache, ahead of their use
                const int jp = j + prefetch_rows;
                if (jp + block_rows - 1 <= nz - 1) {
                    const double* s = &tri_stress(1, 1, jp, i);
                    for (int b = 0; b < block_rows * stress_row; b += line_doubles) __builtin_prefetch(s + b);
                    for (int c = 1; c <= 2; ++c) {
                        __builtin_prefetch(&force(jp, i, c));
                        __builtin_prefetch(&force_abs(jp, i, c));
                        __builtin_prefetch(&vel(jp, i, c));
                        __builtin_prefetch(&bc_vel(jp, i, c));
                        __builtin_prefetch(&bc_fixed(jp, i, c));
                        __builtin_prefetch(&cord(jp, i + 1, c));
                    }
                    __builtin_prefetch(&mass_real(jp, i));
                    __builtin_prefetch(&mass_inert(jp, i));
                }
                edge_block(i, j, *rc);
                node_block(i, j, *lc, *rc, bal_rows);
            }
            for (; j <= nz; ++j) one_node(i, j, bal_local);
        });
        for (int l = 0; l < block_rows; ++l) bal_local = max_or_nan(bal_local, bal_rows[l]);
#pragma omp critical(tolvena_bal_max)
        bal_max = max_or_nan(bal_max, bal_local);
    }
    kolm_ctrl.bal_max = bal_max;
}

}  // namespace tolvena
