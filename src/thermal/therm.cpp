// Heat transport: one explicit forward-Euler step of conduction with radiogenic and shear
// heating on the first triangle pair of every element, then the thermal boundary conditions.
// Advection is carried by the Lagrangian grid itself. The step is the time since the last update.
// reads: cord, area, phasez, source, shrheat, vel, time, dtmax_therm, the therm switches, rho0,
//        conductivity, heat_cap, hydro_on, intrus_on   writes: temp, temp0, nterm, dt_therm, time_therm
#include "thermal/therm.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/codes.hpp"
#include "io/fmt.hpp"
#include "mechanics/props.hpp"
#include "setup/phase.hpp"
#include "thermal/intrusions.hpp"

namespace tolvena {

namespace {

constexpr double min_halfspace_scale = sp(1.0e-19f);  // floor of 2 sqrt(kappa x / v), m

// The new temperatures of the step, kept apart until every element has read the old ones
// (fully rewritten by each call).
NodeArr<double> temp_new;

// Two values side by side: each lane does the operations of the one-value code in its order,
// so each gives that value bit for bit.
using Pair = double __attribute__((vector_size(16)));

// Contribution of one triangle to a node's rate: the flux through the node's share of the
// triangle boundary, (b, c) the other two corners in the triangle's rotated order, and the
// node's share s a / 3 of the heating.
inline double tri_rhs(double qx, double qz, double xb, double zb, double xc, double zc, double heat) {
    return 0.5 * (qx * (zb - zc) - qz * (xb - xc)) + heat;
}

// One element's share of the lumped area and of the rate of its corners: area[0], area[1] a
// third of triangle 1's and of triangle 2's; rate[] for (j,i) from tri 1, (j+1,i) from tri 1,
// (j+1,i) from tri 2, (j,i+1) from tri 1, (j,i+1) from tri 2, (j+1,i+1) from tri 2.
struct ElemHeat {
    double area[2];
    double rate[6];
};

}  // namespace
void ko_therm() {
    auto& temp = temp_arrays.temp;
    auto& temp0 = temp_arrays.temp0;
    const auto& source = temp_arrays.source;
    const auto& shrheat = temp_arrays.shrheat;
    const auto& cord = geom_arrays.cord;
    const auto& area = geom_arrays.area;
    const auto& phasez = geom_arrays.phasez;
    const auto& vel = all_arrays.vel;
    const auto& rho0 = rheol.rho0;
    const int nx = mesh.nx;
    const int nz = mesh.nz;

    ++therm.nterm;
    temp0 = temp;

    therm.dt_therm = process.time - therm.time_therm;
    if (therm.dt_therm > kolm_ctrl.dtmax_therm) {
        sysmsg("DT_THERM is larger than DTMAX_THERM");
        failure_line("dt_therm =  " + free_real(therm.dt_therm) +
                     " , dtmax_therm =  " + free_real(kolm_ctrl.dtmax_therm));
        stop_numbered(stopcode::thermal_step);
    }
    const double dt_therm = therm.dt_therm;
    const bool shear_heat =
        therm.ishear_heat == therm_switch::shear_heat_on && therm.imode_therm != therm_mode::heat_only;

    // Heating rate and conductive flux of triangles 1 (1, 2, 3) and 2 (2, 4, 3) of element
    // (j,i) of heat capacity cp and conductivity k, each corner with the other two in the
    // triangle's order rotated to start at it. The phase and what follows from it alone are
    // kept while the phase code repeats down the column, the heating while its terms repeat,
    // kappa while conductivity, density and heat capacity repeat.
    const bool hydro = hooks.hydro_on == 1;
    struct Props {
        bool have_phase = false, have_src = false, have_kappa = false;
        std::uint64_t phz_bits = 0, hr_bits = 0, s_bits = 0, cp_bits = 0, k_bits = 0, rho_bits = 0;
        double rho = 0.0, cond = 0.0, no_shear = 0.0, src = 0.0, kappa = 0.0;
    };
    auto same = [](double v, std::uint64_t bits) { return std::bit_cast<std::uint64_t>(v) == bits; };
    auto element = [&](int j, int i, double cp, double k_hydro, Props& p) {
        const double phz = phasez(j, i);
        if (!p.have_phase || !same(phz, p.phz_bits)) {
            p.have_phase = true;
            p.phz_bits = std::bit_cast<std::uint64_t>(phz);
            const int iph = iphase(phz);
            p.rho = rho0(iph);
            p.cond = rheol.conductivity(iph);
            p.no_shear = 0.0 / p.rho;
        }
        const double k = hydro ? k_hydro : p.cond;  // the element's own unless hydrothermal
        const double hr = shear_heat ? shrheat(j, i) / p.rho : p.no_shear;
        const double s = source(j, i);
        if (!p.have_src || !same(hr, p.hr_bits) || !same(s, p.s_bits) || !same(cp, p.cp_bits)) {
            p.have_src = true;
            p.hr_bits = std::bit_cast<std::uint64_t>(hr);
            p.s_bits = std::bit_cast<std::uint64_t>(s);
            p.src = (hr + s) / cp;
        }
        if (!p.have_kappa || !same(k, p.k_bits) || !same(p.rho, p.rho_bits) || !same(cp, p.cp_bits)) {
            p.have_kappa = true;
            p.k_bits = std::bit_cast<std::uint64_t>(k);
            p.rho_bits = std::bit_cast<std::uint64_t>(p.rho);
            p.kappa = k / p.rho / cp;
        }
        p.cp_bits = std::bit_cast<std::uint64_t>(cp);
        const double src = p.src;
        const double kappa = p.kappa;

        const double x1 = cord(j, i, 1), z1 = cord(j, i, 2), t1 = temp(j, i);
        const double x2 = cord(j + 1, i, 1), z2 = cord(j + 1, i, 2), t2 = temp(j + 1, i);
        const double x3 = cord(j, i + 1, 1), z3 = cord(j, i + 1, 2), t3 = temp(j, i + 1);
        const double x4 = cord(j + 1, i + 1, 1), z4 = cord(j + 1, i + 1, 2), t4 = temp(j + 1, i + 1);
        const double a1 = area(1, j, i);
        const double a2 = area(2, j, i);
        const double qx1 = -kappa * a1 * (t1 * (z2 - z3) + t2 * (z3 - z1) + t3 * (z1 - z2));
        const double qz1 = -kappa * a1 * (t1 * (x3 - x2) + t2 * (x1 - x3) + t3 * (x2 - x1));
        const double qx2 = -kappa * a2 * (t2 * (z4 - z3) + t4 * (z3 - z2) + t3 * (z2 - z4));
        const double qz2 = -kappa * a2 * (t2 * (x3 - x4) + t4 * (x2 - x3) + t3 * (x4 - x2));

        // triangle areas, a third of them, and a third of their heating
        const Pair third = {3.0, 3.0};
        const Pair ta = Pair{0.5, 0.5} / Pair{a1, a2};
        const Pair ta3 = ta / third;
        const Pair heat = Pair{src, src} * ta / third;
        ElemHeat e;
        e.area[0] = ta3[0];
        e.area[1] = ta3[1];
        e.rate[0] = tri_rhs(qx1, qz1, x2, z2, x3, z3, heat[0]);
        e.rate[1] = tri_rhs(qx1, qz1, x3, z3, x1, z1, heat[0]);
        e.rate[2] = tri_rhs(qx2, qz2, x4, z4, x3, z3, heat[1]);
        e.rate[3] = tri_rhs(qx1, qz1, x1, z1, x2, z2, heat[0]);
        e.rate[4] = tri_rhs(qx2, qz2, x2, z2, x4, z4, heat[1]);
        e.rate[5] = tri_rhs(qx2, qz2, x3, z3, x2, z2, heat[1]);
        return e;
    };

    // Every node sums, from zero, the up to six triangles around it in the order (j-1,i-1)
    // tri 2, (j,i-1) tri 1 and 2, (j-1,i) tri 1 and 2, (j,i) tri 1 (the order of an
    // element-by-element scatter in column order; missing neighbours at the edges are
    // insulating), then steps forward Euler from the rates of the temperatures at entry. Each
    // thread walks its node columns in order, carrying the sums of the next column over the
    // element column on its left (a thread's first column takes them again from that element
    // column), so the threads share the node columns.
    auto node = [&](int j, int i, double r, double a) { temp_new(j, i) = temp(j, i) + dt_therm * r / a; };
#pragma omp parallel
    {
        double left_r[mnz1 + 1], left_a[mnz1 + 1];  // node (j, left_of) over element column left_of - 1
        double cp_col[mnz + 1], k_col[mnz + 1];     // the properties of an element column
        int left_of = 0;
        // Walks element column i: completes node column i (when `store`) from the sums over
        // column i - 1 in left_r, left_a, and leaves there the sums of node column i + 1.
        auto walk = [&](int i, bool store) {
            for (int j = 1; j <= nz - 1; ++j) cp_col[j] = eff_cp(i, j);
            if (hydro) {
                for (int j = 1; j <= nz - 1; ++j) k_col[j] = eff_conduct(i, j);
            }
            Props p;
            double down_r = left_r[1], down_a = left_a[1];  // node (j,i): column i-1, then (j-1,i)
            double up_r = 0.0, up_a = 0.0;                  // node (j,i+1): (j-1,i)
            for (int j = 1; j <= nz - 1; ++j) {
                const ElemHeat e = element(j, i, cp_col[j], hydro ? k_col[j] : 0.0, p);
                if (store) {
                    node(j, i, down_r + e.rate[0], down_a + e.area[0]);
                    double r = left_r[j + 1], a = left_a[j + 1];
                    a += e.area[0];
                    r += e.rate[1];
                    a += e.area[1];
                    r += e.rate[2];
                    down_r = r;
                    down_a = a;
                }
                double r = up_r, a = up_a;
                a += e.area[0];
                r += e.rate[3];
                a += e.area[1];
                r += e.rate[4];
                left_r[j] = r;
                left_a[j] = a;
                up_r = 0.0 + e.rate[5];
                up_a = 0.0 + e.area[1];
            }
            if (store) node(nz, i, down_r, down_a);
            left_r[nz] = up_r;
            left_a[nz] = up_a;
        };
#pragma omp for schedule(static)
        for (int i = 1; i <= nx; ++i) {
            if (left_of != i) {
                for (int j = 1; j <= nz; ++j) left_r[j] = left_a[j] = 0.0;
                if (i > 1) walk(i - 1, false);
            }
            if (i < nx) {
                walk(i, true);
                left_of = i + 1;
            } else {
                for (int j = 1; j <= nz; ++j) node(j, i, left_r[j], left_a[j]);
            }
        }
#pragma omp for schedule(static)
        for (int i = 1; i <= nx; ++i) {
            for (int j = 1; j <= nz; ++j) temp(j, i) = temp_new(j, i);
        }
    }

    // Top and bottom.
    const double vx_ridge = vel(2, nx, 1);
    const double kappa1 = rheol.conductivity(1) / rheol.heat_cap(1) / rho0(1);
    for (int i = 1; i <= nx; ++i) {
        temp(1, i) = therm.t_top;
        switch (therm.itemp_bc) {
            case temp_bc::fixed_temp:
                temp(nz, i) = therm.bot_bc;
                break;
            case temp_bc::fixed_flux: {
                const double kb = i < nx ? eff_conduct(i, nz - 1) : eff_conduct(nx - 1, nz - 1);
                temp(nz, i) = temp(nz - 1, i) + (cord(nz - 1, i, 2) - cord(nz, i, 2)) * therm.bot_bc / kb;
                break;
            }
            case temp_bc::halfspace: {
                if (i == 1 && vx_ridge == 0.0) {
                    stop_failure("KO_THERM:  Cannot use itemp_bc=3 with zero side boundary velocities");
                }
                const double height = cord(1, i, 2) - cord(nz, i, 2);
                const double s = std::max(2.0 * std::sqrt(kappa1 * cord(nz, i, 1) / vx_ridge), min_halfspace_scale);
                temp(nz, i) = therm.t_bot - therm.t_bot * std::erfc(height / s);
                break;
            }
            default:
                break;
        }
    }

    // Sides: no horizontal flux.
    for (int j = 1; j <= nz; ++j) {
        temp(j, 1) = temp(j, 2);
        temp(j, nx) = temp(j, nx - 1);
    }

    therm.time_therm = process.time;
    if (hooks.intrus_on == 1) makeintrusions();
}

}  // namespace tolvena
