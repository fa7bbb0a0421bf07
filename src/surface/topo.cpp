// Surface processes: sedimentation and diffusion of the top surface and of the bottom boundary.
#include "surface/topo.hpp"

#include "driver/state.hpp"

namespace tolvena {

void sed_topo() {
    // not built yet
}

void diff_topo() {
    // not built yet
}

}  // namespace tolvena
