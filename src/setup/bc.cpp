// Boundary conditions: prescribed node velocities and stress edges from the boundary segments.
#include "setup/bc.hpp"

#include "driver/state.hpp"

namespace tolvena {

void init_bc() {
    // not built yet
}

void velbc(int, int, double) {
    // not built yet
}

void stressbc(int, int, int, int, double) {
    // not built yet
}

void vbcal() {
    // not built yet
}

}  // namespace tolvena
