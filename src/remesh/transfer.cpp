// Field transfer from the old grid to the new one by barycentric interpolation.
#include "remesh/transfer.hpp"

#include "driver/state.hpp"

namespace tolvena {

void rem_trpars() {
    // not built yet
}

void rem_barcord() {
    // not built yet
}

void rem_interpolate(double*) {
    // not built yet
}

}  // namespace tolvena
