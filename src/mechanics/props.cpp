// Effective material properties of one element: melt fraction, density, heat capacity, conductivity, viscosity.
// Each property comes from the element's single phase; the density also records the melt
// fraction, which the viscosity reads later.
// reads: temp, tri_stress, cord, phasez, e2sr, rheol tables, vmin, vmax, Tsol, Tliq, xlatheat, Tcinj, vbc, box_width,
// hydro_on writes: melt_frac (eff_dens only)
#include "mechanics/props.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "driver/state.hpp"
#include "setup/phase.hpp"
#include "thermal/hydro.hpp"

namespace tolvena {

namespace {

constexpr double melt_dens_drop = sp(0.1f);  // density lost by fully molten rock, fraction
constexpr double gas_r = sp(8.31448f);       // gas constant, J/(mol K)
constexpr double celsius_to_kelvin = 273.0;
constexpr double mpa_to_pa = 1.0e6;      // creep pre-factors are MPa-based
constexpr double melt_vmin = sp(0.05f);  // melt fraction that pins the viscosity to vmin

int phase_of(int i, int j) {
    return iphase(geom_arrays.phasez(j, i));
}

// Mean temperature of the element's four corner nodes, deg C.
double elem_temp(int i, int j) {
    const auto& temp = temp_arrays.temp;
    return 0.25 * (temp(j, i) + temp(j + 1, i) + temp(j, i + 1) + temp(j + 1, i + 1));
}

// Element pressure, positive in compression: minus the mean over the triangles of the mean
// of the three normal stresses.
double elem_pres(int i, int j) {
    const auto& s = all_arrays.tri_stress;
    double sum = 0.0;
    for (int k = 1; k <= 4; ++k) sum += (s(1, k, j, i) + s(2, k, j, i) + s(4, k, j, i)) / 3.0;
    return -0.25 * sum;
}

// Depth of the element centre below the surface nodes of its column, m.
double elem_depth(int i, int j) {
    const auto& cord = geom_arrays.cord;
    const double ztop = 0.5 * (cord(1, i, 2) + cord(1, i + 1, 2));
    const double zc = 0.25 * (cord(j, i, 2) + cord(j + 1, i, 2) + cord(j, i + 1, 2) + cord(j + 1, i + 1, 2));
    return ztop - zc;
}

}  // namespace

double eff_melt(int i, int j) {
    const int ph = phase_of(i, j);
    const double t = elem_temp(i, j);
    const double ts = rheol.melt_ts(ph);
    const double tk = rheol.melt_tk(ph);
    const double tl = rheol.melt_tl(ph);
    const double fk = rheol.melt_fk(ph);
    if (t < ts) return 0.0;
    double f;
    if (t < tk) {
        f = fk * (t - ts) / (tk - ts);
    } else {
        if (t >= tl) return 1.0;
        f = fk + (1.0 - fk) * (t - tk) / (tl - tk);
    }
    return std::clamp(f, 0.0, 1.0);
}

double eff_dens(int i, int j) {
    auto& melt_frac = all_arrays.melt_frac;
    const int ph = phase_of(i, j);
    const double rho =
        rheol.rho0(ph) * (1.0 - rheol.alpha_t(ph) * elem_temp(i, j) + rheol.beta_p(ph) * elem_pres(i, j));
    melt_frac(j, i) = eff_melt(i, j);
    return (1.0 - melt_dens_drop * melt_frac(j, i)) * rho;
}

double eff_cp(int i, int j) {
    // latent heat of the injected magma, spread over its melting interval, only in the
    // shallow part of the column
    const double c = rheol.heat_cap(1);
    const double t = elem_temp(i, j);
    if (t >= mesh.Tsol && t <= mesh.Tliq && elem_depth(i, j) <= mesh.Tcinj)
        return c + mesh.xlatheat / (mesh.Tliq - mesh.Tsol);
    return c;
}

double eff_conduct(int i, int j) {
    if (hooks.hydro_on == 1) return hydrocond(i, j);
    return rheol.conductivity(phase_of(i, j));
}

double CreepPrefactor::of(double a, double n) {
    const std::uint64_t ab = std::bit_cast<std::uint64_t>(a);
    const std::uint64_t nb = std::bit_cast<std::uint64_t>(n);
    if (!valid || ab != a_bits || nb != n_bits) {
        value = std::pow(0.75 * a, -1.0 / n);
        a_bits = ab;
        n_bits = nb;
        valid = true;
    }
    return value;
}

double eff_visc(int i, int j) {
    CreepPrefactor fresh;
    return eff_visc(i, j, fresh);
}

double eff_visc(int i, int j, CreepPrefactor& prefactor) {
    const int ph = phase_of(i, j);
    double srate = rheol_arrays.e2sr(j, i);
    if (srate == 0.0) srate = kolm_ctrl.vbc / mesh.box_width;  // background rate of the boundary speed

    const double n = rheol.creep_n(ph);
    const double a = rheol.creep_a(ph);
    const double e = rheol.creep_e(ph);
    const double t = elem_temp(i, j);
    double visc = 0.25 * std::pow(srate, 1.0 / n - 1.0) * prefactor.of(a, n) *
                  std::exp(e / (n * gas_r * (t + celsius_to_kelvin))) * mpa_to_pa;

    // melt weakening: log-linear towards vmin, reached at a melt fraction of 0.05
    const double m = all_arrays.melt_frac(j, i);
    const double vmin = mesh.vmin;
    if (m >= melt_vmin) {
        visc = vmin;
    } else if (m > 0.0) {
        visc = std::pow(10.0, (m / melt_vmin) * std::log10(vmin / visc) + std::log10(visc));
    }
    return std::min(mesh.vmax, std::max(vmin, visc));
}

}  // namespace tolvena
