// The injection-rate schedule of a magma pulse.
#include "thermal/pulse.hpp"

#include "driver/state.hpp"

namespace tolvena {

void cut_m() {
    // not built yet
}

}  // namespace tolvena
