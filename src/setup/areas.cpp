// Triangle geometry: the inverse double areas of the four triangles of every element, and summed element areas.
#include "setup/areas.hpp"

#include "driver/state.hpp"

namespace tolvena {

void init_areas() {
    // not built yet
}

double total_area(int) {
    // not built yet
    return 0.0;
}

}  // namespace tolvena
