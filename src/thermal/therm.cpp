// Heat transport: one explicit forward-Euler step of conduction with radiogenic and shear
// heating on the first triangle pair of every element, then the thermal boundary conditions.
// Advection is carried by the Lagrangian grid itself. The step is the time since the last update.
// reads: cord, area, phasez, source, shrheat, vel, time, dtmax_therm, the therm switches, rho0,
//        conductivity, heat_cap, intrus_on   writes: temp, temp0, nterm, dt_therm, time_therm
#include "thermal/therm.hpp"

#include <algorithm>
#include <cmath>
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

// Work arrays of the step, kept between calls and fully rewritten by each call.
Arr<double, mnz, mnx, 4> flux;  // -kappa grad T: (x, tri 1), (x, tri 2), (z, tri 1), (z, tri 2)
NodeArr<double> area_n;         // lumped node area, m2
NodeArr<double> rhs;            // rate of change of temperature times node area, K m2/s
ElemArr<double> add_source;     // element heating rate, K/s
// Each element's share of the rate and of the lumped area of its corners, for the node pass:
// (j,i) from tri 1, (j+1,i) from tri 1, (j+1,i) from tri 2, (j,i+1) from tri 1, (j,i+1) from
// tri 2, (j+1,i+1) from tri 2; the area shares are a third of tri 1's and of tri 2's area.
Arr<double, 6, mnz, mnx> rhs_share;
Arr<double, 2, mnz, mnx> area_share;

// Contribution of one triangle to a node's rate: the flux through the node's share of the
// triangle boundary, (b, c) the other two corners in the triangle's rotated order.
inline double tri_rhs(double qx, double qz, double xb, double zb, double xc, double zc, double src, double a) {
    return 0.5 * (qx * (zb - zc) - qz * (xb - xc)) + src * a / 3.0;
}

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
        std::printf("%s\n", ("dt_therm =  " + free_real(therm.dt_therm) +
                             " , dtmax_therm =  " + free_real(kolm_ctrl.dtmax_therm))
                                .c_str());
        stop_numbered(stopcode::thermal_step);
    }
    const double dt_therm = therm.dt_therm;
    const bool shear_heat =
        therm.ishear_heat == therm_switch::shear_heat_on && therm.imode_therm != therm_mode::heat_only;

    // Element pass: heating rate and the conductive flux of triangles 1 and 2, and each
    // triangle's share of the rate and the lumped area of its three corners; every element on
    // its own, so the threads share the columns.
#pragma omp parallel for schedule(static)
    for (int i = 1; i <= nx - 1; ++i) {
        for (int j = 1; j <= nz - 1; ++j) {
            const int iph = iphase(phasez(j, i));
            const double cp = eff_cp(i, j);
            const double k = eff_conduct(i, j);
            const double h = shear_heat ? shrheat(j, i) : 0.0;
            const double src = (h / rho0(iph) + source(j, i)) / cp;
            add_source(j, i) = src;
            const double kappa = k / rho0(iph) / cp;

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
            flux(j, i, 1) = qx1;
            flux(j, i, 3) = qz1;
            flux(j, i, 2) = qx2;
            flux(j, i, 4) = qz2;

            // Triangle 1 (1, 2, 3) and triangle 2 (2, 4, 3), each corner with the other two in
            // the triangle's order rotated to start at it.
            const double ta1 = 0.5 / a1;
            const double ta2 = 0.5 / a2;
            area_share(1, j, i) = ta1 / 3.0;
            area_share(2, j, i) = ta2 / 3.0;
            rhs_share(1, j, i) = tri_rhs(qx1, qz1, x2, z2, x3, z3, src, ta1);
            rhs_share(2, j, i) = tri_rhs(qx1, qz1, x3, z3, x1, z1, src, ta1);
            rhs_share(3, j, i) = tri_rhs(qx2, qz2, x4, z4, x3, z3, src, ta2);
            rhs_share(4, j, i) = tri_rhs(qx1, qz1, x1, z1, x2, z2, src, ta1);
            rhs_share(5, j, i) = tri_rhs(qx2, qz2, x2, z2, x4, z4, src, ta2);
            rhs_share(6, j, i) = tri_rhs(qx2, qz2, x3, z3, x2, z2, src, ta2);
        }
    }

    // Node pass: every node sums, from zero, the up to six triangles around it in the order
    // (j-1,i-1) tri 2, (j,i-1) tri 1 and 2, (j-1,i) tri 1 and 2, (j,i) tri 1 (the order of an
    // element-by-element scatter in column order; missing neighbours at the edges are
    // insulating), then steps forward Euler from the rates of the temperatures at entry.
#pragma omp parallel for schedule(static)
    for (int i = 1; i <= nx; ++i) {
        for (int j = 1; j <= nz; ++j) {
            double r = 0.0, a = 0.0;
            if (i > 1 && j > 1) {
                a += area_share(2, j - 1, i - 1);
                r += rhs_share(6, j - 1, i - 1);
            }
            if (i > 1 && j < nz) {
                a += area_share(1, j, i - 1);
                r += rhs_share(4, j, i - 1);
                a += area_share(2, j, i - 1);
                r += rhs_share(5, j, i - 1);
            }
            if (i < nx && j > 1) {
                a += area_share(1, j - 1, i);
                r += rhs_share(2, j - 1, i);
                a += area_share(2, j - 1, i);
                r += rhs_share(3, j - 1, i);
            }
            if (i < nx && j < nz) {
                a += area_share(1, j, i);
                r += rhs_share(1, j, i);
            }
            rhs(j, i) = r;
            area_n(j, i) = a;
            temp(j, i) = temp(j, i) + dt_therm * r / a;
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
                    std::printf("KO_THERM:  Cannot use itemp_bc=3 with zero side boundary velocities\n");
                    stop_failure();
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
