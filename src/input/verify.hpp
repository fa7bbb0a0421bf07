// Checks of parameter combinations the model cannot handle, and the summary of the dike-injection settings.
#pragma once

namespace tolvena {

void verify_input();

}  // namespace tolvena
