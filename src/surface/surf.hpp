// Tracking of the basement surface by points that move with the grid.
#pragma once

namespace tolvena {

void init_surf();
void surf_move();
void interp_surf();
void remesh_surf();

}  // namespace tolvena
