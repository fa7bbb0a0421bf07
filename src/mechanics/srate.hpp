// Triangle strain rates from the node velocities, their time-averaged invariants, shear heating, and the element
// invariants of strain and stress.
#pragma once

#include <cmath>

#include "driver/state.hpp"
#include "mechanics/tri_rate.hpp"

namespace tolvena {

void ko_srate();
double straini(int i, int j);
double strainii(int i, int j);
double stressi(int i, int j);
double stressii(int i, int j);
double srateii(int i, int j);

// The corners of an element: 1 = (j,i), 2 = (j+1,i), 3 = (j,i+1), 4 = (j+1,i+1), with their
// coordinates x, z and velocities u, w.
struct ElemCorners {
    double x1, z1, x2, z2, x3, z3, x4, z4;
    double u1, w1, u2, w2, u3, w3, u4, w4;
};

// What the strain rates of an element give: the rates of its triangles 1 (1,2,3), 2 (2,4,3),
// 3 (1,2,4), 4 (1,4,3), their means and the invariant of the mean.
struct ElemRates {
    double exx[4], ezz[4], exz[4];
    double mxx, mzz, mxz;
    double rate;
};

// Second invariant of a 2D symmetric tensor given by its xx, zz and xz components.
inline double second_inv(double xx, double zz, double xz) {
    return 0.5 * std::sqrt((xx - zz) * (xx - zz) + 4.0 * xz * xz);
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

// The rates of the element with corners c and inverse doubled triangle areas A, taking two
// triangles at a time; with mixed, both triangles of a pair take the pair's mean volumetric rate.
[[gnu::always_inline]] inline void elem_rates(const ElemCorners& c, const double (&A)[4], bool mixed, ElemRates& r) {
    using Pair = double __attribute__((vector_size(16)));
    // triangles 1 and 2 in one pair, 3 and 4 in the other
    Pair xx12, zz12, xz12, xx34, zz34, xz34;
    tri_rate<Pair>(Pair{A[0], A[1]}, Pair{c.x1, c.x2}, Pair{c.z1, c.z2}, Pair{c.u1, c.u2}, Pair{c.w1, c.w2},
                   Pair{c.x2, c.x4}, Pair{c.z2, c.z4}, Pair{c.u2, c.u4}, Pair{c.w2, c.w4}, Pair{c.x3, c.x3},
                   Pair{c.z3, c.z3}, Pair{c.u3, c.u3}, Pair{c.w3, c.w3}, xx12, zz12, xz12);
    tri_rate<Pair>(Pair{A[2], A[3]}, Pair{c.x1, c.x1}, Pair{c.z1, c.z1}, Pair{c.u1, c.u1}, Pair{c.w1, c.w1},
                   Pair{c.x2, c.x4}, Pair{c.z2, c.z4}, Pair{c.u2, c.u4}, Pair{c.w2, c.w4}, Pair{c.x4, c.x3},
                   Pair{c.z4, c.z3}, Pair{c.u4, c.u3}, Pair{c.w4, c.w3}, xx34, zz34, xz34);
    r.exx[0] = xx12[0], r.exx[1] = xx12[1], r.exx[2] = xx34[0], r.exx[3] = xx34[1];
    r.ezz[0] = zz12[0], r.ezz[1] = zz12[1], r.ezz[2] = zz34[0], r.ezz[3] = zz34[1];
    r.exz[0] = xz12[0], r.exz[1] = xz12[1], r.exz[2] = xz34[0], r.exz[3] = xz34[1];
    finish_rates(r, mixed);
}

// The two factors of an element's shear heating beside dt, for a non-zero rate: the effective
// viscosity tau / rate of the mean stress (sxx, szz, sxz), and the deviatoric rate's square form.
struct HeatFactors {
    double ratio, form;
};
[[gnu::always_inline]] inline HeatFactors heat_factors(const ElemRates& r, double sxx, double szz, double sxz) {
    const double tau = second_inv(sxx, szz, sxz);
    const double em = 0.5 * (r.mxx + r.mzz);
    return {tau / r.rate, 2.0 * r.mxz * r.mxz + (r.mxx - em) * (r.mxx - em) + (r.mzz - em) * (r.mzz - em)};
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

// Keeps element (j, i)'s invariant r.rate for the next step, with its shear-heating factors
// from its mean stress (the mean over its triangles of xx, zz and xz, each summed in triangle
// order); the means of r must be set.
[[gnu::always_inline]] inline void keep_rates_ahead(int j, int i, const ElemRates& r, const double (&smean)[3]) {
    rates_ahead.rate(j, i) = r.rate;
    if (r.rate != 0.0) {
        const HeatFactors h = heat_factors(r, smean[0], smean[1], smean[2]);
        rates_ahead.heat_ratio(j, i) = h.ratio;
        rates_ahead.heat_form(j, i) = h.form;
    }
}

// Keeps element (j, i)'s triangle rates r in tri_srate and the rest as keep_rates_ahead.
[[gnu::always_inline]] inline void store_rates_ahead(int j, int i, const ElemRates& r, const double (&smean)[3]) {
    auto& tri_srate = all_arrays.tri_srate;
    double* out = &tri_srate(1, 1, j, i);
    for (int k = 0; k < 4; ++k) {
        out[3 * k + 0] = r.exx[k];
        out[3 * k + 1] = r.ezz[k];
        out[3 * k + 2] = r.exz[k];
    }
    keep_rates_ahead(j, i, r, smean);
}

}  // namespace tolvena
