// Dike injection heat and the position of the injection zone.
#include "thermal/inject.hpp"

#include "driver/state.hpp"

namespace tolvena {

void ko_injectheat() {
    // not built yet
}

double dtemp_inj(double, double, double, double, double) {
    // not built yet
    return 0.0;
}

void move_inject() {
    // not built yet
}

}  // namespace tolvena
