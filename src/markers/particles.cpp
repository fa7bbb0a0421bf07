// Surface particles that ride on the top of the model.
#include "markers/particles.hpp"

#include "driver/state.hpp"

namespace tolvena {

void particle_seed() {
    // not built yet
}

void particle_move() {
    // not built yet
}

}  // namespace tolvena
