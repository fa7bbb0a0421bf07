// The rheology driver: per-element stress update by phase law, dike stresses, plastic and total strain, viscosity
// refresh.
#pragma once

namespace tolvena {

void ko_rheol();
void init_visc();

}  // namespace tolvena
