// The rheology driver: per-element stress update by phase law, dike stresses, plastic and total strain, viscosity refresh.
#include "mechanics/rheol.hpp"

#include "driver/state.hpp"

namespace tolvena {

void ko_rheol() {
    // not built yet
}

void init_visc() {
    // not built yet
}

}  // namespace tolvena
