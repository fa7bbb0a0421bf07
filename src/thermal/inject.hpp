// Dike injection heat and the position of the injection zone.
#pragma once

namespace tolvena {

void ko_injectheat();
double dtemp_inj(double T, double Tm, double Ts, double f, double e);
void move_inject();

}  // namespace tolvena
