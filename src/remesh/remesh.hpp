// The remeshing driver and the new grid.
#pragma once

#include "driver/state.hpp"

namespace tolvena {

void re_mesh();
void rem_cord(const NodeArr2<double>& cordo);

}  // namespace tolvena
