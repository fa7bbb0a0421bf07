// Save and restart files.
#include "io/restart.hpp"

#include "driver/state.hpp"

namespace tolvena {

void savekolm() {
    // not built yet
}

void rskolm() {
    // not built yet
}

}  // namespace tolvena
