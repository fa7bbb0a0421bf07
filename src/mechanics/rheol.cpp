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
#include "input/codes.hpp"
#include "mechanics/constitutive.hpp"
#include "mechanics/props.hpp"
#include "setup/phase.hpp"
#include "setup/temp.hpp"

namespace tolvena {

namespace {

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

// The laws' order of a triangle's stress components: s11 (xx), s22 (zz), s33 (yy, out of
// plane), s12 (xz). The state stores them as xx, zz, xz, yy; load_stress and store_stress are
// the one place where the two orders meet.
enum Law { s11 = 0, s22 = 1, s33 = 2, s12 = 3 };
using TriStress = double[4];

// The stresses of triangle k of element (j, i) in the laws' order.
inline void load_stress(const Arr<double, 4, 4, mnz, mnx>& tri_stress, int k, int j, int i, TriStress& s) {
    s[s11] = tri_stress(1, k, j, i);
    s[s22] = tri_stress(2, k, j, i);
    s[s12] = tri_stress(3, k, j, i);
    s[s33] = tri_stress(4, k, j, i);
}

inline void store_stress(Arr<double, 4, 4, mnz, mnx>& tri_stress, int k, int j, int i, const TriStress& s) {
    tri_stress(1, k, j, i) = s[s11];
    tri_stress(2, k, j, i) = s[s22];
    tri_stress(3, k, j, i) = s[s12];
    tri_stress(4, k, j, i) = s[s33];
}

// What every element of one pass shares.
struct PassConsts {
    double dt;
    int ndim;
    double tens_max;
    bool mix;
    bool therm_stress;
    double t_heal;
    bool visc_step;
    bool dike_on;
    int iinj1, iinj2, jinj1, ncol, nrow;
};

// The constants of the element's phase.
struct PhaseConsts {
    int ph = 0;
    int code = 0;
    double lame_l = 0.0, G = 0.0, K = 0.0;
    double coh = 0.0, phi = 0.0, psi = 0.0;
    double alpha = 0.0;
};

inline PhaseConsts phase_consts(int ph) {
    PhaseConsts p;
    p.ph = ph;
    p.code = rheol.irheol(ph);
    p.lame_l = rheol.lame_l(ph);
    p.G = rheol.lame_m(ph);
    p.K = p.lame_l + 2.0 * p.G / 3.0;
    p.coh = rheol.coh_ph(ph);
    p.phi = rheol.phi_ph(ph);
    p.psi = rheol.psi_ph(ph);
    p.alpha = rheol.alpha_t(ph);
    return p;
}

// What one column of the pass leaves besides the state: the largest |trace| and |dv| of its
// Maxwell updates, and its first element that could not be updated (row 0: none).
struct ColumnEnd {
    double max_de_trace;
    double max_dvol;
    int fail_row = 0;
    bool fail_softening = false;  // the softening table; otherwise the Maxwell step
    double fail_ap = 0.0;
    double fail_visc = 0.0, fail_gp = 0.0;
    int fail_ph = 0;
    double fail_g = 0.0;
};

// Work arrays of the pass, fully rewritten by each call.
Arr<int, mnx> jbot_col;  // bottom row of the dike zone as column i sees it
Arr<int, mnx> seed_col;  // perturbation seed at the top of column i

// Bottom of the dike zone: the first row reaching deeper than Tcinj below the column top, a
// running minimum over the columns from the left (so a column sees the minimum over itself and
// the columns before it).
void dike_bottom_rows(int nx, int nz, int jinj2) {
    const auto& cord = geom_arrays.cord;
    const double tcinj = mesh.Tcinj;
    int jbot = jinj2;
    for (int i = 1; i <= nx - 1; ++i) {
        for (int jp = 1; jp <= nz - 1; ++jp) {
            if (cord(1, i, 2) - cord(jp + 1, i, 2) > tcinj) {
                jbot = std::min(jbot, jp);
                break;
            }
        }
        jbot_col(i) = jbot;
    }
}

// The seed of the strength perturbation at the top of each column: the pass starts from
// seed_start and every softened element of a perturbed phase draws one or two numbers in
// column order, so a column starts where the draws of the columns before it leave the
// generator.
void column_seeds(int nx, int nz) {
    const auto& phasez = geom_arrays.phasez;
    const auto& irheol = rheol.irheol;
    Arr<int, maxph> draws;
    bool any = false;
    for (int ph = 1; ph <= maxph; ++ph) {
        const int code = irheol(ph);
        const bool softened = rheol_code::uses_plastic(code);
        draws(ph) = softened ? strength_draws(ph) : 0;
        any = any || draws(ph) > 0;
    }
    seed_col(1) = seed_start;
    if (!any) {
        for (int i = 2; i <= nx - 1; ++i) seed_col(i) = seed_start;
        return;
    }
    // the draws of each column, counted in parallel into the next column's slot
#pragma omp parallel for schedule(static)
    for (int i = 1; i <= nx - 2; ++i) {
        int n = 0;
        for (int j = 1; j <= nz - 1; ++j) n += draws(iphase(phasez(j, i)));
        seed_col(i + 1) = n;
    }
    for (int i = 2; i <= nx - 1; ++i) seed_col(i) = seed_after(seed_col(i - 1), seed_col(i));
}

// Dike-opening stresses of element (j, i), when it lies in the active zone.
inline DikeStress dike_increments(const PassConsts& pc, const PhaseConsts& p, int i, int j, double tj) {
    const auto& cord = geom_arrays.cord;
    const double rate = tj < t_brittle_dike ? mesh.rate_inject_brittle : mesh.rate_inject_ductile;
    const double w = 0.5 * ((cord(j, i + 1, 1) - cord(j, i, 1)) + (cord(j + 1, i + 1, 1) - cord(j + 1, i, 1)));
    return dike_stress(p.lame_l, p.G, rate, mesh.inject_sides, pc.dt, w, pc.ncol);
}

// The law of one element over its four triangles. S holds the stresses (thermal stress
// added) on entry and the result on exit, in the laws' order; E the strain rates; dep the
// plastic strain increments; mode the law that acted; a dike element of a weaker-law code
// takes the dike stress of that law, scaled by shape.
inline void apply_law(const PassConsts& pc, const PhaseConsts& p, const PlasticConsts& plc, const MaxwellConsts& mc,
                      const double (&E)[4][3], const double* dv, TriStress (&S)[4], double (&dep)[4], int& mode,
                      bool& plastic_acted, bool in_dike, const DikeStress& dk, double shape, double& max_de_trace,
                      double& max_dvol) {
    const int code = p.code;
    const int ndim = pc.ndim;
    const double dt = pc.dt;
    double A[4][4];
    double B[4][4];
    for (int k = 0; k < 4; ++k) {
        const double de11 = dt * E[k][0];
        const double de22 = dt * E[k][1];
        const double de12 = dt * E[k][2];
        const double de33 = 0.0;
        double* a = A[k];
        double* b = B[k];
        for (int c = 0; c < 4; ++c) a[c] = S[k][c];
        for (int c = 0; c < 4; ++c) b[c] = a[c];
        if (code == rheol_code::elastic) {
            elastic(p.K, p.G, a[s11], a[s22], a[s33], a[s12], de11, de22, de12);
        } else if (code == rheol_code::maxwell) {
            maxwell_update(mc, ndim, b[s11], b[s22], b[s33], b[s12], de11, de22, de33, de12, dv[k], max_de_trace,
                           max_dvol);
        } else if (code == rheol_code::plastic) {
            plastic_update(plc, ndim, dep[k], a[s11], a[s22], a[s33], a[s12], de11, de22, de33, de12);
        } else {
            plastic_update(plc, ndim, dep[k], a[s11], a[s22], a[s33], a[s12], de11, de22, de33, de12);
            maxwell_update(mc, ndim, b[s11], b[s22], b[s33], b[s12], de11, de22, de33, de12, dv[k], max_de_trace,
                           max_dvol);
        }
    }

    if (code == rheol_code::elastic) {
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 4; ++c) S[k][c] = A[k][c];
        mode = mode_elastic;
    } else if (code == rheol_code::maxwell) {
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 4; ++c) S[k][c] = B[k][c];
        mode = mode_maxwell;
    } else if (code == rheol_code::plastic) {
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 4; ++c) S[k][c] = A[k][c];
        mode = mode_plastic;
        plastic_acted = true;
    } else {
        // the weaker law: the set with the smaller element-mean shear stress
        double axx = 0.0, azz = 0.0, axz = 0.0, bxx = 0.0, bzz = 0.0, bxz = 0.0;
        for (int k = 0; k < 4; ++k) {
            axx += A[k][s11];
            azz += A[k][s22];
            axz += A[k][s12];
            bxx += B[k][s11];
            bzz += B[k][s22];
            bxz += B[k][s12];
        }
        const double s_p = (axx - azz) * (axx - azz) + 4.0 * axz * axz;
        const double s_v = (bxx - bzz) * (bxx - bzz) + 4.0 * bxz * bxz;
        if (s_v > s_p) {
            for (int k = 0; k < 4; ++k) {
                for (int c = 0; c < 4; ++c) S[k][c] = A[k][c];
                if (in_dike) {
                    S[k][s11] += shape * dk.c11;
                    S[k][s22] += shape * dk.c22;
                    S[k][s33] += shape * dk.c33;
                }
            }
            mode = mode_plastic;
            plastic_acted = true;
        } else {
            for (int k = 0; k < 4; ++k) {
                for (int c = 0; c < 4; ++c) S[k][c] = B[k][c];
                if (in_dike) {
                    S[k][s11] += shape * dk.f11;
                    S[k][s22] += shape * dk.f22;
                }
            }
            mode = mode_maxwell;
        }
    }
}

// One column of the pass, its elements from the top down: gather the element's stresses and
// rates, soften its strength, refresh its viscosity, apply its phase's law, add the dike
// stress, mix the pair means, scatter the stresses, and accumulate plastic and total strain.
// The column writes only its own elements.
ColumnEnd rheol_column(const PassConsts& pc, int i, int nz, double max_de_trace, double max_dvol) {
    auto& tri_stress = all_arrays.tri_stress;
    const auto& tri_srate = all_arrays.tri_srate;
    auto& strain = all_arrays.strain;
    const auto& area = geom_arrays.area;
    const auto& phasez = geom_arrays.phasez;
    const auto& dvol = geom_arrays.dvol;
    const auto& temp = temp_arrays.temp;
    const auto& temp0 = temp_arrays.temp0;
    auto& aps = rheol_arrays.aps;
    auto& visc = rheol_arrays.visc;
    auto& irh_mode = rheol_arrays.irh_mode;

    ColumnEnd end{max_de_trace, max_dvol};
    const double dt = pc.dt;
    const int jbot = pc.dike_on ? jbot_col(i) : 0;
    const bool dike_column = pc.dike_on && pc.iinj1 <= i && i <= pc.iinj2;
    int seed = seed_col(i);

    // the phase constants and the angle and creep terms, refreshed only when they change
    bool have_phase = false;
    std::uint64_t phz_bits = 0;
    PhaseConsts p;
    PlasticTrigCache trig;
    CreepPrefactor creep;

    for (int j = 1; j <= nz - 1; ++j) {
        const std::uint64_t pb = std::bit_cast<std::uint64_t>(phasez(j, i));
        if (!have_phase || pb != phz_bits) {
            p = phase_consts(iphase(phasez(j, i)));
            phz_bits = pb;
            have_phase = true;
        }
        const int code = p.code;
        const double tj = temp(j, i);

        const bool in_dike = dike_column && pc.jinj1 <= j && j <= jbot;
        DikeStress dk{};
        if (in_dike) dk = dike_increments(pc, p, i, j, tj);

        // thermal stress of the temperature change since the last heat update
        double th = 0.0;
        if (pc.therm_stress) th = -p.K * p.alpha * (tj - temp0(j, i));

        // softened strength and the viscosity of this step
        const bool uses_plastic = rheol_code::uses_plastic(code);
        const bool uses_maxwell = rheol_code::uses_maxwell(code);
        double coh = p.coh, phi = p.phi, psi = p.psi, hardn = 0.0;
        if (uses_plastic && !soften(p.ph, aps(j, i), coh, phi, psi, seed, hardn)) {
            end.fail_row = j;
            end.fail_softening = true;
            end.fail_ph = p.ph;
            end.fail_ap = aps(j, i);
            return end;
        }
        if (rheol_code::refreshes_visc(code) && pc.visc_step) visc(j, i) = eff_visc(i, j, creep);

        // gather: the element's stresses with the thermal stress, and its strain rates
        TriStress S[4];
        double E[4][3];
        for (int k = 0; k < 4; ++k) {
            load_stress(tri_stress, k + 1, j, i, S[k]);
            for (int c = 0; c < 3; ++c) E[k][c] = tri_srate(c + 1, k + 1, j, i);
        }

        double dep[4] = {0.0, 0.0, 0.0, 0.0};
        bool plastic_acted = false;
        if (code == rheol_code::elastic || rheol_code::uses_plastic(code) || rheol_code::uses_maxwell(code)) {
            for (int k = 0; k < 4; ++k) {
                S[k][s11] += th;
                S[k][s22] += th;
                S[k][s33] += th;
            }
            PlasticConsts plc{};
            MaxwellConsts mc{};
            if (uses_plastic) plc = plastic_consts(trig, p.K, p.G, coh, phi, psi, hardn, pc.tens_max);
            if (uses_maxwell && !maxwell_consts_checked(p.K, p.G, visc(j, i), dt, mc)) {
                end.fail_row = j;
                end.fail_visc = visc(j, i);
                end.fail_g = p.G;
                end.fail_gp = 0.5 * mc.two_gp;
                return end;
            }
            const double shape = in_dike && code > rheol_code::weaker_above
                                     ? dike_shape(mesh.inj_shape, j, pc.jinj1, jbot, pc.nrow)
                                     : 0.0;
            const double* dv = &dvol(1, j, i);
            int mode = irh_mode(j, i);
            apply_law(pc, p, plc, mc, E, dv, S, dep, mode, plastic_acted, in_dike, dk, shape, end.max_de_trace,
                      end.max_dvol);
            irh_mode(j, i) = mode;
        }

        // scatter, with the pair means mixed
        const double A1 = area(1, j, i), A2 = area(2, j, i);
        const double A3 = area(3, j, i), A4 = area(4, j, i);
        if (pc.mix) {
            mix_mean_pair(A1, A2, S[0], S[1]);
            mix_mean_pair(A3, A4, S[2], S[3]);
        }
        for (int k = 0; k < 4; ++k) store_stress(tri_stress, k + 1, j, i, S[k]);

        // plastic strain with healing, and total strain
        double ap = aps(j, i);
        if (plastic_acted) {
            ap += 0.5 * (A2 * dep[0] + A1 * dep[1]) / (A1 + A2) + 0.5 * (A4 * dep[2] + A3 * dep[3]) / (A3 + A4);
            if (ap < 0.0) ap = 0.0;
        }
        if (pc.t_heal != 0.0) ap = ap / (1.0 + dt / pc.t_heal);
        aps(j, i) = ap;

        for (int c = 0; c < 3; ++c) strain(c + 1, j, i) += 0.25 * dt * (E[0][c] + E[1][c] + E[2][c] + E[3][c]);
    }
    return end;
}

}  // namespace

void ko_rheol() {
    const auto& irheol = rheol.irheol;

    if (irheol(rheol.main_phase) == rheol_code::visc_profile) init_visc();
    if (mesh.itemp_fixed == 1) init_temp();  // temperature held at its initial structure

    mesh.inj_cnt += 1;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    const int nvisc_upd = kolm_ctrl.nvisc_upd;

    PassConsts pc;
    pc.dt = process.dt;
    pc.ndim = kolm_ctrl.ndim_stress;
    pc.tens_max = rheol.tens_max;
    pc.mix = kolm_ctrl.mix_stress == 1;
    pc.therm_stress = therm.istress_therm > 0;
    pc.t_heal = rheol.t_heal;
    // a zero refresh interval refreshes on fresh steps only (a modulo by zero would crash)
    pc.visc_step = process.ifresh == 1 || (nvisc_upd != 0 && process.nloop % nvisc_upd == 0);
    pc.iinj1 = mesh.iinj1;
    pc.iinj2 = mesh.iinj2;
    pc.jinj1 = mesh.jinj1;
    pc.ncol = mesh.iinj2 - mesh.iinj1 + 1;
    pc.nrow = mesh.jinj2 - mesh.jinj1 + 1;
    pc.dike_on = (mesh.ny_inject == 1 || mesh.ny_inject == 2) && mesh.inj_cnt > mesh.inj_wait;

    // the two values that run through the columns in order, set ahead of the parallel pass
    if (pc.dike_on) dike_bottom_rows(nx, nz, mesh.jinj2);
    column_seeds(nx, nz);

    // the columns share nothing but the maxima (exact over any split) and the first failure,
    // which is reported for the first failing column, as a pass in column order would stop
    double max_de_trace = temporary.max_de_trace;
    double max_dvol = temporary.max_dvol;
    int fail_col = 0;
    ColumnEnd fail{};
#pragma omp parallel
    {
        double mt = max_de_trace, md = max_dvol;
        int fcol = 0;
        ColumnEnd f{};
#pragma omp for schedule(static) nowait
        for (int i = 1; i <= nx - 1; ++i) {
            if (fcol != 0) continue;  // this thread's columns after a failure are never reported
            const ColumnEnd e = rheol_column(pc, i, nz, mt, md);
            mt = e.max_de_trace;
            md = e.max_dvol;
            if (e.fail_row != 0) {
                fcol = i;
                f = e;
            }
        }
#pragma omp critical(tolvena_rheol_end)
        {
            max_de_trace = std::max(max_de_trace, mt);
            max_dvol = std::max(max_dvol, md);
            if (fcol != 0 && (fail_col == 0 || fcol < fail_col)) {
                fail_col = fcol;
                fail = f;
            }
        }
    }
    if (fail_col != 0) {
        if (fail.fail_softening) softening_stop(fail.fail_ph, fail.fail_ap, fail_col, fail.fail_row);
        maxwell_step_stop(fail.fail_visc, fail.fail_g, fail.fail_gp);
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
    const bool profile = rheol.irheol(rheol.main_phase) == rheol_code::visc_profile;
    const double eta0 = rheol.visc_ref(rheol.main_phase);

#pragma omp parallel for schedule(static)
    for (int i = 1; i <= nx - 1; ++i) {
        CreepPrefactor creep;
        for (int j = 1; j <= nz - 1; ++j) {
            double v = eff_visc(i, j, creep);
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
