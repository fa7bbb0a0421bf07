// The initial phase layout: background, layers, phase file, inhomogeneities, element markers.
#include "setup/phase.hpp"

#include "driver/state.hpp"

namespace tolvena {

void init_phase() {
    // not built yet
}

int iphase(double) {
    // not built yet
    return 0;
}

int itop_geom(int, int, int, int) {
    // not built yet
    return 0;
}

}  // namespace tolvena
