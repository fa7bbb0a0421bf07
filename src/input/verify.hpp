// Checks of parameter combinations the model cannot handle, and the summary of the dike-injection settings.
#pragma once

#include <string>

namespace tolvena {

void verify_input();

// The grid of the parameter file against the build's capacity: "" when it fits, otherwise the
// line that names the grid, the limit and the build option.
std::string grid_size_problem();

// Ends the run when the grid does not fit: for a grid too large, the two lines of the array
// bounds check on standard output; then the grid_size_problem line on standard error; status 1.
void stop_on_grid_size();

}  // namespace tolvena
