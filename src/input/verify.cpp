// Checks of parameter combinations the model cannot handle, and the summary of the dike-injection settings.
#include "input/verify.hpp"

#include "driver/state.hpp"

namespace tolvena {

void verify_input() {
    // not built yet
}

}  // namespace tolvena
