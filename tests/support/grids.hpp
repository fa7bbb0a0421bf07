// Small grids for the unit tests, set directly in the state.
#pragma once

namespace tolvena::testing {

// The nodes of a rectangular grid of nex x nez elements of dx by dz: node (j, i) at
// x = x0 + (i - 1) dx, z = -(j - 1) dz, so the top row lies at z = 0. Sets mesh.nx, mesh.nz and
// cord, nothing else.
void rect_grid(int nex, int nez, double dx, double dz, double x0 = 0.0);

}  // namespace tolvena::testing
