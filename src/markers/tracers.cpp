// The single tracer and the element searches shared with the surface tracking.
#include "markers/tracers.hpp"

#include "driver/state.hpp"

namespace tolvena {

void init_tracer() {
    // not built yet
}

void remesh_tracer() {
    // not built yet
}

}  // namespace tolvena
