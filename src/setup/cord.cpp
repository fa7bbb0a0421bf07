// The initial grid: zoned one-dimensional node spacing and the tensor-product node coordinates.
#include "setup/cord.hpp"

#include "driver/state.hpp"

namespace tolvena {

void init_cord() {
    // not built yet
}

void test_grid() {
    // not built yet
}

void mesh1(double, double, double*, int, const int*, const double*) {
    // not built yet
}

}  // namespace tolvena
