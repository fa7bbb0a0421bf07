// Nodal gravitational and inertial masses, and the step limits of the explicit scheme.
#include "mechanics/masses.hpp"

#include "driver/state.hpp"

namespace tolvena {

void rmasses() {
    // not built yet
}

double dlmin_prop() {
    // not built yet
    return 0.0;
}

void dt_mass() {
    // not built yet
}

void dt_adjust() {
    // not built yet
}

}  // namespace tolvena
