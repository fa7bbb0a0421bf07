// Nodal gravitational and inertial masses, and the step limits of the explicit scheme.
// The inertial masses are scaled (dynamic relaxation) so that a chosen step dt_stable is
// stable; dt itself adapts to the out-of-balance measure and never falls below the limits.
// reads: area, cord, phasez, rheol tables, vbc, nloop, mstep, sec_year, bal_max, vmin, ny_inject, rate_inject_brittle,
// ivis_present, hydro_on writes: mass_real, mass_inert, dt_stable, dtmax_therm, dt_relax, dt
// reads: bal_high, bal_low, dt_fix, dt_mult, frac_el, frac_final, frac_maxw, frac_start,
//        imass_scale
#include "mechanics/masses.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "driver/state.hpp"
#include "input/codes.hpp"
#include "mechanics/props.hpp"
#include "setup/phase.hpp"

namespace tolvena {

namespace {

constexpr double c12 = sp(1.0f / 12.0f);            // a corner's share of twice a triangle's area
constexpr double c6666 = sp(0.6666f);               // 2/3 of the shear modulus in the P-wave modulus
constexpr double huge_limit = sp(1.0e28f);          // "no limit" for steps and lengths
constexpr double maxwell_mu_max = sp(1.0e11f);      // stiffer phases set no Maxwell limit
constexpr double maxwell_visc_floor = sp(1.0e19f);  // below it the Maxwell update scales the modulus
constexpr double ref_speed_cm_yr = 1.0;             // reference boundary speed without vbc, cm/yr
constexpr double low_speed_cm_yr = sp(0.05f);       // reference speed when injection outruns vbc, cm/yr
constexpr int frac_hold_steps = 1000;               // steps at frac_start before the ramp
constexpr int frac_ramp_end = 2000;                 // step at which the ramp reaches frac_final

// Each element's mass per unit of twice a triangle's area, kept between the element pass and
// the node pass of one call (fully rewritten by each call).
ElemArr<double> elem_share;

// Four values side by side (two pairs of lanes where the instruction set has no wider
// vectors): each lane does the operations of the one-value code in its order, so each gives
// that value bit for bit. Quads go to functions by reference, which keeps the calling
// convention the same with and without wide vectors.
using Quad = double __attribute__((vector_size(32)));

// v = sqrt(v), lane by lane.
inline void sqrt_quad(Quad& v) {
#if defined(__AVX__)
    v = _mm256_sqrt_pd(v);
#elif defined(__SSE2__)
    const __m128d lo = _mm_sqrt_pd(__m128d{v[0], v[1]}), hi = _mm_sqrt_pd(__m128d{v[2], v[3]});
    v = Quad{lo[0], lo[1], hi[0], hi[1]};
#else
    for (int k = 0; k < 4; ++k) v[k] = std::sqrt(v[k]);
#endif
}

// acc = std::min(acc, v), lane by lane.
inline void min_quad(Quad& acc, const Quad& v) {
    acc = v < acc ? v : acc;
}

// Sums the triangle shares m / area of element column i into the nodes. Triangles 1 = (1,2,3),
// 2 = (2,4,3), 3 = (1,2,4), 4 = (1,4,3) of element (j,i) have corners 1 = (j,i), 2 = (j+1,i),
// 3 = (j,i+1), 4 = (j+1,i+1). Each node gathers, from zero, the elements around it in column
// order, (j-1,i-1), (j,i-1), (j-1,i), (j,i), each with its triangles in their order: the terms
// and the order of an element-by-element scatter, so the sums are the same bits. On entry
// left(j) holds the sums of node (j,i) over element column i-1; the walk down the column
// completes node column i (when `store`) and leaves in left the sums of node column i+1 over
// element column i.
template <bool store>
void column_sums(int i, int nz, double* left, NodeArr<double>& mass) {
    const auto& area = geom_arrays.area;
    double down = left[1];  // node (j,i): column i-1, then corner 2 of (j-1,i)
    double up = 0.0;        // node (j,i+1): corner 4 of (j-1,i)
    for (int j = 1; j <= nz - 1; ++j) {
        const double m = elem_share(j, i);
        const Quad s = Quad{m, m, m, m} / Quad{area(1, j, i), area(2, j, i), area(3, j, i), area(4, j, i)};
        const double s1 = s[0], s2 = s[1], s3 = s[2], s4 = s[3];
        if constexpr (store) {
            double c1 = down;  // corner 1: triangles 1, 3, 4
            c1 += s1;
            c1 += s3;
            c1 += s4;
            mass(j, i) = c1;
            double c2 = left[j + 1];  // corner 2: triangles 1, 2, 3
            c2 += s1;
            c2 += s2;
            c2 += s3;
            down = c2;
        }
        double c3 = up;  // corner 3: triangles 1, 2, 4
        c3 += s1;
        c3 += s2;
        c3 += s4;
        left[j] = c3;
        double c4 = 0.0;  // corner 4: triangles 2, 3, 4
        c4 += s2;
        c4 += s3;
        c4 += s4;
        up = c4;
    }
    if constexpr (store) mass(nz, i) = down;
    left[nz] = up;
}

// The node masses of the element shares; every node column is summed on its own, each thread
// walking its columns in order and carrying the sums over the column on its left (a thread's
// first column takes them again from that element column), so the threads share the node
// columns. The rest of the storage holds zero.
void gather_shares(NodeArr<double>& mass) {
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    for (int i = 1; i <= mnx1; ++i) {
        for (int j = i <= nx ? nz + 1 : 1; j <= mnz1; ++j) mass(j, i) = 0.0;
    }
#pragma omp parallel
    {
        double left_buf[mnz1 + 1];
        double* left = left_buf;  // left[j]: node (j, left_of) over element column left_of - 1
        int left_of = 0;
#pragma omp for schedule(static)
        for (int i = 1; i <= nx; ++i) {
            if (left_of != i) {
                for (int j = 1; j <= nz; ++j) left[j] = 0.0;
                if (i > 1) column_sums<false>(i - 1, nz, left, mass);
            }
            if (i < nx) {
                column_sums<true>(i, nz, left, mass);
                left_of = i + 1;
            } else {
                for (int j = 1; j <= nz; ++j) mass(j, i) = left[j];
            }
        }
    }
}

// Step fraction of the mass scaling: frac_start at first, then a hyperbolic approach to
// frac_final, reached at step 2000 and 1000 steps after each remeshing.
double step_fraction() {
    const int nloop = process.nloop;
    const int mstep = process.mstep;
    const double fs = kolm_ctrl.frac_start;
    const double ff = kolm_ctrl.frac_final;
    if (nloop <= frac_hold_steps) return fs;
    if (nloop <= frac_ramp_end) return fs + (ff - fs) / (frac_ramp_end + 1 - nloop);
    if (mstep <= frac_hold_steps) return fs + (ff - fs) / (frac_hold_steps + 1 - mstep);
    return ff;
}

}  // namespace

void rmasses() {
    const int nx = mesh.nx;
    const int nz = mesh.nz;
#pragma omp parallel for schedule(static)
    for (int i = 1; i <= nx - 1; ++i) {
        for (int j = 1; j <= nz - 1; ++j) elem_share(j, i) = eff_dens(i, j) * c12;
    }
    gather_shares(all_arrays.mass_real);
}

double dlmin_prop() {
    const auto& cord = geom_arrays.cord;
    const auto& area = geom_arrays.area;
    double dlmin = huge_limit;
    if (mesh.nx < 2) return dlmin;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    // The smallest altitude 1/(area * L) of each triangle over each of its edges: an exact
    // minimum over the threads' minima. An edge of length sqrt(dx^2 + dz^2), with dx and dz
    // taken from its upper or left node to the other, is shared by two elements: the left and
    // top edges of an element are the right edge of the element on its left and the bottom
    // edge of the one above, the same operations on the same operands.
#pragma omp parallel
    {
        Quad local = {huge_limit, huge_limit, huge_limit, huge_limit};
        double left[mnz + 1];  // left[j]: edge (j,i)-(j+1,i) of column left_of
        int left_of = 0;
#pragma omp for schedule(static) nowait
        for (int i = 1; i <= nx - 1; ++i) {
            if (left_of != i) {
                for (int j = 1; j <= nz - 1; ++j) {
                    const double dx = cord(j + 1, i, 1) - cord(j, i, 1);
                    const double dz = cord(j + 1, i, 2) - cord(j, i, 2);
                    left[j] = std::sqrt(dx * dx + dz * dz);
                }
            }
            double top;  // edge (j,i)-(j,i+1)
            {
                const double dx = cord(1, i + 1, 1) - cord(1, i, 1);
                const double dz = cord(1, i + 1, 2) - cord(1, i, 2);
                top = std::sqrt(dx * dx + dz * dz);
            }
            for (int j = 1; j <= nz - 1; ++j) {
                const double x1 = cord(j, i, 1), z1 = cord(j, i, 2);
                const double x2 = cord(j + 1, i, 1), z2 = cord(j + 1, i, 2);
                const double x3 = cord(j, i + 1, 1), z3 = cord(j, i + 1, 2);
                const double x4 = cord(j + 1, i + 1, 1), z4 = cord(j + 1, i + 1, 2);
                // edges 3-4, 2-4 and the diagonals 1-4, 2-3
                const Quad dx = Quad{x4, x4, x4, x3} - Quad{x3, x2, x1, x2};
                const Quad dz = Quad{z4, z4, z4, z3} - Quad{z3, z2, z1, z2};
                Quad len = dx * dx + dz * dz;
                sqrt_quad(len);
                const double l12 = left[j], l13 = top;
                const double l34 = len[0], l24 = len[1], l14 = len[2], l23 = len[3];
                left[j] = l34;
                top = l24;

                const Quad a = {area(1, j, i), area(2, j, i), area(3, j, i), area(4, j, i)};
                const Quad one = {1.0, 1.0, 1.0, 1.0};
                min_quad(local, one / (a * Quad{l12, l24, l12, l34}));
                min_quad(local, one / (a * Quad{l13, l34, l24, l13}));
                min_quad(local, one / (a * Quad{l23, l23, l14, l14}));
            }
            left_of = i + 1;
        }
#pragma omp critical(tolvena_dlmin)
        dlmin = std::min({dlmin, local[0], local[1], local[2], local[3]});
    }
    return dlmin;
}

void dt_mass() {
    auto& mass_inert = all_arrays.mass_inert;
    const auto& mass_real = all_arrays.mass_real;
    auto& kc = kolm_ctrl;
    const int mode = kc.imass_scale;

    // 1, 2.
    const double f = step_fraction();
    const double dl = dlmin_prop();

    // 3. the stable step of the scaled masses
    if (mode == 1) {
        kc.dt_stable = kc.dt_fix;
    } else if (mode == 2) {
        const double cm_per_yr = 1.0 / process.sec_year / 100.0;  // 1 cm/yr in m/s
        if (kc.vbc == 0.0) {
            kc.dt_stable = dl * kc.frac_el * f / (ref_speed_cm_yr * cm_per_yr);
        } else {
            double v = kc.vbc;
            if (mesh.ny_inject == 1 || mesh.ny_inject == 2) v -= 0.5 * mesh.rate_inject_brittle;
            if (v > 0.0)
                kc.dt_stable = dl * kc.frac_el * f / v;
            else
                kc.dt_stable = dl * kc.frac_el * f / (low_speed_cm_yr / process.sec_year / 100.0);
        }
    }

    // 4.
    kc.dtmax_therm = huge_limit;
    kc.dt_relax = huge_limit;
    if (mode == 0) kc.dt_stable = huge_limit;

    // 5. to 8., per element: the limits are exact minima over the threads' minima, the
    // inertial masses a gather like the real ones
    const double dl_el = dl * kc.frac_el;
    const double r = kc.dt_stable / dl_el;
    const double rr = r * r;
    const bool maxwell_limit = kc.ivis_present == 1;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    double dt_stable = kc.dt_stable, dtmax_therm = kc.dtmax_therm, dt_relax = kc.dt_relax;
    const bool hydro = hooks.hydro_on == 1;
#pragma omp parallel
    {
        double stable_l = dt_stable, therm_l = dtmax_therm, relax_l = dt_relax;
        // The phase code of the last element, and the values that follow from the phase alone;
        // a column meets the same phase element after element, and a limit met again changes
        // no minimum.
        bool have_phase = false;
        std::uint64_t phz_bits = 0;
        double m = 0.0, rho = 0.0, cond = 0.0;
        // the conductivity, density and heat capacity of the last thermal limit
        bool have_therm = false;
        std::uint64_t k_bits = 0, rho_bits = 0, cp_bits = 0;
#pragma omp for schedule(static) nowait
        for (int i = 1; i <= nx - 1; ++i) {
            for (int j = 1; j <= nz - 1; ++j) {
                const double phz = geom_arrays.phasez(j, i);
                if (!have_phase || std::bit_cast<std::uint64_t>(phz) != phz_bits) {
                    have_phase = true;
                    phz_bits = std::bit_cast<std::uint64_t>(phz);
                    const int ph = iphase(phz);
                    const double modulus = rheol.lame_l(ph) + c6666 * rheol.lame_m(ph);
                    if (mode == 0)
                        stable_l = std::min(stable_l, dl_el * std::sqrt(rheol.rho0(ph) / modulus));
                    else
                        m = modulus * rr * c12;
                    rho = rheol.rho0(ph);
                    cond = rheol.conductivity(ph);  // the element's own unless hydrothermal

                    const int irh = rheol.irheol(ph);
                    if (maxwell_limit && (irh == rheol_code::maxwell || irh == rheol_code::visco_plastic) &&
                        rheol.lame_m(ph) < maxwell_mu_max) {
                        const double mu = mesh.vmin < maxwell_visc_floor
                                              ? rheol.lame_m(ph) * mesh.vmin / maxwell_visc_floor
                                              : rheol.lame_m(ph);
                        relax_l = std::min(relax_l, kc.frac_maxw * mesh.vmin / mu);
                    }
                }
                if (mode != 0) elem_share(j, i) = m;

                const double k = hydro ? eff_conduct(i, j) : cond;
                const double cp = eff_cp(i, j);
                if (!have_therm || std::bit_cast<std::uint64_t>(k) != k_bits ||
                    std::bit_cast<std::uint64_t>(rho) != rho_bits || std::bit_cast<std::uint64_t>(cp) != cp_bits) {
                    have_therm = true;
                    k_bits = std::bit_cast<std::uint64_t>(k);
                    rho_bits = std::bit_cast<std::uint64_t>(rho);
                    cp_bits = std::bit_cast<std::uint64_t>(cp);
                    const double kappa = k / rho / cp;
                    therm_l = std::min(therm_l, dl * dl / kappa);
                }
            }
        }
#pragma omp critical(tolvena_dt_mass)
        {
            dt_stable = std::min(dt_stable, stable_l);
            dtmax_therm = std::min(dtmax_therm, therm_l);
            dt_relax = std::min(dt_relax, relax_l);
        }
    }
    kc.dt_stable = dt_stable;
    kc.dtmax_therm = dtmax_therm;
    kc.dt_relax = dt_relax;
    if (mode != 0) gather_shares(mass_inert);
    if (mode == 0) mass_inert = mass_real;
}

void dt_adjust() {
    auto& kc = kolm_ctrl;
    double& dt = process.dt;
    if (kc.bal_max < kc.bal_low)
        dt = dt * kc.dt_mult;
    else if (kc.bal_max > kc.bal_high)
        dt = dt / kc.dt_mult;
    dt = std::max(dt, std::min(kc.dt_relax, kc.dt_stable));
}

}  // namespace tolvena
