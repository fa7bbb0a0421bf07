// The rheology driver: per-element stress update by the law of the element's phase (elastic,
// Maxwell, elasto-plastic, or the weaker of plastic and Maxwell), dike-opening stresses in the
// injection zone, thermal stress, plastic strain with healing, total strain, viscosity refresh;
// and the initial viscosity field with the code-11 profile.
// reads: tri_srate, area, cord, temp, temp0, dvol, phasez, dt, nloop, ifresh, rheol tables,
//        injection zone and rates, mix_stress, istress_therm, t_heal, itemp_fixed, ndim_stress
// writes: tri_stress, irh_mode, aps, strain, visc, inj_cnt, max_de_trace, max_dvol
// reads: Tcinj, geo_amp, geo_base, geo_width, geo_x0, igeotherm, iinj1, iinj2, inj_nsteps,
//        inj_shape, inj_wait, inject_sides, ivisc_prof, jinj1, jinj2, nvisc_upd, ny_inject,
//        rate_inject_brittle, rate_inject_ductile, visc_grad, vmax, vmin
#include "mechanics/rheol.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "driver/state.hpp"
#include "mechanics/constitutive.hpp"
#include "mechanics/props.hpp"
#include "setup/phase.hpp"
#include "setup/temp.hpp"

namespace tolvena {

namespace {

// Rheology codes of the phase table.
constexpr int code_elastic = 1;
constexpr int code_maxwell = 3;
constexpr int code_plastic = 6;
constexpr int code_visco_plastic = 12;  // weaker of plastic and Maxwell, viscosity refreshed
constexpr int code_visc_profile = 11;   // weaker of plastic and Maxwell, viscosity profile
constexpr int code_weaker_above = 10;   // every code above this takes the weaker law

// Law that acted, as stored in irh_mode.
constexpr int mode_elastic = 0;
constexpr int mode_plastic = 1;
constexpr int mode_maxwell = -1;

constexpr int seed_start = 13;            // seed of the strength perturbation at every pass
constexpr double t_brittle_dike = 600.0;  // below this (deg C) the brittle opening rate applies

// Dike-opening stress increments of one element: the unconfined set (added to a Maxwell
// result) and the confined set (added to a plastic result).
struct DikeStress {
    double f11, f22;
    double c11, c22, c33;
};

inline DikeStress dike_stress(double lame_l, double G, double rate, double inject_sides, double dt, double w,
                              int ncol) {
    const double nu = 0.5 * lame_l / (lame_l + G);
    const double E = 2.0 * G * (1.0 + nu);
    const double deps = rate * inject_sides * dt / (w * ncol);
    DikeStress d;
    d.f11 = -E * deps / (1.0 - nu * nu);
    d.f22 = nu * d.f11;
    d.c11 = -E * (1.0 - nu) * deps / ((1.0 + nu) * (1.0 - 2.0 * nu));
    d.c22 = d.c11 * nu / (1.0 - nu);
    d.c33 = nu * (d.c11 + d.c22);
    return d;
}

// Vertical distribution of the dike stress over the rows of the zone, in single precision:
// 0 uniform, 1 linear from the top of the zone, 2 elliptical over the active rows.
inline double dike_shape(int inj_shape, int j, int jinj1, int jbot, int nrow) {
    float f = 1.0f;
    if (inj_shape == 1) {
        f = (static_cast<float>(j) + 0.5f - static_cast<float>(jinj1)) * (2.0f / static_cast<float>(nrow));
    } else if (inj_shape == 2) {
        const float h = 0.5f * static_cast<float>(nrow);
        const float y = (static_cast<float>(j) - 0.5f) - 0.5f * static_cast<float>(jinj1 + jbot - 1);
        f = std::sqrt(h * h - y * y) / h;
    }
    return static_cast<double>(f);
}

// Gives both triangles of a pair the area-weighted mean of their in-plane mean stresses
// (ainv1, ainv2 are the inverse doubled areas), keeping each one's deviator.
inline void mix_mean_pair(double ainv1, double ainv2, double* s1, double* s2) {
    const double m1 = (s1[0] + s1[1]) / 2.0;
    const double m2 = (s2[0] + s2[1]) / 2.0;
    const double mbar = (ainv2 * m1 + ainv1 * m2) / (ainv1 + ainv2);
    s1[0] = s1[0] - m1 + mbar;
    s1[1] = s1[1] - m1 + mbar;
    s2[0] = s2[0] - m2 + mbar;
    s2[1] = s2[1] - m2 + mbar;
}

}  // namespace

void ko_rheol() {
    auto& tri_stress = all_arrays.tri_stress;
    const auto& tri_srate = all_arrays.tri_srate;
    auto& strain = all_arrays.strain;
    const auto& area = geom_arrays.area;
    const auto& cord = geom_arrays.cord;
    const auto& phasez = geom_arrays.phasez;
    const auto& dvol = geom_arrays.dvol;
    const auto& temp = temp_arrays.temp;
    const auto& temp0 = temp_arrays.temp0;
    auto& aps = rheol_arrays.aps;
    auto& visc = rheol_arrays.visc;
    auto& irh_mode = rheol_arrays.irh_mode;
    const auto& irheol = rheol.irheol;

    int seed = seed_start;
    if (irheol(rheol.main_phase) == code_visc_profile) init_visc();
    if (mesh.itemp_fixed == 1) init_temp();  // temperature held at its initial structure

    mesh.inj_cnt += 1;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    const double dt = process.dt;
    const int ndim = kolm_ctrl.ndim_stress;
    const double tens_max = rheol.tens_max;
    const bool mix = kolm_ctrl.mix_stress == 1;
    const bool therm_stress = therm.istress_therm > 0;
    const double t_heal = rheol.t_heal;
    const int nvisc_upd = kolm_ctrl.nvisc_upd;
    // a zero refresh interval refreshes on fresh steps only (a modulo by zero would crash)
    const bool visc_step = process.ifresh == 1 || (nvisc_upd != 0 && process.nloop % nvisc_upd == 0);

    const int iinj1 = mesh.iinj1, iinj2 = mesh.iinj2, jinj1 = mesh.jinj1, jinj2 = mesh.jinj2;
    const int ncol = iinj2 - iinj1 + 1;
    const int nrow = jinj2 - jinj1 + 1;
    const bool dike_on = (mesh.ny_inject == 1 || mesh.ny_inject == 2) && mesh.inj_cnt > mesh.inj_wait;
    int jbot = jinj2;

    // the largest |trace| and |dv| of the Maxwell updates, collected in locals
    double max_de_trace = temporary.max_de_trace;
    double max_dvol = temporary.max_dvol;
    const double tcinj = mesh.Tcinj;

    // per-phase constants, refreshed only when the stored phase value changes
    bool have_phase = false;
    std::uint64_t phz_bits = 0;
    int ph = 0, code = 0;
    double lame_l = 0.0, G = 0.0, K = 0.0, coh_ph = 0.0, phi_ph = 0.0, psi_ph = 0.0, alpha_ph = 0.0;
    PlasticTrigCache trig;

    for (int i = 1; i <= nx - 1; ++i) {
        // bottom of the dike zone: the first row reaching deeper than Tcinj below the column
        // top; a running minimum over the columns visited
        const double* zcol = &cord(1, i, 2);
        for (int jp = 1; jp <= nz - 1; ++jp) {
            if (zcol[0] - zcol[jp] > tcinj) {
                jbot = std::min(jbot, jp);
                break;
            }
        }

        // the column's element data, walked row by row
        double* ts = &tri_stress(1, 1, 1, i);
        const double* sr = &tri_srate(1, 1, 1, i);
        double* st = &strain(1, 1, i);
        const double* ar = &area(1, 1, i);
        const double* dv = &dvol(1, 1, i);
        const double* pz = &phasez(1, i);
        const double* tc = &temp(1, i);
        const double* t0c = &temp0(1, i);
        double* apc = &aps(1, i);
        double* vc = &visc(1, i);
        int* irh = &irh_mode(1, i);

        for (int j = 1; j <= nz - 1; ++j, ts += 16, sr += 12, st += 3, ar += 4, dv += 4) {
            const int r = j - 1;
            const std::uint64_t pb = std::bit_cast<std::uint64_t>(pz[r]);
            if (!have_phase || pb != phz_bits) {
                ph = iphase(pz[r]);
                code = irheol(ph);
                lame_l = rheol.lame_l(ph);
                G = rheol.lame_m(ph);
                K = lame_l + 2.0 * G / 3.0;
                coh_ph = rheol.coh_ph(ph);
                phi_ph = rheol.phi_ph(ph);
                psi_ph = rheol.psi_ph(ph);
                alpha_ph = rheol.alpha_t(ph);
                phz_bits = pb;
                have_phase = true;
            }
            double coh = coh_ph;
            double phi = phi_ph;
            double psi = psi_ph;
            const double tj = tc[r];

            const bool in_dike = dike_on && iinj1 <= i && i <= iinj2 && jinj1 <= j && j <= jbot;
            DikeStress dk{};
            if (in_dike) {
                const double rate = tj < t_brittle_dike ? mesh.rate_inject_brittle : mesh.rate_inject_ductile;
                const double w =
                    0.5 * ((cord(j, i + 1, 1) - cord(j, i, 1)) + (cord(j + 1, i + 1, 1) - cord(j + 1, i, 1)));
                dk = dike_stress(lame_l, G, rate, mesh.inject_sides, dt, w, ncol);
            }

            double th = 0.0;
            if (therm_stress) th = -K * alpha_ph * (tj - t0c[r]);

            const bool uses_plastic = code == code_plastic || code > code_weaker_above;
            const bool uses_maxwell = code == code_maxwell || code > code_weaker_above;
            double hardn = 0.0;
            if (uses_plastic) pre_plast(ph, apc[r], i, j, coh, phi, psi, seed, hardn);
            if ((code == code_maxwell || code == code_visco_plastic) && visc_step) vc[r] = eff_visc(i, j);

            // the element's stresses and strain rates, loaded once
            double S[4][4];
            double E[4][3];
            for (int k = 0; k < 4; ++k) {
                for (int c = 0; c < 4; ++c) S[k][c] = ts[4 * k + c];
                for (int c = 0; c < 3; ++c) E[k][c] = sr[3 * k + c];
            }

            double dep[4] = {0.0, 0.0, 0.0, 0.0};
            bool plastic_acted = false;
            if (code == code_elastic || code == code_maxwell || code == code_plastic || code > code_weaker_above) {
                PlasticConsts pc{};
                MaxwellConsts mc{};
                if (uses_plastic) pc = plastic_consts(trig, K, G, coh, phi, psi, hardn, tens_max);
                if (uses_maxwell) mc = maxwell_consts(K, G, vc[r], dt);
                double A[4][4];
                double B[4][4];
                for (int k = 0; k < 4; ++k) {
                    const double de11 = dt * E[k][0];
                    const double de22 = dt * E[k][1];
                    const double de12 = dt * E[k][2];
                    const double de33 = 0.0;
                    double* a = A[k];
                    double* b = B[k];
                    a[0] = S[k][0] + th;
                    a[1] = S[k][1] + th;
                    a[2] = S[k][2];
                    a[3] = S[k][3] + th;
                    for (int c = 0; c < 4; ++c) b[c] = a[c];
                    if (code == code_elastic) {
                        elastic(K, G, a[0], a[1], a[3], a[2], de11, de22, de12);
                    } else if (code == code_maxwell) {
                        maxwell_update(mc, ndim, b[0], b[1], b[3], b[2], de11, de22, de33, de12, dv[k], max_de_trace,
                                       max_dvol);
                    } else if (code == code_plastic) {
                        plastic_update(pc, ndim, dep[k], a[0], a[1], a[3], a[2], de11, de22, de33, de12);
                    } else {
                        plastic_update(pc, ndim, dep[k], a[0], a[1], a[3], a[2], de11, de22, de33, de12);
                        maxwell_update(mc, ndim, b[0], b[1], b[3], b[2], de11, de22, de33, de12, dv[k], max_de_trace,
                                       max_dvol);
                    }
                }

                if (code == code_elastic) {
                    for (int k = 0; k < 4; ++k)
                        for (int c = 0; c < 4; ++c) S[k][c] = A[k][c];
                    irh[r] = mode_elastic;
                } else if (code == code_maxwell) {
                    for (int k = 0; k < 4; ++k)
                        for (int c = 0; c < 4; ++c) S[k][c] = B[k][c];
                    irh[r] = mode_maxwell;
                } else if (code == code_plastic) {
                    for (int k = 0; k < 4; ++k)
                        for (int c = 0; c < 4; ++c) S[k][c] = A[k][c];
                    irh[r] = mode_plastic;
                    plastic_acted = true;
                } else {
                    // the weaker law: the set with the smaller element-mean shear stress
                    double axx = 0.0, azz = 0.0, axz = 0.0, bxx = 0.0, bzz = 0.0, bxz = 0.0;
                    for (int k = 0; k < 4; ++k) {
                        axx += A[k][0];
                        azz += A[k][1];
                        axz += A[k][2];
                        bxx += B[k][0];
                        bzz += B[k][1];
                        bxz += B[k][2];
                    }
                    const double s_p = (axx - azz) * (axx - azz) + 4.0 * axz * axz;
                    const double s_v = (bxx - bzz) * (bxx - bzz) + 4.0 * bxz * bxz;
                    const double f = in_dike ? dike_shape(mesh.inj_shape, j, jinj1, jbot, nrow) : 0.0;
                    if (s_v > s_p) {
                        for (int k = 0; k < 4; ++k) {
                            for (int c = 0; c < 4; ++c) S[k][c] = A[k][c];
                            if (in_dike) {
                                S[k][0] += f * dk.c11;
                                S[k][1] += f * dk.c22;
                                S[k][3] += f * dk.c33;
                            }
                        }
                        irh[r] = mode_plastic;
                        plastic_acted = true;
                    } else {
                        for (int k = 0; k < 4; ++k) {
                            for (int c = 0; c < 4; ++c) S[k][c] = B[k][c];
                            if (in_dike) {
                                S[k][0] += f * dk.f11;
                                S[k][1] += f * dk.f22;
                            }
                        }
                        irh[r] = mode_maxwell;
                    }
                }
            }

            const double A1 = ar[0], A2 = ar[1];
            const double A3 = ar[2], A4 = ar[3];
            if (mix) {
                mix_mean_pair(A1, A2, S[0], S[1]);
                mix_mean_pair(A3, A4, S[2], S[3]);
            }
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < 4; ++c) ts[4 * k + c] = S[k][c];

            double ap = apc[r];
            if (plastic_acted) {
                ap += 0.5 * (A2 * dep[0] + A1 * dep[1]) / (A1 + A2) + 0.5 * (A4 * dep[2] + A3 * dep[3]) / (A3 + A4);
                if (ap < 0.0) ap = 0.0;
            }
            if (t_heal != 0.0) ap = ap / (1.0 + dt / t_heal);
            apc[r] = ap;

            for (int c = 0; c < 3; ++c) st[c] += 0.25 * dt * (E[0][c] + E[1][c] + E[2][c] + E[3][c]);
        }
    }
    temporary.max_de_trace = max_de_trace;
    temporary.max_dvol = max_dvol;

    if (mesh.inj_cnt == mesh.inj_nsteps + mesh.inj_wait) mesh.inj_cnt = 0;
}

void init_visc() {
    const auto& cord = geom_arrays.cord;
    auto& visc = rheol_arrays.visc;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    const bool profile = rheol.irheol(rheol.main_phase) == code_visc_profile;
    const double eta0 = rheol.visc_ref(rheol.main_phase);

    for (int i = 1; i <= nx - 1; ++i) {
        for (int j = 1; j <= nz - 1; ++j) {
            double v = eff_visc(i, j);
            if (profile) {
                const double xc = (cord(j, i, 1) + cord(j + 1, i, 1) + cord(j, i + 1, 1) + cord(j + 1, i + 1, 1)) / 4.0;
                const double zc = (cord(j, i, 2) + cord(j + 1, i, 2) + cord(j, i + 1, 2) + cord(j + 1, i + 1, 2)) / 4.0;
                // reference level of the profile
                double zr = mesh.geo_base;
                if (mesh.igeotherm == 1) {
                    const double q = (xc - mesh.geo_x0) / mesh.geo_width;
                    zr = mesh.geo_base + mesh.geo_amp * std::exp(-(q * q));
                } else if (mesh.igeotherm == 2) {
                    const double zt = (cord(1, i, 2) + cord(2, i, 2) + cord(1, i + 1, 2) + cord(2, i + 1, 2)) / 4.0;
                    const double d = std::abs(mesh.geo_x0 - xc);
                    if (d < mesh.geo_width) {
                        zr = mesh.geo_base + mesh.geo_amp * (1.0 - d / mesh.geo_width) - zt;
                    } else {
                        zr = mesh.geo_base - zt;
                    }
                }
                if (mesh.ivisc_prof == 0) {
                    v = eta0;
                } else if (mesh.ivisc_prof == 1) {
                    v = eta0 + (zc - zr) * mesh.visc_grad;
                } else if (mesh.ivisc_prof == 2) {
                    v = eta0 * std::exp((zc - zr) / mesh.visc_grad);
                }
                if (v < mesh.vmin) v = mesh.vmin;
                if (v > mesh.vmax) v = mesh.vmax;
            }
            visc(j, i) = v;
        }
    }
}

}  // namespace tolvena
