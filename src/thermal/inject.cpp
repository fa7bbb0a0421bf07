// Dike injection heat: every step the nodes of the dike zone are heated as if a sheet of
// magma at the liquidus, as wide as the opening of the step, were mixed into the rock around
// them, with the latent heat released where the mixture falls below the solidus. Also moves
// the zone onto the hottest column.
// reads: cord, mesh (zone, Tcinj, Tsol, Tliq, xlatheat, rates, inject_sides), heat_cap(1),
//        t_top, dt, nloop   writes: temp; move_inject writes iinj1, iinj2
#include "thermal/inject.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

constexpr double t_brittle = 600.0;      // nodes colder than this open at the brittle rate, C
constexpr double t_isotherm = 1200.0;    // isotherm that marks the hottest column, C
constexpr double diverge_factor = 10.0;  // a node change above this times Tliq is divergence

// Geometry and mean temperature of one element around a node, given by its upper and lower
// node rows a, b and left and right node columns l, r (equal indices at the grid edges).
struct Quad {
    double w;  // mean width
    double q;  // quarter area
    double t;  // mean corner temperature
};

inline Quad quad(int a, int b, int l, int r) {
    const auto& cord = geom_arrays.cord;
    const auto& temp = temp_arrays.temp;
    const double w = ((cord(a, r, 1) - cord(a, l, 1)) + (cord(b, r, 1) - cord(b, l, 1))) / 2.0;
    const double h = ((cord(a, l, 2) - cord(b, l, 2)) + (cord(a, r, 2) - cord(b, r, 2))) / 2.0;
    return {w, std::fabs(w * h) / 4.0, (temp(a, l) + temp(a, r) + temp(b, l) + temp(b, r)) / 4.0};
}

}  // namespace

void ko_injectheat() {
    const auto& cord = geom_arrays.cord;
    auto& temp = temp_arrays.temp;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    const int iinj1 = mesh.iinj1;
    const int iinj2 = mesh.iinj2;
    const int jinj1 = mesh.jinj1;
    const int jinj2 = mesh.jinj2;
    const double tliq = mesh.Tliq;
    const double tsol = mesh.Tsol;
    const int ncol = iinj2 - iinj1 + 1;
    const double e = mesh.xlatheat / ((tliq - tsol) * rheol.heat_cap(1));
    const double opening = mesh.inject_sides * process.dt;  // times the rate: width injected

    // Effective last element row of the zone: the running minimum over the columns so far of
    // the first row reaching deeper than Tcinj below the column top.
    int jlast = jinj2;
    for (int i = iinj1; i <= iinj2 + 1; ++i) {
        for (int r = 1; r <= nz - 1; ++r) {
            if (cord(1, i, 2) - cord(r + 1, i, 2) > mesh.Tcinj) {
                jlast = std::min(jlast, r);
                break;
            }
        }
        if (jinj1 > jlast + 1) continue;

        const int im = std::max(i - 1, 1);
        const int ip = std::min(i + 1, nx);
        const bool left_in = i > iinj1;    // UL, LL lie in the zone
        const bool right_in = i <= iinj2;  // UR, LR lie in the zone
        for (int j = jinj1; j <= jlast + 1; ++j) {
            const int jm = std::max(j - 1, 1);
            const int jp = std::min(j + 1, nz);
            // The node's own elements, updated in place: earlier nodes of the sweep count.
            const Quad ul = quad(jm, j, im, i);
            const Quad ur = quad(jm, j, i, ip);
            const Quad ll = quad(j, jp, im, i);
            const Quad lr = quad(j, jp, i, ip);

            const double rate = temp(j, i) < t_brittle ? mesh.rate_inject_brittle : mesh.rate_inject_ductile;
            const double width = rate * opening;
            auto change = [&](const Quad& el) {
                if (el.w == 0.0) return 0.0;  // degenerate element at a side of the grid
                const double f = width / (el.w * ncol);
                const double d = dtemp_inj(el.t, tliq, tsol, f, e);
                return std::max(0.0, std::min(tliq - el.t, d));
            };
            const double d_ul = change(ul);
            const double d_ur = change(ur);
            const double d_ll = change(ll);
            const double d_lr = change(lr);

            const bool upper_in = j > jinj1;   // UL, UR lie in the zone
            const bool lower_in = j <= jlast;  // LL, LR lie in the zone
            double sum = 0.0;
            if (left_in && upper_in) sum += d_ul * lr.q;
            if (right_in && upper_in) sum += d_ur * ll.q;
            if (left_in && lower_in) sum += d_ll * ur.q;
            if (right_in && lower_in) sum += d_lr * ul.q;
            const double qsum = ul.q + ur.q + ll.q + lr.q;
            const double dt_node = sum / qsum;
            temp(j, i) += dt_node;

            if (std::fabs(dt_node) > diverge_factor * tliq) {
                const double f_lr = width / (lr.w * ncol);
                stop_failure(fmt("(8ES11.3,3i4)", {d_ul, d_ur, d_ll, d_lr, dt_node, static_cast<double>(ncol), f_lr,
                                                   qsum, i, j, process.nloop}));
            }
        }
    }

    if (jinj1 == 1)
        for (int i = iinj1; i <= iinj2 + 1; ++i) temp(1, i) = therm.t_top;
    if (iinj1 == 1)
        for (int j = jinj1; j <= jinj2; ++j) temp(j, 1) = temp(j, 2);
}

void move_inject() {
    const auto& cord = geom_arrays.cord;
    const auto& temp = temp_arrays.temp;
    const int nx = mesh.nx;
    const int nz = mesh.nz;

    int best = 1;
    double best_depth = 0.0;
    for (int i = 1; i <= nx; ++i) {
        // Depth of the first node reaching the isotherm; a column that never does counts with
        // its full height.
        int k = 1;
        while (k < nz && temp(k, i) < t_isotherm) ++k;
        const double d = temp(1, i) >= t_isotherm ? 0.0 : cord(1, i, 2) - cord(k, i, 2);
        if (i == 1 || d < best_depth) {
            best = i;
            best_depth = d;
        }
    }
    // Two element columns right of the hottest node column, kept inside the grid: at the
    // right edge the zone stays the last two element columns.
    mesh.iinj2 = std::min(best + 1, nx - 1);
    mesh.iinj1 = std::max(1, std::min(best, mesh.iinj2 - 1));
}

}  // namespace tolvena
