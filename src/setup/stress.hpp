// The initial lithostatic stress and the bottom reference pressure.
#pragma once

namespace tolvena {

void init_stress();

}  // namespace tolvena
