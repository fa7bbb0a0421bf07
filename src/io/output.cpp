// Snapshots of the fields for visualisation.
#include "io/output.hpp"

#include "driver/state.hpp"

namespace tolvena {

void outkolm() {
    // not built yet
}

}  // namespace tolvena
