// The parameter file "tolvena.inp": every statement read into the state records, the unit conversions, node counts and the side files.
#include "input/params.hpp"

#include "driver/state.hpp"

namespace tolvena {

void read_params() {
    // not built yet
}

void readmoreparams() {
    // not built yet
}

}  // namespace tolvena
