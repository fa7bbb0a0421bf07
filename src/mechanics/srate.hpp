// Triangle strain rates from the node velocities, their time-averaged invariants, shear heating, and the element
// invariants of strain and stress.
#pragma once

#include "driver/state.hpp"
#include "mechanics/lanes.hpp"
#include "mechanics/tri_rate.hpp"

namespace tolvena {

void ko_srate();
double straini(int i, int j);
double strainii(int i, int j);
double stressi(int i, int j);
double stressii(int i, int j);
double srateii(int i, int j);

// What the strain rates of an element give: the rates of its triangles 1 (1,2,3), 2 (2,4,3),
// 3 (1,2,4), 4 (1,4,3), their means and the invariant of the mean.
struct ElemRates {
    double exx[4], ezz[4], exz[4];
    double mxx, mzz, mxz;
    double rate;
};

// Second invariant of a 2D symmetric tensor given by its xx, zz and xz components. T is double,
// or Lanes of one tensor each.
template <typename T>
[[gnu::always_inline]] inline T second_inv(T xx, T zz, T xz) {
    return 0.5 * lane_sqrt((xx - zz) * (xx - zz) + 4.0 * xz * xz);
}

// The square form of the deviator of a mean strain rate (mxx, mzz, mxz), the rate's part of the
// shear heating. T as for second_inv.
template <typename T>
[[gnu::always_inline]] inline T deviator_form(T mxx, T mzz, T mxz) {
    const T em = 0.5 * (mxx + mzz);
    return 2.0 * mxz * mxz + (mxx - em) * (mxx - em) + (mzz - em) * (mzz - em);
}

// The mixing of the triangle rates of r, when asked for, then their means and the invariant of
// the mean.
[[gnu::always_inline]] inline void finish_rates(ElemRates& r, bool mixed) {
    if (mixed) {
        mix_pair(r.exx[0], r.ezz[0], r.exx[1], r.ezz[1]);
        mix_pair(r.exx[2], r.ezz[2], r.exx[3], r.ezz[3]);
    }
    r.mxx = (r.exx[0] + r.exx[1] + r.exx[2] + r.exx[3]) * 0.25;
    r.mzz = (r.ezz[0] + r.ezz[1] + r.ezz[2] + r.ezz[3]) * 0.25;
    r.mxz = (r.exz[0] + r.exz[1] + r.exz[2] + r.exz[3]) * 0.25;
    r.rate = second_inv(r.mxx, r.mzz, r.mxz);
}

// The two factors of an element's shear heating beside dt, for a non-zero rate: the effective
// viscosity tau / rate of the mean stress (sxx, szz, sxz), and the deviatoric rate's square form.
struct HeatFactors {
    double ratio, form;
};
[[gnu::always_inline]] inline HeatFactors heat_factors(const ElemRates& r, double sxx, double szz, double sxz) {
    return {second_inv(sxx, szz, sxz) / r.rate, deviator_form(r.mxx, r.mzz, r.mxz)};
}

// The next step's strain rates, formed by the grid motion while the moved grid, the velocities
// and the co-rotated stresses they come from are at hand: tri_srate and, per element, the
// invariant and the shear-heating factors. They stand for step `step` only, and only if nothing
// moves the grid, the velocities or the stresses before it: a fresh step (a new start, a
// continuation or a remeshing) forms its rates anew.
struct RatesAhead {
    int step = -1;
    ElemArr<double> rate;
    ElemArr<double> heat_ratio;
    ElemArr<double> heat_form;
};
inline RatesAhead rates_ahead;

// Keeps element (j, i)'s triangle rates r in tri_srate and its invariant r.rate for the next
// step, with its shear-heating factors from its mean stress (the mean over its triangles of xx,
// zz and xz, each summed in triangle order); the means of r must be set.
[[gnu::always_inline]] inline void store_rates_ahead(int j, int i, const ElemRates& r, const double (&smean)[3]) {
    auto& tri_srate = all_arrays.tri_srate;
    double* out = &tri_srate(1, 1, j, i);
    for (int k = 0; k < 4; ++k) {
        out[3 * k + 0] = r.exx[k];
        out[3 * k + 1] = r.ezz[k];
        out[3 * k + 2] = r.exz[k];
    }
    rates_ahead.rate(j, i) = r.rate;
    if (r.rate != 0.0) {
        const HeatFactors h = heat_factors(r, smean[0], smean[1], smean[2]);
        rates_ahead.heat_ratio(j, i) = h.ratio;
        rates_ahead.heat_form(j, i) = h.form;
    }
}

}  // namespace tolvena
