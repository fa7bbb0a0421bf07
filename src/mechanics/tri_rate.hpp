// Strain rates of one linear triangle from its corner velocities, for the strain-rate sweep and
// for the rheology pass that forms its own rates.
#pragma once

namespace tolvena {

// Exact gradients of the linear velocity field on a triangle with corners a, b, c and
// A = 1/(2 * signed area): e_xx, e_zz and the tensor shear e_xz. T is double for one
// triangle or a vector type whose lanes each hold one triangle.
template <typename T>
[[gnu::always_inline]] inline void tri_rate(T A, T xa, T za, T ua, T wa, T xb, T zb, T ub, T wb, T xc, T zc, T uc, T wc,
                                            T& exx, T& ezz, T& exz) {
    exx = A * (ua * (zb - zc) + ub * (zc - za) + uc * (za - zb));
    ezz = A * (wa * (xc - xb) + wb * (xa - xc) + wc * (xb - xa));
    exz =
        0.5 * A * (ua * (xc - xb) + ub * (xa - xc) + uc * (xb - xa) + wa * (zb - zc) + wb * (zc - za) + wc * (za - zb));
}

// Gives both triangles of a pair the pair's mean volumetric rate, keeping each one's
// deviatoric difference e_xx - e_zz.
template <typename T>
[[gnu::always_inline]] inline void mix_pair(T& exx1, T& ezz1, T& exx2, T& ezz2) {
    const T s = 0.5 * (exx1 + ezz1 + exx2 + ezz2);
    const T d1 = exx1 - ezz1;
    const T d2 = exx2 - ezz2;
    exx1 = 0.5 * (s + d1);
    ezz1 = 0.5 * (s - d1);
    exx2 = 0.5 * (s + d2);
    ezz2 = 0.5 * (s - d2);
}

}  // namespace tolvena
