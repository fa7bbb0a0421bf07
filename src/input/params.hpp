// The parameter file "tolvena.inp": every statement read into the state records, the unit conversions, node counts and
// the side files.
#pragma once

namespace tolvena {

void read_params();
void readmoreparams();

// Refuses parameter values that would send a later routine outside the grid or its tables
// (layer rows, inhomogeneity boxes, boundary-segment nodes, the perturbation box, the
// injection zone) or that select a mode no routine handles; message and status 1.
void check_ranges();

}  // namespace tolvena
