// Streaming stores: the grid motion writes some arrays without reading them first (the next
// step's strain rates, the area changes). On a model whose arrays outgrow the last-level
// cache, such a line is gone from the cache before the next step reads it, and a normal store
// first fetches the line it overwrites: a streaming store sends it straight to memory and
// saves that fetch. On a smaller model the line would still be in the cache when it is read
// again, so the normal store is faster there. Either way the values are the same.
#pragma once

#include <cstddef>

namespace tolvena {

// Bytes the mechanical step moves per element, from the arrays its sweeps touch.
constexpr std::size_t step_bytes_per_element = 1400;

// Model size in bytes above which the grid motion streams: the machine's last-level cache
// (32 MiB where it cannot be read). A test sets it to 0 to make every model stream.
extern std::size_t stream_above_bytes;

// Whether the grid motion of a grid of nx x nz nodes streams.
inline bool stream_stores(int nx, int nz) {
    if (nx <= 1 || nz <= 1) return false;
    const std::size_t elements = static_cast<std::size_t>(nx - 1) * static_cast<std::size_t>(nz - 1);
    return elements * step_bytes_per_element > stream_above_bytes;
}

}  // namespace tolvena
