// Snapshots of the fields for visualisation.
#pragma once

namespace tolvena {

void outkolm();

}  // namespace tolvena
