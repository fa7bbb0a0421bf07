// Boundary forces: lithostatic side pressure and applied stress edges.
#pragma once

namespace tolvena {

void bc_update();

}  // namespace tolvena
