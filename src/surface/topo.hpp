// Surface processes: sedimentation and diffusion of the top surface and of the bottom boundary.
#pragma once

namespace tolvena {

void sed_topo();
void diff_topo();

}  // namespace tolvena
