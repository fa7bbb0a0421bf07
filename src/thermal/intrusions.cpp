// Random emplacement of magma bodies from the schedule "intrus.inp".
#include "thermal/intrusions.hpp"

#include "driver/state.hpp"

namespace tolvena {

void readintrusions() {
    // not built yet
}

void makeintrusions() {
    // not built yet
}

}  // namespace tolvena
