// The single tracer and the element searches shared with the surface tracking.
#pragma once

namespace tolvena {

void init_tracer();
void remesh_tracer();

}  // namespace tolvena
