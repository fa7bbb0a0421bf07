// Nodal forces from the triangle stresses, gravity and bottom support, and the damped velocity update.
#include "mechanics/node.hpp"

#include "driver/state.hpp"

namespace tolvena {

void ko_node() {
    // not built yet
}

}  // namespace tolvena
