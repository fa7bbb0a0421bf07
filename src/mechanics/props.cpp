// Effective material properties of one element: melt fraction, density, heat capacity, conductivity, viscosity.
#include "mechanics/props.hpp"

#include "driver/state.hpp"

namespace tolvena {

double eff_melt(int, int) {
    // not built yet
    return 0.0;
}

double eff_dens(int, int) {
    // not built yet
    return 0.0;
}

double eff_cp(int, int) {
    // not built yet
    return 0.0;
}

double eff_conduct(int, int) {
    // not built yet
    return 0.0;
}

double eff_visc(int, int) {
    // not built yet
    return 0.0;
}

}  // namespace tolvena
