// Small fixtures of the model-setup tests: a rectangular grid set directly in the state, and a
// test that runs in its own scratch directory (the setup routines write their files into the
// working directory).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "driver/state.hpp"
#include "support/scratch.hpp"

namespace setup_fixture {

// nelx x nelz elements of dx by dz, top-left node at (0, 0), z falling with the row.
inline void rect_grid(int nelx, int nelz, double dx, double dz) {
    using tolvena::mesh;
    mesh.nx = nelx + 1;
    mesh.nz = nelz + 1;
    for (int i = 1; i <= mesh.nx; ++i) {
        for (int j = 1; j <= mesh.nz; ++j) {
            tolvena::geom_arrays.cord(j, i, 1) = (i - 1) * dx;
            tolvena::geom_arrays.cord(j, i, 2) = -(j - 1) * dz;
        }
    }
}

// A test with a fresh state, run inside a scratch directory.
class InScratch : public ::testing::Test {
  protected:
    tolvena::testing::ScratchCwd scratch;
    void SetUp() override { tolvena::reset_state(); }
};

}  // namespace setup_fixture
