// Vectors of doubles whose lanes are independent copies of one scalar computation (the
// triangles of an element, the elements of a column): every lane does exactly the
// operations of the scalar code on its own numbers, in the same order, so each lane gives
// the scalar result bit for bit; a branch becomes a choice between lanes computed both ways.
#pragma once

#include <cmath>
#include <cstdint>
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

// Every lane set to v.
[[gnu::always_inline]] inline Lanes splat(double v) {
    Lanes r;
    for (int l = 0; l < lane_count; ++l) r[l] = v;
    return r;
}

// std::sqrt of every lane (the correctly rounded square root, as the scalar code takes it).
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

}  // namespace tolvena
