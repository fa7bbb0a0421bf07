// Dike injection heat and the position of the injection zone.
#pragma once

namespace tolvena {

// Heats the nodes of the dike zone with the magma injected during this step.
void ko_injectheat();

// Temperature change of rock at T that receives the volume fraction f of magma at Tm; below
// the solidus Ts the magma releases its latent heat, worth (Tm - Ts)*e as a temperature.
inline double dtemp_inj(double T, double Tm, double Ts, double f, double e) {
    const double tmix = (T + f * Tm) / (1.0 + f);
    if (tmix < Ts) return f / (1.0 + f) * ((Tm - Ts) * e + (Tm - T));
    return (Tm - T) * f / (1.0 + f);
}

// Recentres the dike zone on the node column whose 1200 C isotherm is shallowest.
void move_inject();

}  // namespace tolvena
