// Heat transport: conduction with radiogenic and shear heating on its own step.
#include "thermal/therm.hpp"

#include "driver/state.hpp"

namespace tolvena {

void ko_therm() {
    // not built yet
}

}  // namespace tolvena
