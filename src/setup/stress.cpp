// The initial lithostatic stress and the bottom reference pressure.
#include "setup/stress.hpp"

#include "driver/state.hpp"

namespace tolvena {

void init_stress() {
    // not built yet
}

}  // namespace tolvena
