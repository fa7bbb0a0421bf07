// Hydrothermal conductivity enhancement from "hydrother.inp".
#include "thermal/hydro.hpp"

#include "driver/state.hpp"

namespace tolvena {

void readhydro() {
    // not built yet
}

double hydrocond(int, int) {
    // not built yet
    return 0.0;
}

}  // namespace tolvena
