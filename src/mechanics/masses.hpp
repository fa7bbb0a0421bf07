// Nodal gravitational and inertial masses, and the step limits of the explicit scheme.
#pragma once

namespace tolvena {

void rmasses();
double dlmin_prop();
void dt_mass();
void dt_adjust();

}  // namespace tolvena
