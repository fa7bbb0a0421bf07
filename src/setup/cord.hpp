// The initial grid: zoned one-dimensional node spacing and the tensor-product node coordinates.
#pragma once

namespace tolvena {

void init_cord();
void test_grid();
// out[0..] receives the node coordinates out(1)..out(1 + sum of nelem); nelem and size hold nzone entries.
void mesh1(double start, double end, double* out, int nzone, const int* nelem, const double* size);

}  // namespace tolvena
