// Triangle strain rates from the node velocities, their time-averaged invariants, shear heating, and the element
// invariants of strain and stress; or, when the grid motion of the last step formed the rates ahead, only their
// averaging. reads: vel, cord, area, tri_stress, strain, dt, navg_sr, ifresh, mix_srate, nloop, rates_ahead
// writes: tri_srate, e2sr, shrheat
#include "mechanics/srate.hpp"

#include <cmath>

#include "driver/state.hpp"
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tolvena {

namespace {

// The averaging window, kept from call to call (not saved with a restart).
constexpr int window_reset = -1;  // the window is emptied at the next call
int nsrate = window_reset;        // steps accumulated in the current window
double dtavg = 0.0;               // sum of dt over the window, s
ElemArr<double> se2sr;            // sum of dt times the strain-rate invariant
ElemArr<double> sshrheat;         // sum of dt times the shear heating

// Two triangles (or elements) side by side, one in each lane; every lane does the operations of
// one in the one-at-a-time order, so each gives that one's rates bit for bit.
using Pair = double __attribute__((vector_size(16)));

// The corners of an element: 1 = (j,i), 2 = (j+1,i), 3 = (j,i+1), 4 = (j+1,i+1), with their
// coordinates x, z and velocities u, w.
struct ElemCorners {
    double x1, z1, x2, z2, x3, z3, x4, z4;
    double u1, w1, u2, w2, u3, w3, u4, w4;
};

// The rates of the element with corners c and inverse doubled triangle areas A, taking two
// triangles at a time; with mixed, both triangles of a pair take the pair's mean volumetric rate.
[[gnu::always_inline]] inline void elem_rates(const ElemCorners& c, const double (&A)[4], bool mixed, ElemRates& r) {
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

// Mean over the four triangles of component c of a per-triangle tensor.
template <typename A>
inline double tri_mean(const A& t, int c, int j, int i) {
    return (t(c, 1, j, i) + t(c, 2, j, i) + t(c, 3, j, i) + t(c, 4, j, i)) * 0.25;
}

// Rates of the four triangles of element (j, i), the element means, invariant and shear
// heating, taking two triangles at a time.
inline void srate_one(int j, int i, double dt, bool mixed) {
    const auto& vel = all_arrays.vel;
    const auto& cord = geom_arrays.cord;
    const auto& area = geom_arrays.area;
    const auto& tri_stress = all_arrays.tri_stress;
    auto& tri_srate = all_arrays.tri_srate;

    const ElemCorners c{cord(j, i, 1),     cord(j, i, 2),     cord(j + 1, i, 1),     cord(j + 1, i, 2),
                        cord(j, i + 1, 1), cord(j, i + 1, 2), cord(j + 1, i + 1, 1), cord(j + 1, i + 1, 2),
                        vel(j, i, 1),      vel(j, i, 2),      vel(j + 1, i, 1),      vel(j + 1, i, 2),
                        vel(j, i + 1, 1),  vel(j, i + 1, 2),  vel(j + 1, i + 1, 1),  vel(j + 1, i + 1, 2)};
    const double A[4] = {area(1, j, i), area(2, j, i), area(3, j, i), area(4, j, i)};
    ElemRates r;
    elem_rates(c, A, mixed, r);
    for (int k = 0; k < 4; ++k) {
        tri_srate(1, k + 1, j, i) = r.exx[k];
        tri_srate(2, k + 1, j, i) = r.ezz[k];
        tri_srate(3, k + 1, j, i) = r.exz[k];
    }
    se2sr(j, i) += dt * r.rate;
    if (r.rate != 0.0) {
        const HeatFactors h = heat_factors(r, tri_mean(tri_stress, 1, j, i), tri_mean(tri_stress, 2, j, i),
                                           tri_mean(tri_stress, 3, j, i));
        sshrheat(j, i) += dt * h.ratio * h.form;
    }
}

// Two elements of a column side by side. The sweep is bound by memory, and with two lanes the
// rates go to and from the state with the fewest shuffles, also where wider vectors exist.
using PairMask = decltype(Pair{} < Pair{});
constexpr int pair_lanes = 2;

// std::sqrt of both lanes.
[[gnu::always_inline]] inline Pair pair_sqrt(Pair x) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(x);
#else
    return Pair{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

// srate_one of the elements j and j+1 of column i, one element in each lane: every lane does
// the operations of srate_one on its own element's numbers, in the same order.
inline void srate_lanes(int j, int i, double dt, bool mixed) {
    const auto& vel = all_arrays.vel;
    const auto& cord = geom_arrays.cord;
    const auto& area = geom_arrays.area;
    const auto& tri_stress = all_arrays.tri_stress;
    auto& tri_srate = all_arrays.tri_srate;
    using V = Pair;
    constexpr int lane_count = pair_lanes;

    // nodes along a column are contiguous
    const auto nodes = [](const double* p) __attribute__((always_inline)) {
        V v;
        for (int l = 0; l < lane_count; ++l) v[l] = p[l];
        return v;
    };
    // component k of an element field of n components per element
    const auto elems = [](const double* p, int n, int k) __attribute__((always_inline)) {
        V v;
        for (int l = 0; l < lane_count; ++l) v[l] = p[n * l + k];
        return v;
    };
    // corners 1 = (j,i), 2 = (j+1,i), 3 = (j,i+1), 4 = (j+1,i+1)
    const V x1 = nodes(&cord(j, i, 1)), z1 = nodes(&cord(j, i, 2));
    const V x2 = nodes(&cord(j + 1, i, 1)), z2 = nodes(&cord(j + 1, i, 2));
    const V x3 = nodes(&cord(j, i + 1, 1)), z3 = nodes(&cord(j, i + 1, 2));
    const V x4 = nodes(&cord(j + 1, i + 1, 1)), z4 = nodes(&cord(j + 1, i + 1, 2));
    const V u1 = nodes(&vel(j, i, 1)), w1 = nodes(&vel(j, i, 2));
    const V u2 = nodes(&vel(j + 1, i, 1)), w2 = nodes(&vel(j + 1, i, 2));
    const V u3 = nodes(&vel(j, i + 1, 1)), w3 = nodes(&vel(j, i + 1, 2));
    const V u4 = nodes(&vel(j + 1, i + 1, 1)), w4 = nodes(&vel(j + 1, i + 1, 2));
    const double* ar = &area(1, j, i);

    // triangles 1 (1,2,3), 2 (2,4,3), 3 (1,2,4), 4 (1,4,3)
    V exx[4], ezz[4], exz[4];
    tri_rate<V>(elems(ar, 4, 0), x1, z1, u1, w1, x2, z2, u2, w2, x3, z3, u3, w3, exx[0], ezz[0], exz[0]);
    tri_rate<V>(elems(ar, 4, 1), x2, z2, u2, w2, x4, z4, u4, w4, x3, z3, u3, w3, exx[1], ezz[1], exz[1]);
    tri_rate<V>(elems(ar, 4, 2), x1, z1, u1, w1, x2, z2, u2, w2, x4, z4, u4, w4, exx[2], ezz[2], exz[2]);
    tri_rate<V>(elems(ar, 4, 3), x1, z1, u1, w1, x4, z4, u4, w4, x3, z3, u3, w3, exx[3], ezz[3], exz[3]);

    if (mixed) {
        mix_pair(exx[0], ezz[0], exx[1], ezz[1]);
        mix_pair(exx[2], ezz[2], exx[3], ezz[3]);
    }
    double* out = &tri_srate(1, 1, j, i);
    for (int l = 0; l < lane_count; ++l) {
        for (int k = 0; k < 4; ++k) {
            out[12 * l + 3 * k + 0] = exx[k][l];
            out[12 * l + 3 * k + 1] = ezz[k][l];
            out[12 * l + 3 * k + 2] = exz[k][l];
        }
    }

    const V mxx = (exx[0] + exx[1] + exx[2] + exx[3]) * 0.25;
    const V mzz = (ezz[0] + ezz[1] + ezz[2] + ezz[3]) * 0.25;
    const V mxz = (exz[0] + exz[1] + exz[2] + exz[3]) * 0.25;
    const V rate = 0.5 * pair_sqrt((mxx - mzz) * (mxx - mzz) + 4.0 * mxz * mxz);
    double* se = &se2sr(j, i);
    const V se_new = nodes(se) + dt * rate;
    for (int l = 0; l < lane_count; ++l) se[l] = se_new[l];

    // the shear heating of the lanes with a non-zero rate
    const PairMask moving = rate != 0.0;
    if (moving[0] != 0 || moving[1] != 0) {
        const double* ts = &tri_stress(1, 1, j, i);
        const auto mean = [&](int c) __attribute__((always_inline)) {
            return (elems(ts, 16, c) + elems(ts, 16, 4 + c) + elems(ts, 16, 8 + c) + elems(ts, 16, 12 + c)) * 0.25;
        };
        const V sxx = mean(0), szz = mean(1), sxz = mean(2);
        const V tau = 0.5 * pair_sqrt((sxx - szz) * (sxx - szz) + 4.0 * sxz * sxz);
        const V em = 0.5 * (mxx + mzz);
        double* sh = &sshrheat(j, i);
        const V sh_old = nodes(sh);
        const V sh_new =
            sh_old + dt * (tau / rate) * (2.0 * mxz * mxz + (mxx - em) * (mxx - em) + (mzz - em) * (mzz - em));
        const V sh_out = moving ? sh_new : sh_old;
        for (int l = 0; l < lane_count; ++l) sh[l] = sh_out[l];
    }
}

}  // namespace

void ko_srate() {
    auto& e2sr = rheol_arrays.e2sr;
    auto& shrheat = temp_arrays.shrheat;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    const double dt = process.dt;
    const bool mixed = kolm_ctrl.mix_srate == 1;

    // 1. window reset
    if (process.ifresh == 1) nsrate = window_reset;
    const int entry = nsrate;
    if (nsrate == window_reset) {
        se2sr.fill(0.0);
        sshrheat.fill(0.0);
        dtavg = 0.0;
    }

    // 2. rates of the four triangles, element means, invariant and shear heating; every
    // element column on its own, so the threads share the columns. The grid motion of the
    // last step has formed the rates already, unless something moved the grid since.
    if (rates_ahead.step == process.nloop && process.ifresh != 1) {
        const auto& rate = rates_ahead.rate;
        const auto& heat_ratio = rates_ahead.heat_ratio;
        const auto& heat_form = rates_ahead.heat_form;
#pragma omp parallel for schedule(static)
        for (int i = 1; i <= nx - 1; ++i) {
            for (int j = 1; j <= nz - 1; ++j) {
                se2sr(j, i) += dt * rate(j, i);
                if (rate(j, i) != 0.0) sshrheat(j, i) += dt * heat_ratio(j, i) * heat_form(j, i);
            }
        }
    } else {
#pragma omp parallel for schedule(static)
        for (int i = 1; i <= nx - 1; ++i) {
            int j = 1;
            for (; j + pair_lanes <= nz; j += pair_lanes) srate_lanes(j, i, dt, mixed);
            for (; j <= nz - 1; ++j) srate_one(j, i, dt, mixed);
        }
    }
    rates_ahead.step = -1;

    // 3.
    dtavg += dt;

    // 4. window close, or the one-step values right after a reset
    if (entry == process.navg_sr || entry == window_reset) {
        const bool close = entry == process.navg_sr;
#pragma omp parallel for schedule(static)
        for (int i = 1; i <= nx - 1; ++i) {
            for (int j = 1; j <= nz - 1; ++j) {
                e2sr(j, i) = se2sr(j, i) / dtavg;
                shrheat(j, i) = sshrheat(j, i) / dtavg;
                if (close) {
                    se2sr(j, i) = 0.0;
                    sshrheat(j, i) = 0.0;
                }
            }
        }
        if (close) {
            dtavg = 0.0;
            nsrate = 0;
        }
    }

    // 5.
    ++nsrate;
}

double straini(int i, int j) {
    const auto& strain = all_arrays.strain;
    return 0.5 * (strain(1, j, i) + strain(2, j, i));
}

double strainii(int i, int j) {
    const auto& strain = all_arrays.strain;
    return second_inv(strain(1, j, i), strain(2, j, i), strain(3, j, i));
}

double stressi(int i, int j) {
    const auto& s = all_arrays.tri_stress;
    return (tri_mean(s, 1, j, i) + tri_mean(s, 2, j, i) + tri_mean(s, 4, j, i)) / 3.0;
}

double stressii(int i, int j) {
    const auto& s = all_arrays.tri_stress;
    return second_inv(tri_mean(s, 1, j, i), tri_mean(s, 2, j, i), tri_mean(s, 3, j, i));
}

double srateii(int i, int j) {
    const auto& e = all_arrays.tri_srate;
    return second_inv(tri_mean(e, 1, j, i), tri_mean(e, 2, j, i), tri_mean(e, 3, j, i));
}

}  // namespace tolvena
