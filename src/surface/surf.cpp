// Tracking of the basement surface by points that move with the grid.
#include "surface/surf.hpp"

#include "driver/state.hpp"

namespace tolvena {

void init_surf() {
    // not built yet
}

void surf_move() {
    // not built yet
}

void interp_surf() {
    // not built yet
}

void remesh_surf() {
    // not built yet
}

}  // namespace tolvena
