// Heat transport: conduction with radiogenic and shear heating on its own step.
#pragma once

namespace tolvena {

void ko_therm();

}  // namespace tolvena
