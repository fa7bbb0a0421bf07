// The initial temperature field and the radiogenic heat sources.
#include "setup/temp.hpp"

#include "driver/state.hpp"

namespace tolvena {

void init_temp() {
    // not built yet
}

}  // namespace tolvena
