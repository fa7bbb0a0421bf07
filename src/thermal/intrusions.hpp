// Random emplacement of magma bodies from the schedule "intrus.inp".
#pragma once

namespace tolvena {

void readintrusions();
void makeintrusions();

}  // namespace tolvena
