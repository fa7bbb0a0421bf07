// The mesh quality test that decides when the grid must be rebuilt.
#include "remesh/test_mesh.hpp"

#include "driver/state.hpp"

namespace tolvena {

int itest_mesh() {
    // not built yet
    return 0;
}

}  // namespace tolvena
