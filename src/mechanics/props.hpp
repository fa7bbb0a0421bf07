// Effective material properties of one element: melt fraction, density, heat capacity, conductivity, viscosity.
#pragma once

#include <cstdint>

namespace tolvena {

double eff_melt(int i, int j);
double eff_dens(int i, int j);
double eff_cp(int i, int j);
double eff_conduct(int i, int j);
double eff_visc(int i, int j);

// (0.75 a)^(-1/n) of the creep law, kept for the last (a, n) seen: a viscosity sweep meets the
// same phase's pair element after element, and the same pair (bit for bit) gives the same
// power. One lives for one sweep (or one column of it), never from run to run.
struct CreepPrefactor {
    bool valid = false;
    std::uint64_t a_bits = 0, n_bits = 0;
    double value = 0.0;
    double of(double a, double n);
};

// eff_visc with the creep prefactor taken from (or entered into) the caller's cache.
double eff_visc(int i, int j, CreepPrefactor& prefactor);

}  // namespace tolvena
