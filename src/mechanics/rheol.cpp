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
#include "driver/threads.hpp"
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

// An element's four triangles go through the laws as the lanes of nvec vectors, triangle k
// in lane k % lane_count of vector k / lane_count.
constexpr int nvec = 4 / lane_count;
static_assert(nvec * lane_count == 4);

// The stresses of an element's triangles in the laws' components: s11 (xx), s22 (zz), s33
// (yy, out of plane), s12 (xz), one vector of triangles each. The state stores each
// triangle's xx, zz, xz, yy together; load_stress and store_stress are the one place where
// the two orders meet.
struct TriStress {
    Lanes s11, s22, s33, s12;
};
using ElemStress = TriStress[nvec];

#if !defined(__AVX__)
// Lanes of component c of a per-triangle tensor of nc components, the triangles from first
// (with four lanes, by loads and transposes).
[[gnu::always_inline]] inline Lanes tri_lanes(const double* t, int nc, int c, int first) {
    Lanes v;
    for (int l = 0; l < lane_count; ++l) v[l] = t[nc * (first + l) + c];
    return v;
}
#endif

// The stresses of element (j, i).
[[gnu::always_inline]] inline void load_stress(const Arr<double, 4, 4, mnz, mnx>& tri_stress, int j, int i,
                                               ElemStress& S) {
    const double* t = &tri_stress(1, 1, j, i);
#if defined(__AVX__)
    load_tri_tensor(t, S[0].s11, S[0].s22, S[0].s12, S[0].s33);
#else
    for (int v = 0; v < nvec; ++v) {
        const int k = v * lane_count;
        S[v] = {tri_lanes(t, 4, 0, k), tri_lanes(t, 4, 1, k), tri_lanes(t, 4, 3, k), tri_lanes(t, 4, 2, k)};
    }
#endif
}

[[gnu::always_inline]] inline void store_stress(Arr<double, 4, 4, mnz, mnx>& tri_stress, int j, int i,
                                                const ElemStress& S) {
    double* t = &tri_stress(1, 1, j, i);
#if defined(__AVX__)
    store_tri_tensor(t, S[0].s11, S[0].s22, S[0].s12, S[0].s33);
#else
    for (int k = 0; k < 4; ++k) {
        const TriStress& s = S[k / lane_count];
        const int l = k % lane_count;
        t[4 * k + 0] = s.s11[l];
        t[4 * k + 1] = s.s22[l];
        t[4 * k + 2] = s.s12[l];
        t[4 * k + 3] = s.s33[l];
    }
#endif
}

#if !defined(__AVX__)
// Lane k of the element's vectors (with four lanes, the vector's own lane).
[[gnu::always_inline]] inline double tri_of(const Lanes (&x)[nvec], int k) {
    return x[k / lane_count][k % lane_count];
}
#endif

// Gives both triangles of each pair (1, 2 and 3, 4) the area-weighted mean of their in-plane
// mean stresses (the A are the inverse doubled areas), keeping each one's deviator.
[[gnu::always_inline]] inline void mix_mean_pairs(const double (&A)[4], ElemStress& S) {
#if defined(__AVX__)
    // the pair sums in the lanes: lane 0 for the pair (1, 2), lane 2 for (3, 4), each with its
    // terms in their order; permute<1, 0, 3, 2> brings the other triangle of the pair
    const Lanes a = load_lanes(A);
    const Lanes m = (S[0].s11 + S[0].s22) / 2.0;
    const Lanes a_other = permute<1, 0, 3, 2>(a);
    const Lanes num = a_other * m;
    const Lanes mbar = (num + permute<1, 0, 3, 2>(num)) / (a + a_other);
    const Lanes mb = permute<0, 0, 2, 2>(mbar);
    S[0].s11 = S[0].s11 - m + mb;
    S[0].s22 = S[0].s22 - m + mb;
#else
    Lanes m[nvec];
    for (int v = 0; v < nvec; ++v) m[v] = (S[v].s11 + S[v].s22) / 2.0;
    double mbar[2];
    for (int q = 0; q < 2; ++q) {
        const double a1 = A[2 * q], a2 = A[2 * q + 1];
        mbar[q] = (a2 * tri_of(m, 2 * q) + a1 * tri_of(m, 2 * q + 1)) / (a1 + a2);
    }
    for (int v = 0; v < nvec; ++v) {
        Lanes mb;
        for (int l = 0; l < lane_count; ++l) mb[l] = mbar[(v * lane_count + l) / 2];
        S[v].s11 = S[v].s11 - m[v] + mb;
        S[v].s22 = S[v].s22 - m[v] + mb;
    }
#endif
}

// The increment of an element's plastic strain from its triangles' increments dep: in each
// pair, the mean weighted by the other triangle's inverse doubled area, halved.
[[gnu::always_inline]] inline double pair_strain(const double (&A)[4], const Lanes (&dep)[nvec]) {
#if defined(__AVX__)
    // lane 0 the pair (1, 2), lane 2 the pair (3, 4), their terms in order
    const Lanes a = load_lanes(A);
    const Lanes a_other = permute<1, 0, 3, 2>(a);
    const Lanes num = a_other * dep[0];
    const Lanes q = 0.5 * (num + permute<1, 0, 3, 2>(num)) / (a + a_other);
    return q[0] + q[2];
#else
    const double A1 = A[0], A2 = A[1], A3 = A[2], A4 = A[3];
    const double d1 = tri_of(dep, 0), d2 = tri_of(dep, 1), d3 = tri_of(dep, 2), d4 = tri_of(dep, 3);
    return 0.5 * (A2 * d1 + A1 * d2) / (A1 + A2) + 0.5 * (A4 * d3 + A3 * d4) / (A3 + A4);
#endif
}

// What every element of one pass shares.
struct PassConsts {
    double dt;
    int ndim;
    double tens_max;
    bool mix;
    bool therm_stress;
    double t_heal;
    double heal;  // 1 + dt / t_heal, the healing divisor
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
    bool perturbed = false;  // a softened element draws a strength perturbation
    // which laws the code takes, and whether it refreshes the viscosity
    bool plastic_law = false, maxwell_law = false, any_law = false, visc_refresh = false;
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
    p.perturbed = strength_draws(ph) > 0;
    p.plastic_law = rheol_code::uses_plastic(p.code);
    p.maxwell_law = rheol_code::uses_maxwell(p.code);
    p.any_law = p.code == rheol_code::elastic || p.plastic_law || p.maxwell_law;
    p.visc_refresh = rheol_code::refreshes_visc(p.code);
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

// The plastic constants of the last element of a column that drew no perturbation. They are
// a function of the phase and the plastic strain alone, so a following element of the same
// phase with the same plastic strain, bit for bit (most often none at all), takes them as
// they are, without the softening table and the angle terms.
struct StrengthCache {
    bool valid = false;
    int ph = 0;
    std::uint64_t ap_bits = 0;
    PlasticConsts plc{};
};

// The pass's columns among the threads: a thread that the machine slows down does not hold up
// the rest.
ColumnShares column_shares;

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

#if !defined(__AVX__)
// The sum over the triangles, from 0 in triangle order (with four lanes, by a transpose).
[[gnu::always_inline]] inline double tri_sum(const ElemStress& S, Lanes TriStress::*c) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) sum += (S[k / lane_count].*c)[k % lane_count];
    return sum;
}
#endif

// The strain rates of an element's triangles, one vector of triangles each.
struct TriRate {
    Lanes e11, e22, e12;
};

// The law of one element over its four triangles. S holds the stresses (thermal stress
// added) on entry and the result on exit; E the strain rates; dv the area changes; dep the
// plastic strain increments; mode the law that acted; a dike element of a weaker-law code
// takes the dike stress of that law, scaled by shape.
[[gnu::always_inline]] inline void apply_law(const PassConsts& pc, const PhaseConsts& p, const PlasticConsts& plc,
                                             const MaxwellConsts& mc, const TriRate (&E)[nvec], const Lanes (&dv)[nvec],
                                             ElemStress& S, Lanes (&dep)[nvec], int& mode, bool& plastic_acted,
                                             bool in_dike, const DikeStress& dk, double shape, Lanes& max_de_trace,
                                             Lanes& max_dvol) {
    const int code = p.code;
    const int ndim = pc.ndim;
    const double dt = pc.dt;
    TriRate de[nvec];
    for (int v = 0; v < nvec; ++v) de[v] = {dt * E[v].e11, dt * E[v].e22, dt * E[v].e12};
    const Lanes de33{};  // no out-of-plane strain

    const auto plastic_set = [&](ElemStress & A) __attribute__((always_inline)) {
        for (int v = 0; v < nvec; ++v)
            plastic_update(plc, ndim, dep[v], A[v].s11, A[v].s22, A[v].s33, A[v].s12, de[v].e11, de[v].e22, de33,
                           de[v].e12);
    };
    // the Maxwell set, with the largest |trace| and |dv| taken lane by lane
    const auto maxwell_set = [&](ElemStress & B) __attribute__((always_inline)) {
        for (int v = 0; v < nvec; ++v) {
            Lanes tr;
            maxwell_update(mc, ndim, B[v].s11, B[v].s22, B[v].s33, B[v].s12, de[v].e11, de[v].e22, de33, de[v].e12,
                           dv[v], tr);
            max_de_trace = lane_max(max_de_trace, lane_abs(tr));
            max_dvol = lane_max(max_dvol, lane_abs(dv[v]));
        }
    };

    if (code == rheol_code::elastic) {
        for (int v = 0; v < nvec; ++v)
            elastic(p.K, p.G, S[v].s11, S[v].s22, S[v].s33, S[v].s12, de[v].e11, de[v].e22, de[v].e12);
        mode = mode_elastic;
    } else if (code == rheol_code::maxwell) {
        maxwell_set(S);
        mode = mode_maxwell;
    } else if (code == rheol_code::plastic) {
        plastic_set(S);
        mode = mode_plastic;
        plastic_acted = true;
    } else {
        ElemStress A, B;
        for (int v = 0; v < nvec; ++v) A[v] = B[v] = S[v];
        plastic_set(A);
        maxwell_set(B);
        // the weaker law: the set with the smaller element-mean shear stress
#if defined(__AVX__)
        // six sums over the triangles, four and two to a vector, each lane one sum
        Lanes t0 = A[0].s11, t1 = A[0].s22, t2 = A[0].s12, t3 = B[0].s11;
        Lanes u0 = B[0].s22, u1 = B[0].s12, u2{}, u3{};
        transpose4(t0, t1, t2, t3);
        transpose4(u0, u1, u2, u3);
        const Lanes st = splat(0.0) + t0 + t1 + t2 + t3;
        const Lanes su = splat(0.0) + u0 + u1 + u2 + u3;
        const double axx = st[0], azz = st[1], axz = st[2], bxx = st[3], bzz = su[0], bxz = su[1];
#else
        const double axx = tri_sum(A, &TriStress::s11), azz = tri_sum(A, &TriStress::s22);
        const double axz = tri_sum(A, &TriStress::s12);
        const double bxx = tri_sum(B, &TriStress::s11), bzz = tri_sum(B, &TriStress::s22);
        const double bxz = tri_sum(B, &TriStress::s12);
#endif
        const double s_p = (axx - azz) * (axx - azz) + 4.0 * axz * axz;
        const double s_v = (bxx - bzz) * (bxx - bzz) + 4.0 * bxz * bxz;
        if (s_v > s_p) {
            for (int v = 0; v < nvec; ++v) {
                S[v] = A[v];
                if (in_dike) {
                    S[v].s11 += shape * dk.c11;
                    S[v].s22 += shape * dk.c22;
                    S[v].s33 += shape * dk.c33;
                }
            }
            mode = mode_plastic;
            plastic_acted = true;
        } else {
            for (int v = 0; v < nvec; ++v) {
                S[v] = B[v];
                if (in_dike) {
                    S[v].s11 += shape * dk.f11;
                    S[v].s22 += shape * dk.f22;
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
    // the largest |trace| and |dv| of the column's Maxwell updates, lane by lane, and folded into
    // end where the column ends: a maximum is the same in any order
    Lanes max_tr = splat(max_de_trace), max_dv = splat(max_dvol);
    const auto finish = [&]() {
        for (int l = 0; l < lane_count; ++l) {
            end.max_de_trace = std::max(end.max_de_trace, max_tr[l]);
            end.max_dvol = std::max(end.max_dvol, max_dv[l]);
        }
        return end;
    };
    const double dt = pc.dt;
    const int jbot = pc.dike_on ? jbot_col(i) : 0;
    const bool dike_column = pc.dike_on && pc.iinj1 <= i && i <= pc.iinj2;
    int seed = seed_col(i);

    // the phase constants, the plastic constants and the angle and creep terms, refreshed
    // only when they change
    bool have_phase = false;
    std::uint64_t phz_bits = 0;
    PhaseConsts p;
    PlasticTrigCache trig;
    StrengthCache strength;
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
        const bool uses_plastic = p.plastic_law;
        const bool uses_maxwell = p.maxwell_law;
        PlasticConsts plc_new{};
        const PlasticConsts* plc = &plc_new;  // the kept constants, or this element's own
        if (uses_plastic) {
            const double ap = aps(j, i);
            const std::uint64_t ab = std::bit_cast<std::uint64_t>(ap);
            if (strength.valid && strength.ph == p.ph && strength.ap_bits == ab && !p.perturbed) {
                plc = &strength.plc;
            } else {
                double coh = p.coh, phi = p.phi, psi = p.psi, hardn = 0.0;
                if (!soften(p.ph, ap, coh, phi, psi, seed, hardn)) {
                    end.fail_row = j;
                    end.fail_softening = true;
                    end.fail_ph = p.ph;
                    end.fail_ap = ap;
                    return finish();
                }
                plc_new = plastic_consts(trig, p.K, p.G, coh, phi, psi, hardn, pc.tens_max);
                if (!p.perturbed) strength = {true, p.ph, ab, plc_new};
            }
        }
        if (p.visc_refresh && pc.visc_step) visc(j, i) = eff_visc(i, j, creep);

        // gather: the element's stresses with the thermal stress, and its strain rates
        ElemStress S;
        load_stress(tri_stress, j, i, S);
        const double* sr = &tri_srate(1, 1, j, i);
        TriRate E[nvec];
#if defined(__AVX__)
        {
            // xx, zz, xz of the four triangles in turn, three vectors in a row
            const Lanes a = load_lanes(sr), b = load_lanes(sr + 4), c = load_lanes(sr + 8);
            E[0].e11 = shuffle<0, 1, 2, 5>(shuffle<0, 3, 6, 0>(a, b), c);
            E[0].e22 = shuffle<0, 1, 2, 6>(shuffle<1, 4, 7, 0>(a, b), c);
            E[0].e12 = shuffle<0, 1, 4, 7>(shuffle<2, 5, 0, 0>(a, b), c);
        }
#else
        for (int v = 0; v < nvec; ++v) {
            const int k = v * lane_count;
            E[v] = {tri_lanes(sr, 3, 0, k), tri_lanes(sr, 3, 1, k), tri_lanes(sr, 3, 2, k)};
        }
#endif

        Lanes dep[nvec] = {};
        bool plastic_acted = false;
        if (p.any_law) {
            for (int v = 0; v < nvec; ++v) {
                S[v].s11 += th;
                S[v].s22 += th;
                S[v].s33 += th;
            }
            MaxwellConsts mc{};
            if (uses_maxwell && !maxwell_consts_checked(p.K, p.G, visc(j, i), dt, mc)) {
                end.fail_row = j;
                end.fail_visc = visc(j, i);
                end.fail_g = p.G;
                end.fail_gp = 0.5 * mc.two_gp;
                return finish();
            }
            const double shape = in_dike && code > rheol_code::weaker_above
                                     ? dike_shape(mesh.inj_shape, j, pc.jinj1, jbot, pc.nrow)
                                     : 0.0;
            Lanes dv[nvec];
            for (int v = 0; v < nvec; ++v) dv[v] = load_lanes(&dvol(1, j, i) + v * lane_count);
            int mode = irh_mode(j, i);
            apply_law(pc, p, *plc, mc, E, dv, S, dep, mode, plastic_acted, in_dike, dk, shape, max_tr, max_dv);
            irh_mode(j, i) = mode;
        }

        // scatter, with the pair means mixed
        const double A[4] = {area(1, j, i), area(2, j, i), area(3, j, i), area(4, j, i)};
        if (pc.mix) mix_mean_pairs(A, S);
        store_stress(tri_stress, j, i, S);

        // plastic strain with healing, and total strain
        double ap = aps(j, i);
        if (plastic_acted) {
            ap += pair_strain(A, dep);
            if (ap < 0.0) ap = 0.0;
        }
        if (pc.t_heal != 0.0) ap = ap / pc.heal;
        aps(j, i) = ap;

#if defined(__AVX__)
        {
            // the rates' sums over the triangles: the rows of tri_srate (xx, zz, xz of one
            // triangle each) added in triangle order, xx, zz and xz in the first three lanes
            const Lanes r0 = load_lanes(sr), r1 = load_lanes(sr + 3), r2 = load_lanes(sr + 6);
            const Lanes r3 = permute<1, 2, 3, 3>(load_lanes(sr + 8));  // not past the element
            const Lanes inc = 0.25 * dt * (r0 + r1 + r2 + r3);
            for (int c = 0; c < 3; ++c) strain(c + 1, j, i) += inc[c];
        }
#else
        for (int c = 0; c < 3; ++c) strain(c + 1, j, i) += 0.25 * dt * (sr[c] + sr[3 + c] + sr[6 + c] + sr[9 + c]);
#endif
    }
    return finish();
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
    pc.heal = pc.t_heal != 0.0 ? 1.0 + pc.dt / pc.t_heal : 1.0;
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
        int fcol = 0;  // the smallest failing column this thread met
        ColumnEnd f{};
        share_columns(column_shares, 1, nx - 1, [&](int i) {
            if (fcol != 0 && i > fcol) return;  // a later column than a failing one
            const ColumnEnd e = rheol_column(pc, i, nz, mt, md);
            mt = e.max_de_trace;
            md = e.max_dvol;
            if (e.fail_row != 0 && (fcol == 0 || i < fcol)) {
                fcol = i;
                f = e;
            }
        });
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
