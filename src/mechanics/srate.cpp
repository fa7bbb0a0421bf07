// Triangle strain rates from the node velocities, their time-averaged invariants, shear heating, and the element invariants of strain and stress.
#include "mechanics/srate.hpp"

#include "driver/state.hpp"

namespace tolvena {

void ko_srate() {
    // not built yet
}

double straini(int, int) {
    // not built yet
    return 0.0;
}

double strainii(int, int) {
    // not built yet
    return 0.0;
}

double stressi(int, int) {
    // not built yet
    return 0.0;
}

double stressii(int, int) {
    // not built yet
    return 0.0;
}

double srateii(int, int) {
    // not built yet
    return 0.0;
}

}  // namespace tolvena
