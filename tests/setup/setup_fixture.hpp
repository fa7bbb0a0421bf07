// Small fixtures of the model-setup tests: a rectangular grid set directly in the state, and a
// test that runs in its own scratch directory (the setup routines write their files into the
// working directory).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "driver/state.hpp"
#include "support/grids.hpp"
#include "support/scratch.hpp"

namespace setup_fixture {

// nelx x nelz elements of dx by dz, top-left node at (0, 0), z falling with the row.
inline void rect_grid(int nelx, int nelz, double dx, double dz) {
    tolvena::testing::rect_grid(nelx, nelz, dx, dz);
}

// A test with a fresh state, run inside a scratch directory.
class InScratch : public ::testing::Test {
  protected:
    tolvena::testing::ScratchCwd scratch;
    void SetUp() override { tolvena::reset_state(); }
};

}  // namespace setup_fixture
