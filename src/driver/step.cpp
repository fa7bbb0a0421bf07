// One time step of the model (kolm_) and the new-start sequence (setkolm), as call lists.
// reads: the switches of mesh, rheol, therm, kolm_ctrl, process   writes: process (nloop, mstep, time, dt),
// therm.time_therm, aps
// reads: temp, bal_max, dt_stable, dt_relax, dtmax_therm; force, vel, cord, tri_stress (to name
//        the first value that is not finite when the step diverged)
// writes: temp0
#include "driver/step.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/codes.hpp"
#include "io/finite.hpp"
#include "io/fmt.hpp"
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

namespace {

// The first value that is not finite, coordinates first (a node that moved beyond the range
// of the numbers spoils the forces and stresses around it), then velocities, nodal forces and
// the triangle stresses; "" when all are finite.
std::string first_not_finite() {
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    const auto in_nodes = [&](const char* field, const auto& a) -> std::string {
        for (int i = 1; i <= nx; ++i)
            for (int j = 1; j <= nz; ++j)
                for (int k = 1; k <= 2; ++k)
                    if (!std::isfinite(a(j, i, k)))
                        return std::string(field) + (k == 1 ? " x" : " z") + " of " + node_at(j, i) + " = " +
                               free_real(a(j, i, k));
        return "";
    };
    for (const std::string& found :
         {in_nodes("cord", geom_arrays.cord), in_nodes("vel", all_arrays.vel), in_nodes("force", all_arrays.force)})
        if (!found.empty()) return found;
    const auto& s = all_arrays.tri_stress;
    for (int i = 1; i <= nx - 1; ++i)
        for (int j = 1; j <= nz - 1; ++j)
            for (int t = 1; t <= 4; ++t)
                for (int c = 1; c <= 4; ++c)
                    if (!std::isfinite(s(c, t, j, i)))
                        return "tri_stress component " + std::to_string(c) + " of triangle " + std::to_string(t) +
                               " of " + element_at(j, i) + " = " + free_real(s(c, t, j, i));
    return "";
}

}  // namespace

void stop_if_diverged() {
    const auto& kc = kolm_ctrl;
    const struct {
        const char* what;
        double value;
    } reductions[] = {{"the out-of-balance ratio bal_max", kc.bal_max},
                      {"the stable step dt_stable", kc.dt_stable},
                      {"the Maxwell step limit dt_relax", kc.dt_relax},
                      {"the stable heat step dtmax_therm", kc.dtmax_therm}};
    for (const auto& r : reductions)
        if (!std::isfinite(r.value)) stop_diverged(r.what, r.value);
}

void stop_diverged(const std::string& what, double value) {
    const std::string found = first_not_finite();
    const std::string text = "the model diverged at step " + std::to_string(process.nloop) + " (time " +
                             free_real(process.time / process.sec_year / 1.0e6) + " Myr): " + what + " is " +
                             free_real(value) +
                             (found.empty() ? std::string() : "; the first value that is not finite is " + found) +
                             ". Nothing of this step is written; the run stops";
    sysmsg(text);
    fatal("tolvena: " + text);
}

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
    stop_if_diverged();                                                // a step that went non-finite ends the run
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
