// The model size from which the grid motion uses streaming stores.
#include "driver/stream.hpp"

#include <unistd.h>

namespace tolvena {

namespace {

constexpr std::size_t default_cache_bytes = std::size_t{32} << 20;

// The largest cache level the C library reports, or the default.
std::size_t last_level_cache() {
    long bytes = 0;
#ifdef _SC_LEVEL3_CACHE_SIZE
    bytes = sysconf(_SC_LEVEL3_CACHE_SIZE);
#endif
#ifdef _SC_LEVEL2_CACHE_SIZE
    if (bytes <= 0) bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
    return bytes > 0 ? static_cast<std::size_t>(bytes) : default_cache_bytes;
}

}  // namespace

std::size_t stream_above_bytes = last_level_cache();

}  // namespace tolvena
