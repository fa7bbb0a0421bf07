// Surface particles that ride on the top of the model.
#pragma once

namespace tolvena {

void particle_seed();
void particle_move();

}  // namespace tolvena
