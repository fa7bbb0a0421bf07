// Boundary conditions: prescribed node velocities and stress edges from the boundary segments.
#pragma once

namespace tolvena {

void init_bc();
void velbc(int k, int node, double s);
void stressbc(int k, int ns, int node1, int node2, double s);
void vbcal();

}  // namespace tolvena
