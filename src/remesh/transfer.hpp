// Field transfer from the old grid to the new one by barycentric interpolation.
#pragma once

namespace tolvena {

void rem_trpars();
void rem_barcord();
void rem_interpolate(double* field);

}  // namespace tolvena
