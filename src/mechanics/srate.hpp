// Triangle strain rates from the node velocities, their time-averaged invariants, shear heating, and the element
// invariants of strain and stress.
#pragma once

namespace tolvena {

void ko_srate();
double straini(int i, int j);
double strainii(int i, int j);
double stressi(int i, int j);
double stressii(int i, int j);
double srateii(int i, int j);

}  // namespace tolvena
