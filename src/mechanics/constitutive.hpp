// Stress update of one triangle over one step: plane-strain elasticity, a Maxwell
// visco-elastic body, Mohr-Coulomb elasto-plasticity with a tension cut-off, and the
// strain softening of one element's strength (pre_plast).
// elastic, maxwell, plastic work on plain numbers only (tension positive; s33 is the
// out-of-plane stress, s12 the shear stress; de are strain increments, de12 tensor shear).
// pre_plast reads: phasez, aps, the softening table and the per-phase strength tables.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "driver/state.hpp"
#include "mechanics/lanes.hpp"

namespace tolvena {

// 4/3, 2/3 and 1/3 as the model holds them, in single precision.
constexpr double c43 = sp(4.0f / 3.0f);
constexpr double c23 = sp(2.0f / 3.0f);
constexpr double c13 = sp(1.0f / 3.0f);
// Viscosity below which the Maxwell shear modulus is scaled down, Pa s.
constexpr double visc_floor_maxwell = sp(1.0e19f);
// Largest stable dt * G' / (2 visc) of the Maxwell update.
constexpr double maxwell_a_max = 0.5;
// Degrees to radians of the plastic law (pi/180 as the model writes it).
constexpr double deg2rad_plastic = 0.017453293005625408;

// Ends the run with the Maxwell step message (stop 22): the step is too long for the
// relaxation time visc/G'.
[[noreturn]] void maxwell_step_stop(double visc, double G, double Gp);

// Linear isotropic elasticity in plane strain: K bulk modulus, G shear modulus.
inline void elastic(double K, double G, double& s11, double& s22, double& s33, double& s12, double de11, double de22,
                    double de12) {
    const double a1 = K + c43 * G;
    const double a2 = K - c23 * G;
    s11 += a1 * de11 + a2 * de22;
    s22 += a2 * de11 + a1 * de22;
    s12 += 2.0 * G * de12;
    s33 += a2 * (de11 + de22);
}

// The parts of the Maxwell update that depend only on the element (its moduli, viscosity
// and the step), formed once for the four triangles.
struct MaxwellConsts {
    double K;        // bulk modulus
    double two_gp;   // 2 G'
    double one_m_a;  // 1 - a
    double rinv;     // 1 / (1 + a)
};

// Scaled modulus G' (held at G visc / 1e19 below 1e19 Pa s) and a = dt G' / (2 visc); false
// when a > 0.5, a step too long for the relaxation time visc/G'.
inline bool maxwell_consts_checked(double K, double G, double visc, double dt, MaxwellConsts& m) {
    const double Gp = visc >= visc_floor_maxwell ? G : G * visc / visc_floor_maxwell;
    const double a = dt * Gp / (2.0 * visc);
    m = {K, 2.0 * Gp, 1.0 - a, 1.0 / (1.0 + a)};
    return !(a > maxwell_a_max);
}

// maxwell_consts_checked that ends the run with stop 22 when the step is too long.
inline MaxwellConsts maxwell_consts(double K, double G, double visc, double dt) {
    MaxwellConsts m;
    if (!maxwell_consts_checked(K, G, visc, dt, m)) maxwell_step_stop(visc, G, 0.5 * m.two_gp);
    return m;
}

// Maxwell update of one triangle with the element constants. The deviators relax through
// the dashpot; the mean stress follows the triangle's actual area change dv over the last
// grid motion. ndim_stress 2 keeps the out-of-plane stress out of the deviator (it becomes
// the in-plane mean), any other value treats it as a full third component.
// max_de_trace and max_dvol collect the largest |trace| and |dv| seen.
inline void maxwell_update(const MaxwellConsts& m, int ndim_stress, double& s11, double& s22, double& s33, double& s12,
                           double de11, double de22, double de33, double de12, double dv, double& max_de_trace,
                           double& max_dvol) {
    double tr, e11, e22, e33, sm, d11, d22, d33;
    if (ndim_stress == 2) {
        tr = de11 + de22;
        const double em = tr / 2.0;
        e11 = de11 - em;
        e22 = de22 - em;
        e33 = 0.0;
        sm = (s11 + s22) / 2.0;
        d11 = s11 - sm;
        d22 = s22 - sm;
        d33 = 0.0;
    } else {
        tr = de11 + de22 + de33;
        const double em = tr * c13;
        e11 = de11 - em;
        e22 = de22 - em;
        e33 = de33 - em;
        sm = (s11 + s22 + s33) * c13;
        d11 = s11 - sm;
        d22 = s22 - sm;
        d33 = s33 - sm;
    }
    d11 = (m.one_m_a * d11 + m.two_gp * e11) * m.rinv;
    d22 = (m.one_m_a * d22 + m.two_gp * e22) * m.rinv;
    d33 = (m.one_m_a * d33 + m.two_gp * e33) * m.rinv;
    s12 = (m.one_m_a * s12 + m.two_gp * de12) * m.rinv;

    max_de_trace = std::max(max_de_trace, std::abs(tr));
    max_dvol = std::max(max_dvol, std::abs(dv));

    const double sm_new = sm + m.K * dv;
    s11 = d11 + sm_new;
    s22 = d22 + sm_new;
    s33 = d33 + sm_new;
}

// Maxwell visco-elastic update of one triangle: visc the element viscosity (Pa s),
// dv the triangle's relative area change over the last grid motion.
inline void maxwell(double K, double G, double visc, double& s11, double& s22, double& s33, double& s12, double de11,
                    double de22, double de33, double de12, double dv, double dt, int ndim_stress, double& max_de_trace,
                    double& max_dvol) {
    const MaxwellConsts m = maxwell_consts(K, G, visc, dt);
    maxwell_update(m, ndim_stress, s11, s22, s33, s12, de11, de22, de33, de12, dv, max_de_trace, max_dvol);
}

// The parts of the plastic law that depend only on the element's strength and moduli,
// formed once for the four triangles.
struct PlasticConsts {
    double a1, a2;    // K + 4G/3, K - 2G/3
    double two_g;     // 2 G
    double T;         // tension limit, Pa
    double nphi;      // (1 + sin phi) / (1 - sin phi)
    double coh_term;  // 2 coh sqrt(nphi)
    double npsi;      // (1 + sin psi) / (1 - sin psi)
    double denom;     // a1 - a2 npsi - nphi a2 + nphi npsi a1 + hardn
};

// The trigonometric parts of the plastic constants, kept from the last element: neighbouring
// elements mostly share their friction and dilation angles, and the same angle (bit for bit)
// gives the same tan, sin and sqrt, so a repeat skips them.
struct PlasticTrigCache {
    bool phi_valid = false;
    bool psi_valid = false;
    std::uint64_t phi_bits = 0;
    std::uint64_t psi_bits = 0;
    double tan_phi = 0.0;    // tan(phi), phi != 0 only
    double nphi = 0.0;       // (1 + sin phi) / (1 - sin phi)
    double sqrt_nphi = 0.0;  // sqrt(nphi)
    double npsi = 0.0;       // (1 + sin psi) / (1 - sin psi)
};

// The plastic constants of an element, with the angle terms taken from (or entered into) the
// cache: coh in Pa, phi and psi in degrees, hardn the softening modulus (Pa per unit plastic
// strain), tens_max the tension cut-off (Pa).
inline PlasticConsts plastic_consts(PlasticTrigCache& tc, double K, double G, double coh, double phi, double psi,
                                    double hardn, double tens_max) {
    const std::uint64_t pb = std::bit_cast<std::uint64_t>(phi);
    if (!tc.phi_valid || tc.phi_bits != pb) {
        if (phi != 0.0) tc.tan_phi = std::tan(phi * deg2rad_plastic);
        const double sphi = std::sin(phi * deg2rad_plastic);
        tc.nphi = (1.0 + sphi) / (1.0 - sphi);
        tc.sqrt_nphi = std::sqrt(tc.nphi);
        tc.phi_bits = pb;
        tc.phi_valid = true;
    }
    const std::uint64_t qb = std::bit_cast<std::uint64_t>(psi);
    if (!tc.psi_valid || tc.psi_bits != qb) {
        const double spsi = std::sin(psi * deg2rad_plastic);
        tc.npsi = (1.0 + spsi) / (1.0 - spsi);
        tc.psi_bits = qb;
        tc.psi_valid = true;
    }
    PlasticConsts p;
    p.a1 = K + c43 * G;
    p.a2 = K - c23 * G;
    p.two_g = 2.0 * G;
    if (phi == 0.0) {
        p.T = tens_max;
    } else {
        p.T = std::min(coh / tc.tan_phi, tens_max);
    }
    p.nphi = tc.nphi;
    p.coh_term = 2.0 * coh * tc.sqrt_nphi;
    p.npsi = tc.npsi;
    p.denom = p.a1 - p.a2 * p.npsi - p.nphi * p.a2 + p.nphi * p.npsi * p.a1 + hardn;
    return p;
}

// The plastic constants of one element on its own.
inline PlasticConsts plastic_consts(double K, double G, double coh, double phi, double psi, double hardn,
                                    double tens_max) {
    PlasticTrigCache fresh;
    return plastic_consts(fresh, K, G, coh, phi, psi, hardn, tens_max);
}

// Elasto-plastic update of one triangle with the element constants: an elastic trial,
// the Mohr-Coulomb yield test in principal stresses (ndim_stress 2: the out-of-plane stress
// is always the intermediate one; 3: it takes its place in the ordering), the return onto
// the yield surface with the non-associated flow rule and hardening, the tension cut-off,
// and the rotation back to x-z axes. dep is the plastic strain increment.
[[gnu::always_inline]] inline void plastic_update(const PlasticConsts& p, int ndim_stress, double& dep, double& s11,
                                                  double& s22, double& s33, double& s12, double de11, double de22,
                                                  double de33, double de12) {
    dep = 0.0;
    const double T = p.T;
    const double t11 = s11 + p.a1 * de11 + p.a2 * (de22 + de33);
    const double t22 = s22 + p.a1 * de22 + p.a2 * (de33 + de11);
    const double t33 = s33 + p.a1 * de33 + p.a2 * (de11 + de22);
    const double t12 = s12 + p.two_g * de12;

    // in-plane principal stresses, p1 the more compressive
    const double c = (t11 + t22) / 2.0;
    const double r = 0.5 * std::sqrt((t11 - t22) * (t11 - t22) + 4.0 * t12 * t12);
    const double p1 = c - r;
    const double p3 = c + r;

    // ordering; icase says where the out-of-plane stress stands
    // (1 intermediate, 2 smallest, 3 largest)
    double smin, smid, smax;
    int icase = 1;
    bool tensile = false;
    if (ndim_stress == 2) {
        smin = p1;
        smid = t33;
        smax = p3;
        tensile = p1 >= T;
    } else {
        if (t33 > p3) {
            smax = t33;
            smid = p3;
            smin = p1;
            icase = 3;
        } else if (p1 > t33) {
            smax = p3;
            smid = p1;
            smin = t33;
            icase = 2;
        } else {
            smax = p3;
            smid = t33;
            smin = p1;
        }
        if (smin >= T) {
            tensile = true;
        } else if (smid >= T) {
            smid = T;
            smax = T;
        }
    }

    if (!tensile) {
        if (smax >= T) smax = T;
        const double f = smin - p.nphi * smax + p.coh_term;
        if (f >= 0.0) {
            // no shear yielding: the elastic trial stands (the caps entered f only)
            s11 = t11;
            s22 = t22;
            s33 = t33;
            s12 = t12;
            return;
        }
        const double npsi = p.npsi;
        const double lam = f / p.denom;
        const double smin_n = smin - lam * (p.a1 - p.a2 * npsi);
        double smax_n = smax - lam * (p.a2 - p.a1 * npsi);
        dep = 0.5 * std::abs(lam * (1.0 + npsi));
        if (smin_n >= T) {
            tensile = true;
        } else {
            double smid_n = smid - lam * p.a2 * (1.0 - npsi);
            if (ndim_stress == 3 && smid_n >= T) {
                smid_n = T;
                smax_n = T;
            } else if (smax_n >= T) {
                smax_n = T;
            }
            // back to x-z axes with the trial's principal directions
            const double D = p1 - p3;
            double cos2t = 1.0;
            double sin2t = 0.0;
            if (D != 0.0) {
                cos2t = (t11 - t22) / D;
                sin2t = 2.0 * t12 / D;
            }
            double a, b;
            if (icase == 1) {
                a = smin_n;
                b = smax_n;
                s33 = smid_n;
            } else if (icase == 2) {
                a = smid_n;
                b = smax_n;
                s33 = smin_n;
            } else {
                a = smin_n;
                b = smid_n;
                s33 = smax_n;
            }
            s11 = (a + b + cos2t * (a - b)) / 2.0;
            s22 = (a + b - cos2t * (a - b)) / 2.0;
            s12 = sin2t * (a - b) / 2.0;
            return;
        }
    }
    // tensile failure: isotropic tension at the limit
    s11 = T;
    s22 = T;
    s33 = T;
    s12 = 0.0;
}

// The laws of a vector of triangles (see Lanes): each lane takes its own triangle through the
// operations of the one-triangle law.

// elastic of a vector of triangles.
[[gnu::always_inline]] inline void elastic(double K, double G, Lanes& s11, Lanes& s22, Lanes& s33, Lanes& s12,
                                           const Lanes& de11, const Lanes& de22, const Lanes& de12) {
    const double a1 = K + c43 * G;
    const double a2 = K - c23 * G;
    s11 += a1 * de11 + a2 * de22;
    s22 += a2 * de11 + a1 * de22;
    s12 += 2.0 * G * de12;
    s33 += a2 * (de11 + de22);
}

// maxwell_update of a vector of triangles; tr receives each triangle's strain trace, from which the
// caller takes the largest |trace| in triangle order.
[[gnu::always_inline]] inline void maxwell_update(const MaxwellConsts& m, int ndim_stress, Lanes& s11, Lanes& s22,
                                                  Lanes& s33, Lanes& s12, const Lanes& de11, const Lanes& de22,
                                                  const Lanes& de33, const Lanes& de12, const Lanes& dv, Lanes& tr) {
    Lanes e11, e22, e33, sm, d11, d22, d33;
    if (ndim_stress == 2) {
        tr = de11 + de22;
        const Lanes em = tr / 2.0;
        e11 = de11 - em;
        e22 = de22 - em;
        e33 = splat(0.0);
        sm = (s11 + s22) / 2.0;
        d11 = s11 - sm;
        d22 = s22 - sm;
        d33 = splat(0.0);
    } else {
        tr = de11 + de22 + de33;
        const Lanes em = tr * c13;
        e11 = de11 - em;
        e22 = de22 - em;
        e33 = de33 - em;
        sm = (s11 + s22 + s33) * c13;
        d11 = s11 - sm;
        d22 = s22 - sm;
        d33 = s33 - sm;
    }
    d11 = (m.one_m_a * d11 + m.two_gp * e11) * m.rinv;
    d22 = (m.one_m_a * d22 + m.two_gp * e22) * m.rinv;
    d33 = (m.one_m_a * d33 + m.two_gp * e33) * m.rinv;
    s12 = (m.one_m_a * s12 + m.two_gp * de12) * m.rinv;

    const Lanes sm_new = sm + m.K * dv;
    s11 = d11 + sm_new;
    s22 = d22 + sm_new;
    s33 = d33 + sm_new;
}

// plastic_update of a vector of triangles: every lane takes the path its triangle's numbers take
// in the one-triangle law.
[[gnu::always_inline]] inline void plastic_update(const PlasticConsts& p, int ndim_stress, Lanes& dep, Lanes& s11,
                                                  Lanes& s22, Lanes& s33, Lanes& s12, const Lanes& de11,
                                                  const Lanes& de22, const Lanes& de33, const Lanes& de12) {
    const double T = p.T;
    const Lanes t11 = s11 + p.a1 * de11 + p.a2 * (de22 + de33);
    const Lanes t22 = s22 + p.a1 * de22 + p.a2 * (de33 + de11);
    const Lanes t33 = s33 + p.a1 * de33 + p.a2 * (de11 + de22);
    const Lanes t12 = s12 + p.two_g * de12;

    const Lanes c = (t11 + t22) / 2.0;
    const Lanes r = 0.5 * lane_sqrt((t11 - t22) * (t11 - t22) + 4.0 * t12 * t12);
    const Lanes p1 = c - r;
    const Lanes p3 = c + r;

    Lanes smin, smid, smax;
    LaneMask case2{}, case3{};  // icase 2 and 3; neither: 1
    LaneMask tensile;
    if (ndim_stress == 2) {
        smin = p1;
        smid = t33;
        smax = p3;
        tensile = p1 >= T;
    } else {
        case3 = t33 > p3;
        case2 = ~case3 & (p1 > t33);
        smax = pick(case3, t33, p3);
        smid = pick(case3, p3, pick(case2, p1, t33));
        smin = pick(case2, t33, p1);
        tensile = smin >= T;
        const LaneMask cap_mid = ~tensile & (smid >= T);
        smid = pick(cap_mid, splat(T), smid);
        smax = pick(cap_mid, splat(T), smax);
    }

    // the shear test of the lanes not already in tension
    smax = pick(smax >= T, splat(T), smax);
    const Lanes f = smin - p.nphi * smax + p.coh_term;
    const LaneMask trial = ~tensile & (f >= 0.0);
    if (lane_all(trial)) {
        // no lane yields (the common case, taken without the return's divisions)
        s11 = t11;
        s22 = t22;
        s33 = t33;
        s12 = t12;
        dep = splat(0.0);
        return;
    }
    const LaneMask yields = ~tensile & ~trial;
    const double npsi = p.npsi;
    const Lanes lam = f / p.denom;
    const Lanes smin_n = smin - lam * (p.a1 - p.a2 * npsi);
    Lanes smax_n = smax - lam * (p.a2 - p.a1 * npsi);
    const Lanes dep_y = 0.5 * lane_abs(lam * (1.0 + npsi));
    const LaneMask tensile_after = yields & (smin_n >= T);
    Lanes smid_n = smid - lam * p.a2 * (1.0 - npsi);
    if (ndim_stress == 3) {
        const LaneMask cap_mid = smid_n >= T;
        smax_n = pick(cap_mid, splat(T), pick(smax_n >= T, splat(T), smax_n));
        smid_n = pick(cap_mid, splat(T), smid_n);
    } else {
        smax_n = pick(smax_n >= T, splat(T), smax_n);
    }
    const Lanes D = p1 - p3;
    const LaneMask turned = D != 0.0;
    const Lanes cos2t = pick(turned, (t11 - t22) / D, splat(1.0));
    const Lanes sin2t = pick(turned, 2.0 * t12 / D, splat(0.0));
    const Lanes a = pick(case2, smid_n, smin_n);
    const Lanes b = pick(case3, smid_n, smax_n);
    const Lanes y33 = pick(case2, smin_n, pick(case3, smax_n, smid_n));
    const Lanes y11 = (a + b + cos2t * (a - b)) / 2.0;
    const Lanes y22 = (a + b - cos2t * (a - b)) / 2.0;
    const Lanes y12 = sin2t * (a - b) / 2.0;

    // the tensile lanes, before or after the return: isotropic tension at the limit
    const LaneMask at_limit = tensile | tensile_after;
    const Lanes tl = splat(T);
    s11 = pick(at_limit, tl, pick(trial, t11, y11));
    s22 = pick(at_limit, tl, pick(trial, t22, y22));
    s33 = pick(at_limit, tl, pick(trial, t33, y33));
    s12 = pick(at_limit, splat(0.0), pick(trial, t12, y12));
    dep = pick(yields, dep_y, splat(0.0));
}

// Elasto-plastic update of one triangle: coh (Pa), phi, psi (degrees), hardn from pre_plast.
inline void plastic(double K, double G, double coh, double phi, double psi, double& dep, double hardn, double& s11,
                    double& s22, double& s33, double& s12, double de11, double de22, double de33, double de12,
                    double tens_max, int ndim_stress) {
    const PlasticConsts p = plastic_consts(K, G, coh, phi, psi, hardn, tens_max);
    plastic_update(p, ndim_stress, dep, s11, s22, s33, s12, de11, de22, de33, de12);
}

// Working strength of element (i column, j row) from the softening table at its plastic
// strain, optionally perturbed from the seed (advanced in place); hardn is the slope of
// cohesion against plastic strain. A plastic strain outside the table ends the run (stop 25).
void pre_plast(int i, int j, double& coh, double& phi, double& psi, int& seed, double& hardn);

// pre_plast for an element whose phase ph and plastic strain ap the caller already holds.
void pre_plast(int ph, double ap, int i, int j, double& coh, double& phi, double& psi, int& seed, double& hardn);

// pre_plast that returns false, drawing nothing, for a plastic strain outside the table.
bool soften(int ph, double ap, double& coh, double& phi, double& psi, int& seed, double& hardn);

// Ends the run with the softening-table message (stop 25) for element (i, j) of phase ph.
[[noreturn]] void softening_stop(int ph, double ap, int i, int j);

// Numbers a softened element of phase ph draws from the perturbation's generator (0, 1 or 2).
int strength_draws(int ph);

// The seed after n draws from seed: the generator's jump ahead, as n steps would leave it.
int seed_after(int seed, long long n);

}  // namespace tolvena
