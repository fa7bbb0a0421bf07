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
    double x0, z0;
    double box_width, box_depth;
    Arr<double, maxzone> size_zone_x, size_zone_z;
    double shorten_rem;
    double angle_rem;
    double angle_min;
    double diff_top, diff_bot;
    double sed_switch, sed_rate;
    int nx, nz;
    int nelem;
    int nzone_x, nzone_z;
    Arr<int, maxzone> nelem_zone_x, nelem_zone_z;
    int remesh_on, remesh_mode, angle_freq;
    double vmin, vmax;
    int ivisc_prof;
    double visc_grad;
    int igeotherm;
    double geo_x0, geo_base, geo_amp, geo_width;
    double ilitho_sides, iforce_bc;
    int ny_inject;
    double rate_inject_brittle, rate_inject_ductile;
    int iinj1, iinj2, jinj1, jinj2;
    double Tsol, Tliq, xlatheat;
    int inj_nsteps;
    double inj_wait;
    int inj_shape;
    int nsbc;
    int inj_cnt;
    double Tcinj;
    double inject_sides;
    int nbc_seg;
    Arr<int, maxbc> bc_side, bc_n1, bc_n2, bc_type;
    Arr<double, maxbc> bc_coef1, bc_coef2, bc_coef3, bc_coef4, bc_coef5, bc_coef6, bc_coef7, bc_coef8, bc_coef9;
    int remesh_phases;
    int itemp_fixed;
    double temp_base;
    Arr<int, 8> spare_ints;
};

// Numerical control.
struct KolmCtrl {
    double dt_fix, frac_final, frac_start;
    double vbc;
    double dt_mult, bal_low, bal_high;
    double frac_el, frac_maxw;
    double dtmax_therm;
    double dt_relax, dt_stable;
    double damp_coef;
    double bal_max;
    int mix_srate, mix_stress;
    int ivis_present;
    int nskip_bal, imass_scale;
    int dtmass_freq, mass_freq;
    int move_grid_on, ndim_stress, nvisc_upd;
};

// Time and counters.
struct Process {
    double sec_year;
    double time, dt;
    int nloop, mstep;
    int restarted;
    double time_max;
    int navg_sr;
    int ifresh;
};

// Output control.
struct Inout {
    double dt_print, dt_out, dt_save;
    int keep_last_save, keep_last_out;
    int io_vel, io_srII, io_eII, io_aps, io_sII, io_sxx, io_szz, io_sxz, io_pres, io_temp, io_melt, io_visc, io_phas,
        io_mark, io_src, io_spare, io_diss, io_forc, io_hfl, io_topo, io_tracer;
    int irphase, irtemp;
    Name20 phasefile, tempfile;
};

// Gravity and bottom support.
struct Stress {
    double g;
    double pisos;
    double drho_bot;
    double spare_stress;
    int ibot_support, ph_bot;
};

// Heat.
struct Therm {
    double t_top, t_bot;
    double rad_heat0, rad_depth;
    double temp_pert;
    double bot_bc;
    double time_therm, dt_therm;
    int imode_therm;
    int istress_therm;
    int itemp_bc;
    int ipert1, ipert2, jpert1, jpert2;
    int ishear_heat;
    int nterm;
};

// Per-phase properties (tables indexed by phase 1..20) and the plasticity tables.
struct Rheol {
    PhaseTab visc_ref, rho0, alpha_t, beta_p, creep_n, creep_a, creep_e, lame_l, lame_m, coh_ph, coh_rnd, phi_ph,
        phi_rnd, psi_ph, conductivity, heat_cap, melt_ts, melt_tl, melt_tk, melt_fk;
    double tens_max;
    Arr<double, maxsoft> sf_aps, sf_phi, sf_psi, sf_coh;
    double inhom_aps;
    double t_heal;
    int nphase, main_phase;
    Arr<int, maxph> irheol;
    int spare_soft;
    int nsegments, ninhom, nlayer;
    Arr<int, maxinhom_table> inhom_i1, inhom_i2, inhom_j1, inhom_j2, inhom_phase, inhom_geom;
    Arr<int, maxlayer> layer_top, layer_bot, layer_phase;
    int inj_phase_mode;
    double imove_inject;
    int ipulse;
    double pulse_start, pulse_length, pulse_rate, pulse_rate2;
};

// Mechanical fields.
struct AllArrays {
    NodeArr2<double> vel;
    Arr<double, 3, 4, mnz, mnx> tri_srate;
    Arr<double, 3, mnz, mnx> strain;
    NodeArr2<double> force, force_abs;
    NodeArr<double> mass_real, mass_inert;
    Arr<double, 4, 4, mnz, mnx> tri_stress;
    ElemArr<double> melt_frac;
};

// Geometry and material identity.
struct GeomArrays {
    NodeArr2<double> cord;
    TriArr<double> area;
    ElemArr<double> phasez;
    ElemArr<double> rmarker;
    TriArr<double> dvol;
    Arr<double, mnx1, 2> topo0;
};

// Temperature.
struct TempArrays {
    NodeArr<double> temp;
    NodeArr<double> temp0;
    ElemArr<double> source;
    ElemArr<double> shrheat;
};

// Rheology state.
struct RheolArrays {
    ElemArr<double> aps;
    ElemArr<double> visc;
    ElemArr<int> irh_mode;
    ElemArr<double> e2sr;
};

// Boundary conditions.
struct Boundc {
    NodeArr2<double> bc_vel;
    NodeArr2<int> bc_fixed;
    Arr<double, maxsbc, 3> sbc_value;
    Arr<int, maxsbc, 4> sbc_node;
};

// Single tracer and the surface-tracking switches.
struct Tracers {
    double tr_on;
    double tr_x0, tr_z0;
    double tr_x, tr_z;
    int tr_ie, tr_je;
    double surf_on;
    int nsurf;
};

// Tracked surface points.
struct SurfaceTracer {
    Arr<double, maxsurf> surf_x, surf_z, surf_ie, surf_je, surf_x0, surf_xo, surf_zo;
};

// Surface particles.
struct Particles {
    int np;
    int part_per_el;
    Arr<double, mnp> xp, zp;
};

// Work tables of the remeshing field transfer.
struct Remesh {
    int rm_nz, rm_nx;
    NodeArr2<double> rm_old, rm_new;
    Arr<double, maxtri_old> rm_a1, rm_bx1, rm_cz1, rm_a2, rm_bx2, rm_cz2;
    NodeArr<int> rm_tri;
    NodeArr<double> rm_w1, rm_w2, rm_w3;
};

// Random intrusion schedule.
struct Intrus {
    int nintr;
    double intr_flux, intr_size;
    double intr_temp;
    int intr_phase;
    int intr_i1, intr_i2;
    int intr_j1, intr_j2;
    int intr_ncol, intr_nrow;
};

// Hydrothermal conductivity settings.
struct Hydroth {
    double xmaxdepth, xmaxt, xmaxstr, xenhc1, xenhc2;
};

// Optional features switched on by the presence of their input file.
struct Hooks {
    int intrus_on;
    int hydro_on;
};

// Diagnostics of the Maxwell update, written and cleared every 1000 steps.
struct Temporary {
    double max_de_trace;
    double max_dvol;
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
