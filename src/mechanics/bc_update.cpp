// Boundary forces: lithostatic side pressure and applied stress edges.
#include "mechanics/bc_update.hpp"

#include "driver/state.hpp"

namespace tolvena {

void bc_update() {
    // not built yet
}

}  // namespace tolvena
