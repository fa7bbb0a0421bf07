// The injection-rate schedule of a magma pulse.
#pragma once

namespace tolvena {

void cut_m();

}  // namespace tolvena
