// Small grids for the unit tests.
#include "support/grids.hpp"

#include "driver/state.hpp"

namespace tolvena::testing {

// Nodes beyond the new size keep their old coordinates, so a test that needs them cleared resets
// the state before calling this.
void rect_grid(int nex, int nez, double dx, double dz, double x0) {
    mesh.nx = nex + 1;
    mesh.nz = nez + 1;
    auto& cord = geom_arrays.cord;
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) {
            cord(j, i, 1) = x0 + (i - 1) * dx;
            cord(j, i, 2) = -(j - 1) * dz;
        }
}

}  // namespace tolvena::testing
