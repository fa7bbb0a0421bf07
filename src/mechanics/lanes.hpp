// Vectors of doubles whose lanes are independent copies of one scalar computation (the
// triangles of an element, the elements of a column): every lane does exactly the
// operations of the scalar code on its own numbers, in the same order, so each lane gives
// the scalar result bit for bit; a branch becomes a choice between lanes computed both ways.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tolvena {

// Four lanes with AVX, two otherwise (the vectors the machine's registers hold).
#if defined(__AVX__)
using Lanes = double __attribute__((vector_size(32)));
#else
using Lanes = double __attribute__((vector_size(16)));
#endif
using LaneMask = decltype(Lanes{} < Lanes{});
constexpr int lane_count = sizeof(Lanes) / sizeof(double);

// m ? a : b lane by lane.
[[gnu::always_inline]] inline Lanes pick(LaneMask m, Lanes a, Lanes b) {
    return m ? a : b;
}

// std::max of every lane: b where a < b, else a (so a NaN in b leaves a).
[[gnu::always_inline]] inline Lanes lane_max(Lanes a, Lanes b) {
    return pick(a < b, b, a);
}

// Every lane set to v.
[[gnu::always_inline]] inline Lanes splat(double v) {
    Lanes r;
    for (int l = 0; l < lane_count; ++l) r[l] = v;
    return r;
}

// std::sqrt of every lane (the correctly rounded square root, as the scalar code takes it), and
// of one number, so that a formula written once serves both.
[[gnu::always_inline]] inline double lane_sqrt(double x) {
    return std::sqrt(x);
}

[[gnu::always_inline]] inline Lanes lane_sqrt(Lanes x) {
#if defined(__AVX__)
    return _mm256_sqrt_pd(x);
#elif defined(__SSE2__)
    return _mm_sqrt_pd(x);
#else
    Lanes r;
    for (int l = 0; l < lane_count; ++l) r[l] = std::sqrt(x[l]);
    return r;
#endif
}

// The lanes of m as bits, lane l in bit l.
[[gnu::always_inline]] inline int lane_bits(LaneMask m) {
#if defined(__AVX__)
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(m));
#elif defined(__SSE2__)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m));
#else
    int bits = 0;
    for (int l = 0; l < lane_count; ++l) bits |= (m[l] != 0 ? 1 : 0) << l;
    return bits;
#endif
}

// Whether every lane of m is set.
[[gnu::always_inline]] inline bool lane_all(LaneMask m) {
    return lane_bits(m) == (1 << lane_count) - 1;
}

// Whether no lane of m is set.
[[gnu::always_inline]] inline bool lane_none(LaneMask m) {
    return lane_bits(m) == 0;
}

// std::abs of every lane: the sign bit cleared.
[[gnu::always_inline]] inline Lanes lane_abs(Lanes x) {
    using Bits = std::uint64_t __attribute__((vector_size(sizeof(Lanes))));
    constexpr std::uint64_t magnitude = ~(std::uint64_t{1} << 63);
    return reinterpret_cast<Lanes>(reinterpret_cast<Bits>(x) & magnitude);
}

// lane_count consecutive doubles as one vector, and back.
[[gnu::always_inline]] inline Lanes load_lanes(const double* t) {
    Lanes v;
    std::memcpy(&v, t, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store_lanes(double* t, Lanes v) {
    std::memcpy(t, &v, sizeof v);
}

// store_lanes as a streaming store, straight to memory (see driver/stream.hpp); t must be
// aligned to a whole vector.
[[gnu::always_inline]] inline void stream_lanes(double* t, Lanes v) {
#if defined(__AVX__)
    _mm256_stream_pd(t, v);
#elif defined(__SSE2__)
    _mm_stream_pd(t, v);
#else
    store_lanes(t, v);
#endif
}

// Waits until this thread's streaming stores are visible to the other threads: the end of each
// column of a sweep that streams.
[[gnu::always_inline]] inline void stream_fence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

#if defined(__AVX__)
// With four lanes, an element's four triangles fill one vector: lane k is triangle k + 1.

// The lanes I0..I3 of a and b side by side (a's lanes 0-3, b's 4-7), and of a alone.
template <int I0, int I1, int I2, int I3>
[[gnu::always_inline]] inline Lanes shuffle(Lanes a, Lanes b) {
    return __builtin_shufflevector(a, b, I0, I1, I2, I3);
}

template <int I0, int I1, int I2, int I3>
[[gnu::always_inline]] inline Lanes permute(Lanes a) {
    return __builtin_shufflevector(a, a, I0, I1, I2, I3);
}

// The 4 x 4 transpose: lane k of vector c goes to lane c of vector k.
[[gnu::always_inline]] inline void transpose4(Lanes& v0, Lanes& v1, Lanes& v2, Lanes& v3) {
    const Lanes e01 = shuffle<0, 4, 2, 6>(v0, v1);
    const Lanes o01 = shuffle<1, 5, 3, 7>(v0, v1);
    const Lanes e23 = shuffle<0, 4, 2, 6>(v2, v3);
    const Lanes o23 = shuffle<1, 5, 3, 7>(v2, v3);
    v0 = shuffle<0, 1, 4, 5>(e01, e23);
    v2 = shuffle<2, 3, 6, 7>(e01, e23);
    v1 = shuffle<0, 1, 4, 5>(o01, o23);
    v3 = shuffle<2, 3, 6, 7>(o01, o23);
}

// The four components of the four triangles of an element, stored triangle after triangle
// (t[4 k + c]), as one vector per component: one load per triangle and a transpose. Only data
// move, so every lane holds the stored bits.
[[gnu::always_inline]] inline void load_tri_tensor(const double* t, Lanes& c0, Lanes& c1, Lanes& c2, Lanes& c3) {
    c0 = load_lanes(t), c1 = load_lanes(t + 4), c2 = load_lanes(t + 8), c3 = load_lanes(t + 12);
    transpose4(c0, c1, c2, c3);
}

// The inverse of load_tri_tensor.
[[gnu::always_inline]] inline void store_tri_tensor(double* t, Lanes c0, Lanes c1, Lanes c2, Lanes c3) {
    transpose4(c0, c1, c2, c3);
    store_lanes(t, c0);
    store_lanes(t + 4, c1);
    store_lanes(t + 8, c2);
    store_lanes(t + 12, c3);
}
#endif

}  // namespace tolvena
