// Triangle geometry: the inverse double areas of the four triangles of every element, and summed element areas.
#pragma once

namespace tolvena {

void init_areas();
double total_area(int iph);

}  // namespace tolvena
