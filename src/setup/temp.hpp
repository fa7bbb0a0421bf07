// The initial temperature field and the radiogenic heat sources.
#pragma once

namespace tolvena {

void init_temp();

}  // namespace tolvena
