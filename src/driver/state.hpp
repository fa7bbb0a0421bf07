// The process-wide model state: one plain record per concern, one global instance each.
// Every array has static storage for the largest grid (600 x 200 elements); only the leading
// nz x nx (nodes) or (nz-1) x (nx-1) (elements) part carries model data.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "driver/array.hpp"

namespace tolvena {

// Capacities fixed at build time. The grid capacity is a build option (the CMake cache
// variables TOLVENA_MAX_NX and TOLVENA_MAX_NZ); the file formats do not depend on it.
#ifndef TOLVENA_MAX_NX
#define TOLVENA_MAX_NX 600
#endif
#ifndef TOLVENA_MAX_NZ
#define TOLVENA_MAX_NZ 200
#endif
constexpr int mnx = TOLVENA_MAX_NX;        // elements in x
constexpr int mnz = TOLVENA_MAX_NZ;        // elements in z
constexpr int mnx1 = mnx + 1;              // nodes in x
constexpr int mnz1 = mnz + 1;              // nodes in z
constexpr int maxzone = 10;                // grid zones per direction
constexpr int maxbc = 20;                  // boundary-condition segments
constexpr int maxph = 20;                  // phases
constexpr int maxinhom_table = 20;         // inhomogeneity table size
constexpr int maxinhom = 9;                // inhomogeneities accepted
constexpr int maxlayer = 20;               // phase layers
constexpr int maxsoft = 5;                 // softening points
constexpr int maxsbc = 3200;               // stress-boundary segments
constexpr int mnp = 4 * mnx;               // surface particles
constexpr int maxsurf = 1000;              // tracked surface points
constexpr int maxtri_old = 2 * mnx * mnz;  // old triangles during remeshing

// Seconds per year, the value of process.sec_year.
constexpr double seconds_per_year = 3.1558e7;

// A 20-character name, blank padded.
using Name20 = std::array<char, 20>;

// Node, element and triangle array shapes.
template <typename T>
using NodeArr = Arr<T, mnz1, mnx1>;
template <typename T>
using NodeArr2 = Arr<T, mnz1, mnx1, 2>;
template <typename T>
using ElemArr = Arr<T, mnz, mnx>;
template <typename T>
using TriArr = Arr<T, 4, mnz, mnx>;
using PhaseTab = Arr<double, maxph>;

// Grid size and zoning, boundary segments, viscosity limits, geotherm, dike injection,
// remeshing and surface processes.
struct Mesh {
    double x0, z0;                                  // left and top edges of the model, m
    double box_width, box_depth;                    // width, and signed depth (negative downwards), m
    Arr<double, maxzone> size_zone_x, size_zone_z;  // fraction of the width / depth in zone k
    double shorten_rem;                             // top-row width change that remeshes in mode 11, element widths
    double angle_rem;                               // smallest triangle angle before a remeshing, degrees
    double angle_min;                               // smallest triangle angle found by the last angle test, degrees
    double diff_top, diff_bot;                      // diffusivity of the top surface and of the bottom, m2/s
    double sed_switch, sed_rate;                    // sedimentation (1. on) and its rate, m/s
    int nx, nz;                                     // nodes in x and in z (one more than the elements)
    int nelem;                                      // number of elements, (nx - 1) (nz - 1)
    int nzone_x, nzone_z;                           // grid zones in x and in z (0: one uniform zone)
    Arr<int, maxzone> nelem_zone_x, nelem_zone_z;   // elements of x / z zone k
    int remesh_on, remesh_mode, angle_freq;         // remeshing (1 on), its mode, steps between angle tests
    double vmin, vmax;                              // viscosity limits, Pa s
    int ivisc_prof;    // initial viscosity profile of a code-11 main phase (0 const, 1 lin, 2 exp)
    double visc_grad;  // its gradient (Pa s/m, linear) or length (m, exponential)
    int igeotherm;     // initial geotherm option
    double geo_x0, geo_base, geo_amp, geo_width;      // geotherm anomaly: centre x, lithosphere base, change, width, m
    double ilitho_sides, iforce_bc;                   // lithostatic side pressure, boundary forces every step (1. on)
    int ny_inject;                                    // dike injection (0 none, 1 one-sided, 2 two-sided)
    double rate_inject_brittle, rate_inject_ductile;  // injection rate in the brittle / ductile part, m/s
    int iinj1, iinj2, jinj1, jinj2;                   // element columns and rows of the injection zone
    double Tsol, Tliq, xlatheat;                      // solidus, liquidus (deg C), latent heat (J/kg) of the magma
    int inj_nsteps;                                   // steps per injection cycle with dike stress
    double inj_wait;                                  // steps of waiting at the start of a cycle
    int inj_shape;                                    // dike stress over depth (0 uniform, 1 linear, 2 elliptical)
    int nsbc;                                         // number of stress-boundary segments in sbc_node, sbc_value
    int inj_cnt;                                      // injection counter, steps into the current cycle
    double Tcinj;                                     // depth below the column top of dike heating and latent heat, m
    double inject_sides;                              // sides the dike opens, 1 or 2 (from ny_inject)
    int nbc_seg;                                      // number of boundary segments
    Arr<int, maxbc> bc_side, bc_n1, bc_n2, bc_type;   // segment k: side, first and last node, code
    // Segment k profile, m/s or Pa:
    Arr<double, maxbc> bc_coef1, bc_coef2, bc_coef3, bc_coef4, bc_coef5, bc_coef6, bc_coef7, bc_coef8, bc_coef9;
    int remesh_phases;       // 1 while the phases go through the transfer
    int itemp_fixed;         // temperature held at its initial profile (1 on)
    double temp_base;        // temperature at the base of the lithosphere, deg C
    Arr<int, 8> spare_ints;  // eight integers read and not used
};

// Numerical control.
struct KolmCtrl {
    double dt_fix, frac_final, frac_start;     // fixed step (s); final and starting step fraction
    double vbc;                                // largest boundary speed, m/s
    double dt_mult, bal_low, bal_high;         // step adjustment factor; out-of-balance levels
    double frac_el, frac_maxw;                 // stable-step fraction of the altitude; Maxwell-time fraction
    double dtmax_therm;                        // largest stable heat step, s
    double dt_relax, dt_stable;                // Maxwell-limited and elastically stable steps, s
    double damp_coef;                          // damping coefficient of the node motion
    double bal_max;                            // largest out-of-balance ratio of the last step
    int mix_srate, mix_stress;                 // mixed discretisation of rates and stresses (1 on)
    int ivis_present;                          // 1 when some phase has a viscous part
    int nskip_bal, imass_scale;                // rows left out of the balance; inertial-mass mode
    int dtmass_freq, mass_freq;                // steps between time-step and mass updates
    int move_grid_on, ndim_stress, nvisc_upd;  // grid motion (1 on), out-of-plane stress, visc update steps
};

// Time and counters.
struct Process {
    double sec_year;   // seconds per year
    double time, dt;   // model time and time step, s
    int nloop, mstep;  // steps since the start, steps since the last remeshing
    int restarted;     // 1 when the run continues from a save
    double time_max;   // end time, s
    int navg_sr;       // averaging period of the strain rates, steps
    int ifresh;        // 1 on the first step after a start or a remeshing
};

// Output control.
struct Inout {
    double dt_print, dt_out, dt_save;  // progress-line, snapshot and save intervals, s (0 none)
    // 1 on: only the latest save is kept (in records 1 and 2 by turns) / every snapshot
    // overwrites record 1
    int keep_last_save, keep_last_out;
    // The snapshot switches of statement 65 (1 on):
    int io_vel, io_srII, io_eII, io_aps, io_sII, io_sxx, io_szz, io_sxz, io_pres, io_temp, io_melt, io_visc, io_phas,
        io_mark, io_src, io_spare, io_diss, io_forc, io_hfl, io_topo, io_tracer;
    int irphase, irtemp;         // phases / temperatures read from a file (positive on)
    Name20 phasefile, tempfile;  // names of those files
};

// Gravity and bottom support.
struct Stress {
    double g;                  // gravitational acceleration, m/s2
    double pisos;              // reference pressure at the bottom, Pa
    double drho_bot;           // density added to the substratum, kg/m3
    double spare_stress;       // read and not used
    int ibot_support, ph_bot;  // bottom support mode; phase of the substratum
};

// Heat.
struct Therm {
    double t_top, t_bot;                 // surface and bottom temperature, deg C
    double rad_heat0, rad_depth;         // radiogenic heat at z = 0 (W/kg), e-folding depth (km)
    double temp_pert;                    // temperature added to the node box, deg C
    double bot_bc;                       // bottom temperature (deg C) or heat flux (W/m2)
    double time_therm, dt_therm;         // time of the last heat update and its step, s
    int imode_therm;                     // thermal mode (2: heat transport only)
    int istress_therm;                   // thermal stresses (positive on)
    int itemp_bc;                        // bottom thermal boundary (1 temperature, 2 heat flux)
    int ipert1, ipert2, jpert1, jpert2;  // node columns and rows of the perturbation box
    int ishear_heat;                     // shear heating in the heat equation (1 on)
    int nterm;                           // number of heat updates
};

// Per-phase properties (tables indexed by phase 1..20) and the plasticity tables.
struct Rheol {
    // Per phase: viscosity of a linear phase (Pa s), reference density (kg/m3), thermal expansion (1/K),
    // compressibility (1/Pa), creep exponent n, pre-factor A (MPa^-n/s) and activation energy (J/mol), Lame
    // parameter and shear modulus (Pa), cohesion and its random amplitude (Pa), friction angle, its random
    // amplitude and dilation angle (degrees), conductivity (W/(m K)), heat capacity (J/(kg K)), start, end and kink
    // of the melting curve (deg C), melt fraction at the kink:
    PhaseTab visc_ref, rho0, alpha_t, beta_p, creep_n, creep_a, creep_e, lame_l, lame_m, coh_ph, coh_rnd, phi_ph,
        phi_rnd, psi_ph, conductivity, heat_cap, melt_ts, melt_tl, melt_tk, melt_fk;
    double tens_max;  // tension cut-off, Pa
    // Softening point k: plastic strain, angles (deg), cohesion (Pa):
    Arr<double, maxsoft> sf_aps, sf_phi, sf_psi, sf_coh;
    double inhom_aps;               // plastic strain of the weak lines
    double t_heal;                  // healing time of the plastic strain, s (0 none)
    int nphase, main_phase;         // number of phases; the phase everywhere not painted otherwise
    Arr<int, maxph> irheol;         // rheology code of phase p
    int spare_soft;                 // read and not used
    int nsegments, ninhom, nlayer;  // softening points, inhomogeneities, phase layers
    // Inhomogeneity k: element box, phase, geometry:
    Arr<int, maxinhom_table> inhom_i1, inhom_i2, inhom_j1, inhom_j2, inhom_phase, inhom_geom;
    Arr<int, maxlayer> layer_top, layer_bot, layer_phase;       // layer k: top and bottom element rows, phase
    int inj_phase_mode;                                         // phase of the injection zone on remeshing
    double imove_inject;                                        // injection zone follows the hottest column (1. on)
    int ipulse;                                                 // magma pulse schedule (1 on)
    double pulse_start, pulse_length, pulse_rate, pulse_rate2;  // pulse start and length (Myr), rates (m/s)
};

// Mechanical fields.
struct AllArrays {
    NodeArr2<double> vel;                    // node velocity (x, z), m/s
    Arr<double, 3, 4, mnz, mnx> tri_srate;   // strain rate (xx, zz, xz) of each triangle, 1/s
    Arr<double, 3, mnz, mnx> strain;         // accumulated strain (xx, zz, xz) of each element
    NodeArr2<double> force, force_abs;       // net node force and the sum of its magnitudes, N/m
    NodeArr<double> mass_real, mass_inert;   // real and inertial node masses, kg/m
    Arr<double, 4, 4, mnz, mnx> tri_stress;  // stress (xx, zz, xz, yy) of each triangle, Pa
    ElemArr<double> melt_frac;               // melt fraction, 0..1
};

// Geometry and material identity.
struct GeomArrays {
    NodeArr2<double> cord;       // node coordinates (x, z), m
    TriArr<double> area;         // 1/(2 A) of each triangle, A its signed area, 1/m2
    ElemArr<double> phasez;      // phase of each element (a whole number)
    ElemArr<double> rmarker;     // element marker, carried with the material
    TriArr<double> dvol;         // relative area change of each triangle in the last step
    Arr<double, mnx1, 2> topo0;  // initial surface nodes (x, z), m
};

// Temperature.
struct TempArrays {
    NodeArr<double> temp;     // temperature, deg C
    NodeArr<double> temp0;    // temperature of the last heat update, deg C
    ElemArr<double> source;   // radiogenic heat production, W/kg
    ElemArr<double> shrheat;  // shear heating, W/m3
};

// Rheology state.
struct RheolArrays {
    ElemArr<double> aps;    // accumulated plastic strain
    ElemArr<double> visc;   // viscosity, Pa s
    ElemArr<int> irh_mode;  // law that set the stresses in the last step
    ElemArr<double> e2sr;   // second invariant of the averaged strain rate, 1/s
};

// Boundary conditions.
struct Boundc {
    NodeArr2<double> bc_vel;           // prescribed node velocity (x, z), m/s
    NodeArr2<int> bc_fixed;            // 1 where that velocity component is prescribed
    Arr<double, maxsbc, 3> sbc_value;  // stress-boundary segment values, Pa
    Arr<int, maxsbc, 4> sbc_node;      // stress-boundary segment nodes and side
};

// Single tracer and the surface-tracking switches.
struct Tracers {
    double tr_on;         // single tracer (positive on)
    double tr_x0, tr_z0;  // its initial position, m
    double tr_x, tr_z;    // its position, m
    int tr_ie, tr_je;     // its element column and row
    double surf_on;       // surface tracking (positive on)
    int nsurf;            // number of tracked surface points
};

// Tracked surface points.
struct SurfaceTracer {
    // Point k: x, z (m), element, home x, last x, z (m):
    Arr<double, maxsurf> surf_x, surf_z, surf_ie, surf_je, surf_x0, surf_xo, surf_zo;
};

// Surface particles.
struct Particles {
    int np;                   // number of surface particles
    int part_per_el;          // particles per element width
    Arr<double, mnp> xp, zp;  // particle position, m
};

// Work tables of the remeshing field transfer.
struct Remesh {
    int rm_nz, rm_nx;                 // rows and columns of the grid being transferred
    NodeArr2<double> rm_old, rm_new;  // old and new points of the transfer (x, z), m
    Arr<double, maxtri_old> rm_a1, rm_bx1, rm_cz1, rm_a2, rm_bx2, rm_cz2;  // linear-form coefficients of old triangles
    NodeArr<int> rm_tri;                                                   // old triangle holding each new point
    NodeArr<double> rm_w1, rm_w2, rm_w3;                                   // its barycentric weights
};

// Random intrusion schedule.
struct Intrus {
    int nintr;                    // number of intrusions made
    double intr_flux, intr_size;  // intrusion flux and block size
    double intr_temp;             // intrusion temperature, deg C
    int intr_phase;               // phase of the intruded elements
    int intr_i1, intr_i2;         // element columns of the start range
    int intr_j1, intr_j2;         // element rows of the start range
    int intr_ncol, intr_nrow;     // block size in columns and rows
};

// Hydrothermal conductivity settings.
struct Hydroth {
    double xmaxdepth, xmaxt, xmaxstr, xenhc1, xenhc2;  // depth (m), temperature, strain limits, enhancements
};

// Optional features switched on by the presence of their input file.
struct Hooks {
    int intrus_on;  // intrusions on ("intrus.inp" present)
    int hydro_on;   // hydrothermal conductivity on ("hydrother.inp" present)
};

// Diagnostics of the Maxwell update, written and cleared every 1000 steps.
struct Temporary {
    double max_de_trace;  // largest strain-trace change, since the last report
    double max_dvol;      // largest volume change, since the last report
};

inline Mesh mesh;
inline KolmCtrl kolm_ctrl;
inline Process process;
inline Inout inout;
inline Stress stress;
inline Therm therm;
inline Rheol rheol;
inline AllArrays all_arrays;
inline GeomArrays geom_arrays;
inline TempArrays temp_arrays;
inline RheolArrays rheol_arrays;
inline Boundc boundc;
inline Tracers tracers;
inline SurfaceTracer surface_tracer;
inline Particles particles;
inline Remesh remesh;
inline Intrus intrus;
inline Hydroth hydroth;
inline Hooks hooks;
inline Temporary temporary;

// Widens a single-precision constant: the model holds some constants in single precision.
constexpr double sp(float v) {
    return static_cast<double>(v);
}

// Rounds a double to single precision and back.
inline double to_sp(double v) {
    return static_cast<double>(static_cast<float>(v));
}

// A Name20 as text with trailing blanks removed.
std::string name20_trim(const Name20& n);
// Stores text in a Name20, padded with blanks or cut to 20 characters.
void name20_set(Name20& n, const std::string& s);

// Zeroes every record (the state of a fresh process); used by tests between cases.
void reset_state();

}  // namespace tolvena
