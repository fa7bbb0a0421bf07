// Effective material properties of one element: melt fraction, density, heat capacity, conductivity, viscosity.
#pragma once

namespace tolvena {

double eff_melt(int i, int j);
double eff_dens(int i, int j);
double eff_cp(int i, int j);
double eff_conduct(int i, int j);
double eff_visc(int i, int j);

}  // namespace tolvena
