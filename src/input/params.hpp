// The parameter file "tolvena.inp": every statement read into the state records, the unit conversions, node counts and the side files.
#pragma once

namespace tolvena {

void read_params();
void readmoreparams();

}  // namespace tolvena
