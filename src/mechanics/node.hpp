// Nodal forces from the triangle stresses, gravity and bottom support, and the damped velocity update.
#pragma once

namespace tolvena {

void ko_node();

}  // namespace tolvena
