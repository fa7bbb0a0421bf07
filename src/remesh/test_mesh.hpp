// The mesh quality test that decides when the grid must be rebuilt.
#pragma once

namespace tolvena {

int itest_mesh();

}  // namespace tolvena
