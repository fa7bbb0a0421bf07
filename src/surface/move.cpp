// Grid motion: node update, surface processes, triangle geometry and co-rotation of stresses.
#include "surface/move.hpp"

#include "driver/state.hpp"

namespace tolvena {

void ko_move() {
    // not built yet
}

}  // namespace tolvena
