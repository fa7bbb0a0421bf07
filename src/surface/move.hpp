// Grid motion: node update, surface processes, triangle geometry and co-rotation of stresses.
#pragma once

namespace tolvena {

void ko_move();

}  // namespace tolvena
