// Save and restart files.
#pragma once

namespace tolvena {

void savekolm();
void rskolm();

}  // namespace tolvena
