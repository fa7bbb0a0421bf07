// The remeshing driver and the new grid.
#include "remesh/remesh.hpp"

#include "driver/state.hpp"

namespace tolvena {

void re_mesh() {
    // not built yet
}

void rem_cord(const NodeArr2<double>&) {
    // not built yet
}

}  // namespace tolvena
