// One time step of the model (kolm_) and the new-start sequence (setkolm), as call lists.
// reads: the switches of mesh, rheol, therm, kolm_ctrl, process   writes: process (nloop, mstep, time, dt),
// therm.time_therm, aps
// reads: temp
// writes: temp0
#include "driver/step.hpp"

#include <algorithm>

#include "driver/state.hpp"
#include "input/codes.hpp"
#include "mechanics/bc_update.hpp"
#include "mechanics/masses.hpp"
#include "mechanics/node.hpp"
#include "mechanics/rheol.hpp"
#include "mechanics/srate.hpp"
#include "setup/areas.hpp"
#include "setup/bc.hpp"
#include "setup/cord.hpp"
#include "setup/phase.hpp"
#include "setup/stress.hpp"
#include "setup/temp.hpp"
#include "surface/move.hpp"
#include "thermal/inject.hpp"
#include "thermal/pulse.hpp"
#include "thermal/therm.hpp"

namespace tolvena {

void kolm_() {
    if (rheol.imove_inject == 1.0) move_inject();  // follow the hottest column with the dike zone
    if (rheol.ipulse == 1) cut_m();                // injection rate of a magma pulse
    // heat transport on its own step, once a tenth of its stable step has elapsed
    if (process.time - therm.time_therm > kolm_ctrl.dtmax_therm / 10.0 && mesh.itemp_fixed != 1) ko_therm();
    if (therm.imode_therm == therm_mode::heat_only) return;  // heat-only mode: no mechanics, dt unchanged

    ko_srate();                                                        // triangle strain rates
    ko_rheol();                                                        // stresses by phase law
    if (mesh.ny_inject > 0 && mesh.itemp_fixed != 1) ko_injectheat();  // dike heating
    if (mesh.iforce_bc == 1.0) bc_update();                            // boundary forces
    ko_node();                                                         // nodal forces and velocities
    ko_move();                                                         // grid motion and surface processes
    if (process.nloop % kolm_ctrl.mass_freq == 0) rmasses();           // masses
    if (process.nloop % kolm_ctrl.dtmass_freq == 0) dt_mass();         // step limits
    dt_adjust();                                                       // dt from the out-of-balance
}

void setkolm() {
    process.nloop = 0;
    process.mstep = 0;
    process.time = 0.0;
    init_cord();                                   // the grid
    rheol_arrays.aps.fill(0.0);                    // no plastic strain over the whole storage
    init_phase();                                  // phases
    init_areas();                                  // triangle geometry
    init_temp();                                   // temperature
    temp_arrays.temp0 = temp_arrays.temp;          // no thermal stress before the first heat update
    init_stress();                                 // lithostatic stress
    init_bc();                                     // boundary conditions
    rmasses();                                     // masses
    if (kolm_ctrl.ivis_present == 1) init_visc();  // viscosities
    dt_mass();                                     // step limits
    process.dt = std::min(kolm_ctrl.dt_relax, kolm_ctrl.dt_stable);
    therm.time_therm = 0.0;
}

}  // namespace tolvena
