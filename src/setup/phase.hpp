// The initial phase layout: background, layers, phase file, inhomogeneities, element markers.
#pragma once

namespace tolvena {

void init_phase();
int iphase(double phz);
int itop_geom(int i, int centre, int width, int amp);

}  // namespace tolvena
