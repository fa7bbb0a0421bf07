// Fixed-capacity arrays with 1-based indices and the first index varying fastest, so that
// a formula reads like its physics (cord(j, i, 2)) and a sweep with the row index innermost
// walks memory contiguously. Bounds are checked only in builds with TOLVENA_BOUNDS defined.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tolvena {

template <typename T, int... Dims>
struct Arr {
    static constexpr int rank = sizeof...(Dims);
    static constexpr std::array<int, rank> extent{Dims...};
    static constexpr std::size_t count = (static_cast<std::size_t>(Dims) * ...);

    // on a cache line, so that a record of whole vectors (an element's four triangles) starts on
    // a vector boundary, as the streaming stores need
    alignas(64) std::array<T, count> data{};

    template <typename... I>
    T& operator()(I... idx) {
        return data[offset(static_cast<int>(idx)...)];
    }
    template <typename... I>
    const T& operator()(I... idx) const {
        return data[offset(static_cast<int>(idx)...)];
    }

    T* ptr() { return data.data(); }
    const T* ptr() const { return data.data(); }
    void fill(T v) { data.fill(v); }

    // Offset of a 1-based index tuple, first index fastest. Unrolled at compile time, so an
    // access costs a few multiply-adds with constant strides.
    template <typename... I>
    static std::size_t offset(I... idx) {
        static_assert(sizeof...(I) == rank, "wrong number of indices");
        const int ids[rank] = {idx...};
#ifdef TOLVENA_BOUNDS
        for (int d = 0; d < rank; ++d) {
            if (ids[d] < 1 || ids[d] > extent[static_cast<std::size_t>(d)]) {
                std::fprintf(stderr, "array index %d of dimension %d outside 1..%d\n", ids[d], d + 1,
                             extent[static_cast<std::size_t>(d)]);
                std::abort();
            }
        }
#endif
        return offset_from(ids, std::make_index_sequence<rank>{});
    }

  private:
    static constexpr std::size_t stride(std::size_t d) {
        std::size_t s = 1;
        for (std::size_t k = 0; k < d; ++k) s *= static_cast<std::size_t>(extent[k]);
        return s;
    }
    template <std::size_t... D>
    static std::size_t offset_from(const int (&ids)[rank], std::index_sequence<D...>) {
        return ((static_cast<std::size_t>(ids[D] - 1) * stride(D)) + ...);
    }
};

}  // namespace tolvena
