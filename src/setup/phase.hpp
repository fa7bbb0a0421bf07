// The initial phase layout: background, layers, phase file, inhomogeneities, element markers.
#pragma once

namespace tolvena {

// Sets phasez, rmarker, ivis_present, and aps along weak lines (type-4 inhomogeneities).
void init_phase();

// Phase number of a stored phase value: the nearest entry of the valid-phase list
// (main_phase, then layer_phase(1..nlayer)); ties keep the earlier entry.
int iphase(double phz);

// Height in element rows of a Gaussian bump of the given width and amplitude at column i.
int itop_geom(int i, int centre, int width, int amp);

// Reads "phasedat.inp": the valid-phase list (nlayer, layer_phase) and phasez of the active grid.
void read_phasedat();

// Sets ivis_present: 1 when an active element has a phase with a viscous rheology code.
void set_ivis_present();

}  // namespace tolvena
