// Hydrothermal conductivity enhancement from "hydrother.inp".
#pragma once

namespace tolvena {

void readhydro();
double hydrocond(int i, int j);

}  // namespace tolvena
