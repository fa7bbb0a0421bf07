// Grid motion over one mechanical step: the nodes move with their velocities, the surface
// processes reshape the top and bottom rows, the tracked basement is kept under the
// topography, the triangle geometry and the stored tensors follow the moved grid, and the next
// step's strain rates are formed from the moved grid while it is at hand.
// reads: vel, dt, move_grid_on, sed_switch, diff_top, diff_bot, surf_on, nsurf, mix_srate, nloop
// writes: cord, topo0, area, dvol, tri_stress, strain, surf_z, tri_srate, rates_ahead
// writes: surf_x
#include "surface/move.hpp"

#include <cstdio>

#include "driver/state.hpp"
#include "driver/stream.hpp"
#include "driver/threads.hpp"
#include "mechanics/lanes.hpp"
#include "mechanics/srate.hpp"
#include "surface/surf.hpp"
#include "surface/topo.hpp"

namespace tolvena {

namespace {

constexpr float basement_gap = 10.0f;  // m kept between the basement and the topography

// Twice the signed area of triangle (a, b, c). T is double, or Lanes of one triangle each.
template <typename T>
[[gnu::always_inline]] inline T twice_area(T xa, T za, T xb, T zb, T xc, T zc) {
    return (xa * zb - xb * za) + (xb * zc - xc * zb) + (xc * za - xa * zc);
}

// Spin increment 0.5 (dvx/dz - dvz/dx) dt of the linear velocity field on triangle (a, b, c).
template <typename T>
[[gnu::always_inline]] inline T spin(T xa, T za, T xb, T zb, T xc, T zc, T vxa, T vza, T vxb, T vzb, T vxc, T vzc, T d,
                                     double dt) {
    const T dvxdz = ((xc - xb) * vxa + (xa - xc) * vxb + (xb - xa) * vxc) / d;
    const T dvzdx = ((zb - zc) * vza + (zc - za) * vzb + (za - zb) * vzc) / d;
    return 0.5 * (dvxdz - dvzdx) * dt;
}

// The corners a, b, c of triangles 1 (1,2,3), 2 (2,4,3), 3 (1,2,4), 4 (1,4,3), counted from 0.
#if defined(__AVX__)
// From a vector of an element's four corners, the corner a, b or c of each triangle, lane k
// triangle k + 1.
[[gnu::always_inline]] inline Lanes at_a(Lanes corners) {
    return permute<0, 1, 0, 0>(corners);
}
[[gnu::always_inline]] inline Lanes at_b(Lanes corners) {
    return permute<1, 3, 1, 3>(corners);
}
[[gnu::always_inline]] inline Lanes at_c(Lanes corners) {
    return permute<2, 2, 3, 2>(corners);
}

// The mixing of the strain rates in the triangle pairs (1, 2) and (3, 4), four triangles as the
// lanes: each lane of a pair takes the pair's mean volumetric rate, formed as one triangle's
// scalar mixing forms it, and keeps its own e_xx - e_zz.
[[gnu::always_inline]] inline void mix_pairs(Lanes& exx, Lanes& ezz) {
    // permute<1, 0, 3, 2> brings the other triangle of the pair, permute<0, 0, 2, 2> the first
    const Lanes sum = exx + ezz + permute<1, 0, 3, 2>(exx) + permute<1, 0, 3, 2>(ezz);
    const Lanes s = permute<0, 0, 2, 2>(0.5 * sum);
    const Lanes d = exx - ezz;
    exx = 0.5 * (s + d);
    ezz = 0.5 * (s - d);
}

// The last work of the next step's rates for up to four elements of a column, rows j0 ..
// j0 + n - 1, one element to a lane: the invariant of the mean rate and, where it is not zero,
// the shear-heating factors (as store_rates_ahead forms them for one element). Each element's
// mean rate and mean stress come as one vector (xx, zz, xz); these wait in the batch until four
// are there, so the square roots and the division of four elements run side by side.
struct TailBatch {
    Lanes m[4]{}, s[4]{};
    int j0 = 0, n = 0;
};

[[gnu::always_inline]] inline void finish_batch(TailBatch& b, int i) {
    Lanes mxx = b.m[0], mzz = b.m[1], mxz = b.m[2], m3 = b.m[3];
    Lanes sxx = b.s[0], szz = b.s[1], sxz = b.s[2], s3 = b.s[3];
    transpose4(mxx, mzz, mxz, m3);
    transpose4(sxx, szz, sxz, s3);
    const Lanes rate = second_inv(mxx, mzz, mxz);
    const Lanes ratio = second_inv(sxx, szz, sxz) / rate;
    const Lanes form = deviator_form(mxx, mzz, mxz);
    const LaneMask moving = rate != 0.0;
    double* out_rate = &rates_ahead.rate(b.j0, i);
    double* out_ratio = &rates_ahead.heat_ratio(b.j0, i);
    double* out_form = &rates_ahead.heat_form(b.j0, i);
    if (b.n == 4) {
        // an element at rest keeps the factors it had
        store_lanes(out_rate, rate);
        store_lanes(out_ratio, pick(moving, ratio, load_lanes(out_ratio)));
        store_lanes(out_form, pick(moving, form, load_lanes(out_form)));
    } else {
        for (int l = 0; l < b.n; ++l) {
            out_rate[l] = rate[l];
            if (rate[l] != 0.0) out_ratio[l] = ratio[l], out_form[l] = form[l];
        }
    }
    b.n = 0;
}

#else
constexpr int corner_a[4] = {0, 1, 0, 0}, corner_b[4] = {1, 3, 1, 3}, corner_c[4] = {2, 2, 3, 2};
constexpr int nvec = 4 / lane_count;
#endif

// First-order co-rotation of an in-plane tensor (xx, zz, xz) by the spin increment w.
template <typename T>
[[gnu::always_inline]] inline void rotate(T& sxx, T& szz, T& sxz, T w) {
    const T xx = sxx;
    const T zz = szz;
    const T xz = sxz;
    sxx = xx + 2.0 * xz * w;
    szz = zz - 2.0 * xz * w;
    sxz = xz + (zz - xx) * w;
}

// The columns of the node update and of the geometry among the threads: a thread that the
// machine slows down does not hold up the rest.
ColumnShares move_shares;

// Keeps every tracked basement point at least on the moved and reshaped topography.
void reset_basement() {
    auto& cord = geom_arrays.cord;
    auto& surf_x = surface_tracer.surf_x;
    auto& surf_z = surface_tracer.surf_z;
    const int nx = mesh.nx;
    int s = 1;
    for (int k = 1; k <= tracers.nsurf; ++k) {
        while (s < nx - 1 && surf_x(k) > cord(1, s + 1, 1)) ++s;
        const float h =
            static_cast<float>(cord(1, s, 2) + (cord(1, s + 1, 2) - cord(1, s, 2)) /
                                                   (cord(1, s + 1, 1) - cord(1, s, 1)) * (surf_x(k) - cord(1, s, 1)));
        if (surf_z(k) > static_cast<double>(h)) {
            surf_z(k) = static_cast<double>(h - basement_gap);
            std::printf("Resetting the basement 10 meters under the old topography !!!!!!!!!!!!!!!!!!\n");
        }
    }
}

}  // namespace

void ko_move() {
    if (kolm_ctrl.move_grid_on == 0) return;

    auto& cord = geom_arrays.cord;
    auto& area = geom_arrays.area;
    auto& dvol = geom_arrays.dvol;
    auto& topo0 = geom_arrays.topo0;
    auto& tri_stress = all_arrays.tri_stress;
    [[maybe_unused]] auto& tri_srate = all_arrays.tri_srate;
    auto& strain = all_arrays.strain;
    const auto& vel = all_arrays.vel;
    const double dt = process.dt;
    const bool mixed = kolm_ctrl.mix_srate == 1;
    const int nx = mesh.nx;
    const int nz = mesh.nz;

    // explicit node update with this step's velocities
#pragma omp parallel
    share_columns(move_shares, 1, nx, [&](int i) {
        for (int j = 1; j <= nz; ++j) {
            cord(j, i, 1) += vel(j, i, 1) * dt;
            cord(j, i, 2) += vel(j, i, 2) * dt;
        }
    });

    if (tracers.surf_on > 0) {
        surf_move();
        interp_surf();
        remesh_surf();
        std::printf("surface is moved and remeshed now !!!!!!!!!!!!!!!!!!!!!!\n");
    }

    // the top row as it stands before sedimentation and diffusion
    for (int i = 1; i <= mnx1; ++i) {
        topo0(i, 1) = cord(1, i, 1);
        topo0(i, 2) = cord(1, i, 2);
    }
    if (mesh.sed_switch == 1.0) sed_topo();
    if (mesh.diff_top > 0.0 || mesh.diff_bot > 0.0) diff_topo();

    if (tracers.surf_on > 0) {
        if (tracers.nsurf > 0) reset_basement();
        remesh_surf();
    }

    if (nx <= 1 || nz <= 1) return;

    // new triangle geometry, area change and co-rotation of stress and strain, and the next
    // step's strain rates, the element's four triangles as the lanes of nvec vectors; the rates
    // and the area changes are written without being read, so a large model streams them
    [[maybe_unused]] const bool stream = stream_stores(nx, nz);
#pragma omp parallel
    share_columns(move_shares, 1, nx - 1, [&](int i) {
#if defined(__AVX__)
        TailBatch batch;
#endif
        for (int j = 1; j <= nz - 1; ++j) {
            // corners 1 = (j,i), 2 = (j+1,i), 3 = (j,i+1), 4 = (j+1,i+1)
            const double x[4] = {cord(j, i, 1), cord(j + 1, i, 1), cord(j, i + 1, 1), cord(j + 1, i + 1, 1)};
            const double z[4] = {cord(j, i, 2), cord(j + 1, i, 2), cord(j, i + 1, 2), cord(j + 1, i + 1, 2)};
            const double u[4] = {vel(j, i, 1), vel(j + 1, i, 1), vel(j, i + 1, 1), vel(j + 1, i + 1, 1)};
            const double v[4] = {vel(j, i, 2), vel(j + 1, i, 2), vel(j, i + 1, 2), vel(j + 1, i + 1, 2)};
            double* ar = &area(1, j, i);
            double* dv = &dvol(1, j, i);
            double* ts = &tri_stress(1, 1, j, i);
            double w1 = 0.0;  // the spin increment of triangle 1, which turns the element's strain

#if defined(__AVX__)
            {
                // the four corners in one vector each, the lanes' corners a, b, c picked from them
                const Lanes cx{x[0], x[1], x[2], x[3]}, cz{z[0], z[1], z[2], z[3]};
                const Lanes cu{u[0], u[1], u[2], u[3]}, cv{v[0], v[1], v[2], v[3]};
                const Lanes xa = at_a(cx), za = at_a(cz), ua = at_a(cu), va = at_a(cv);
                const Lanes xb = at_b(cx), zb = at_b(cz), ub = at_b(cu), vb = at_b(cv);
                const Lanes xc = at_c(cx), zc = at_c(cz), uc = at_c(cu), vc = at_c(cv);
                Lanes sxx, szz, sxz, syy;
                load_tri_tensor(ts, sxx, szz, sxz, syy);
                const Lanes d = twice_area(xa, za, xb, zb, xc, zc);
                const Lanes w = spin(xa, za, xb, zb, xc, zc, ua, va, ub, vb, uc, vc, d, dt);
                const Lanes dvol_new = d * load_lanes(ar) - 1.0;
                const Lanes A = 1.0 / d;
                rotate(sxx, szz, sxz, w);
                Lanes exx, ezz, exz;
                tri_rate<Lanes>(A, xa, za, ua, va, xb, zb, ub, vb, xc, zc, uc, vc, exx, ezz, exz);
                if (stream) {
                    stream_lanes(dv, dvol_new);
                } else {
                    store_lanes(dv, dvol_new);
                }
                store_lanes(ar, A);
                store_tri_tensor(ts, sxx, szz, sxz, syy);

                // the next step's rates: mixed in the pairs (1, 2) and (3, 4), then turned to one
                // row per triangle (xx, zz, xz), which is how tri_srate keeps them, and whose sum
                // holds the three sums over the triangles
                if (mixed) mix_pairs(exx, ezz);
                Lanes q0 = exx, q1 = ezz, q2 = exz, q3{};
                transpose4(q0, q1, q2, q3);
                double* out = &tri_srate(1, 1, j, i);
                if (stream) {
                    // the twelve doubles as three whole vectors
                    stream_lanes(out, shuffle<0, 1, 2, 4>(q0, q1));
                    stream_lanes(out + 4, shuffle<1, 2, 4, 5>(q1, q2));
                    stream_lanes(out + 8, shuffle<2, 4, 5, 6>(q2, q3));
                } else {
                    store_lanes(out, q0);  // each row's fourth lane is overwritten by the next row
                    store_lanes(out + 3, q1);
                    store_lanes(out + 6, q2);
                    out[9] = q3[0], out[10] = q3[1], out[11] = q3[2];
                }
                Lanes p0 = sxx, p1 = szz, p2 = sxz, p3{};
                transpose4(p0, p1, p2, p3);
                if (batch.n == 0) batch.j0 = j;
                batch.m[batch.n] = (q0 + q1 + q2 + q3) * 0.25;
                batch.s[batch.n] = (p0 + p1 + p2 + p3) * 0.25;
                if (++batch.n == 4) finish_batch(batch, i);
                w1 = w[0];
            }
#else
            ElemRates r;
            double smean[3];  // the element's mean co-rotated xx, zz, xz, for the shear heating
            for (int n = 0; n < nvec; ++n) {
                // the corners a, b, c of the lanes' triangles
                Lanes xa, za, ua, va, xb, zb, ub, vb, xc, zc, uc, vc, a_old, sxx, szz, sxz;
                for (int l = 0; l < lane_count; ++l) {
                    const int k = n * lane_count + l;
                    const int ca = corner_a[k], cb = corner_b[k], cc = corner_c[k];
                    xa[l] = x[ca], za[l] = z[ca], ua[l] = u[ca], va[l] = v[ca];
                    xb[l] = x[cb], zb[l] = z[cb], ub[l] = u[cb], vb[l] = v[cb];
                    xc[l] = x[cc], zc[l] = z[cc], uc[l] = u[cc], vc[l] = v[cc];
                    a_old[l] = ar[k];
                    sxx[l] = ts[4 * k + 0], szz[l] = ts[4 * k + 1], sxz[l] = ts[4 * k + 2];
                }
                const Lanes d = twice_area(xa, za, xb, zb, xc, zc);
                const Lanes w = spin(xa, za, xb, zb, xc, zc, ua, va, ub, vb, uc, vc, d, dt);
                const Lanes dvol_new = d * a_old - 1.0;
                const Lanes A = 1.0 / d;
                rotate(sxx, szz, sxz, w);
                Lanes exx, ezz, exz;
                tri_rate<Lanes>(A, xa, za, ua, va, xb, zb, ub, vb, xc, zc, uc, vc, exx, ezz, exz);
                for (int l = 0; l < lane_count; ++l) {
                    const int k = n * lane_count + l;
                    dv[k] = dvol_new[l];
                    ar[k] = A[l];
                    ts[4 * k + 0] = sxx[l], ts[4 * k + 1] = szz[l], ts[4 * k + 2] = sxz[l];
                    r.exx[k] = exx[l], r.ezz[k] = ezz[l], r.exz[k] = exz[l];
                }
                if (n == 0) w1 = w[0];
            }
            for (int c = 0; c < 3; ++c) smean[c] = (ts[c] + ts[4 + c] + ts[8 + c] + ts[12 + c]) * 0.25;

            // the next step's strain rates, from the moved element and its co-rotated stresses
            finish_rates(r, mixed);
            store_rates_ahead(j, i, r, smean);
#endif
            rotate(strain(1, j, i), strain(2, j, i), strain(3, j, i), w1);
        }
#if defined(__AVX__)
        if (batch.n > 0) {
            for (int k = batch.n; k < 4; ++k) batch.m[k] = batch.s[k] = Lanes{};
            finish_batch(batch, i);
        }
        if (stream) stream_fence();  // the column's stores seen by every thread
#endif
    });
    rates_ahead.step = process.nloop + 1;
}

}  // namespace tolvena
