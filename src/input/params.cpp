// The parameter file "tolvena.inp": every statement read into the state records, the unit
// conversions, node counts and the side files "platform.s" and "nxnz.0"; then the auxiliary
// inputs and the range checks that keep every later index inside the grid and the tables.
// reads: process.sec_year   writes: mesh, kolm_ctrl, process, inout, stress, therm, rheol,
//        tracers, particles (every parameter member); "platform.s", "nxnz.0"
#include "input/params.hpp"

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/codes.hpp"
#include "input/freefmt.hpp"
#include "input/verify.hpp"
#include "io/binfile.hpp"
#include "thermal/hydro.hpp"
#include "thermal/intrusions.hpp"

namespace tolvena {

namespace {

// Used in both directions: statement() multiplies a kyr value by it on the way in, and
// check_single_range() divides it out again to get back the number the file held.
constexpr double kyr = 1000.0;      // years per thousand years
// The division by it happens only for a prescribed flux (itemp_bc 2), and check_single_range()
// multiplies by it under the same condition. The two conditions must stay alike, or a refusal
// would quote a number that is not in the file.
constexpr double mw_to_w = 1000.0;  // a bottom heat flux is given in mW/m2
// Upper limit for nsurf in check_ranges(), where it is enforced whether surface tracking is on or
// off.
constexpr int max_surf_points = maxsurf;

// Picks the reader's item kind from the member's C++ type at compile time, so a row of the table
// cannot claim a kind that differs from the member it fills. That matters because the reader casts
// a void pointer back to int, double or Name20 on the strength of the kind alone.
template <typename T>
constexpr ItemKind kind_of() {
    if constexpr (std::is_same_v<T, int>)
        return ItemKind::Int;
    else if constexpr (std::is_same_v<T, double>)
        return ItemKind::Real;
    else {
        // The condition depends on T, so it is evaluated only when this branch is instantiated: a
        // member of another type, say float or bool, stops the build here instead of being written
        // through a pointer of the wrong type.
        static_assert(std::is_same_v<T, Name20>);
        return ItemKind::Text;
    }
}

// The record and the member are template arguments, so each instantiation is a plain function with
// the signature void*(int) whose address fits in a constant table. The index is unnamed because a
// scalar has just one address; it is there so that scalars and table entries are reached through
// the same call.
template <auto& R, auto M>
void* at_scalar(int) {
    // Takes the address of the global state record's own member, so what the reader stores through
    // it lands directly in the state, with no copy step afterwards.
    return &(R.*M);
}
// Counterpart of at_scalar for a table member: the address comes from the table's call operator
// with index k. Callers in this file count k from 1, and k must not exceed the table's size, which
// is why the counts are checked before the repeated statements are read.
template <auto& R, auto M>
void* at_entry(int k) {
    return &(R.*M)(k);
}

// Builds the field of a member that holds a single value. The item kind follows from the member's
// type, and the address is left as a function to be called when the statement is read.
template <auto& R, auto M>
constexpr ParamField scalar(const char* name) {
    using T = std::remove_cvref_t<decltype(R.*M)>;
    // Span 0 marks a scalar: statement() then uses the plain name and check_single_range() looks
    // at it once, with index 0.
    return {name, kind_of<T>(), &at_scalar<R, M>, 0};
}

// Builds the field of a table member. With the default span of -1 one reading of the statement
// fills one entry, the one numbered by the repetition; with a positive span one reading fills
// entries 1 to span, as for spare_ints with 8.
template <auto& R, auto M>
constexpr ParamField entry(const char* name, int span = -1) {
    using A = std::remove_cvref_t<decltype(R.*M)>;
    using T = typename decltype(A::data)::value_type;
    // The kind comes from the element type of the table's `data` member, not from the table type
    // itself, which kind_of() would refuse.
    return {name, kind_of<T>(), &at_entry<R, M>, span};
}

// Values that the file holds but the model does not use.
struct Ignored {
    // Needs a real destination even though nothing uses the value: the reader writes each item
    // through its pointer, and the token must be consumed and checked as a real like the others.
    double real26;
};
// An object at namespace scope, because scalar<> takes the record as a reference template argument
// and that requires static storage; a local variable would not compile there.
Ignored ignored;

// The members of the parameter file, in file order: statement, member (its type from the
// state), meaning, unit in the file, conversion, allowed values. The reading sequence in
// read_statements adds the counts of the repeated statements, the derived values and the
// side files.
const ParamRow statements[] = {
    {1, scalar<mesh, &Mesh::nx>("nx"), "elements in x", "elements", Conv::elements_to_nodes,
     "1..mnx, the grid capacity (600 unless built otherwise)"},
    {1, scalar<mesh, &Mesh::nz>("nz"), "elements in z", "elements", Conv::elements_to_nodes,
     "1..mnz, the grid capacity (200 unless built otherwise)"},
    {2, scalar<mesh, &Mesh::x0>("x0"), "x of the left edge of the model", "m"},
    {2, scalar<mesh, &Mesh::z0>("z0"), "z of the top edge of the model", "m"},
    {3, scalar<mesh, &Mesh::box_width>("box_width"), "horizontal extent of the model", "m"},
    {3, scalar<mesh, &Mesh::box_depth>("box_depth"), "signed vertical extent, negative downwards", "m"},
    {4, scalar<mesh, &Mesh::nzone_x>("nzone_x"), "number of grid zones in x (0: one uniform zone)", "", Conv::none,
     "at most 10"},
    {5, entry<mesh, &Mesh::nelem_zone_x>("nelem_zone_x"), "elements of x zone k", "", Conv::none,
     "the zones add up to nx"},
    {5, entry<mesh, &Mesh::size_zone_x>("size_zone_x"), "fraction of the width taken by x zone k", "", Conv::none,
     "the fractions add up to 1 within 1e-4"},
    {6, scalar<mesh, &Mesh::nzone_z>("nzone_z"), "number of grid zones in z (0: one uniform zone)", "", Conv::none,
     "at most 10"},
    {7, entry<mesh, &Mesh::nelem_zone_z>("nelem_zone_z"), "elements of z zone k", "", Conv::none,
     "the zones add up to nz"},
    {7, entry<mesh, &Mesh::size_zone_z>("size_zone_z"), "fraction of the depth taken by z zone k", "", Conv::none,
     "the fractions add up to 1 within 1e-4"},
    {8, scalar<particles, &Particles::part_per_el>("part_per_el"),
     "surface particles per element width (positive: particles on)"},
    {9, scalar<tracers, &Tracers::tr_on>("tr_on"), "single tracer (positive: on)"},
    {9, scalar<tracers, &Tracers::tr_x0>("tr_x0"), "initial x of the tracer", "m"},
    {9, scalar<tracers, &Tracers::tr_z0>("tr_z0"), "initial z of the tracer", "m"},
    {10, scalar<tracers, &Tracers::surf_on>("surf_on"), "surface tracking (positive: on)"},
    {10, scalar<tracers, &Tracers::nsurf>("nsurf"), "number of tracked surface points", "", Conv::none,
     "at most 1000; at least 1 when surf_on is positive"},
    {11, scalar<mesh, &Mesh::iforce_bc>("iforce_bc"), "boundary forces assembled every step (1.: on)", "", Conv::none,
     "0. or 1."},
    {11, scalar<mesh, &Mesh::ilitho_sides>("ilitho_sides"),
     "lithostatic pressure on the left and right sides (1.: on)"},
    {12, scalar<mesh, &Mesh::nbc_seg>("nbc_seg"), "number of boundary segments", "", Conv::none, "at most 20"},
    {13, entry<mesh, &Mesh::bc_side>("bc_side"), "side of segment k", "", Conv::none, "", bc_sides},
    {13, entry<mesh, &Mesh::bc_n1>("bc_n1"), "first node of segment k along its side", "", Conv::none,
     "1..nz+1 on the left and right, 1..nx+1 on the bottom and top"},
    {13, entry<mesh, &Mesh::bc_n2>("bc_n2"), "last node of segment k along its side", "", Conv::none,
     "as bc_n1; a continuation's nodes stay on its side"},
    {13, entry<mesh, &Mesh::bc_type>("bc_type"), "code of segment k", "", Conv::none, "", bc_codes},
    {13, entry<mesh, &Mesh::bc_coef1>("bc_coef1"), "profile f(s): constant term c1", "m/s or Pa"},
    {13, entry<mesh, &Mesh::bc_coef2>("bc_coef2"), "profile f(s): linear term c2 (times s, 0..1 along the segment)",
     "m/s or Pa"},
    {13, entry<mesh, &Mesh::bc_coef3>("bc_coef3"), "profile f(s): quadratic term c3 (times s^2)", "m/s or Pa"},
    {13, entry<mesh, &Mesh::bc_coef4>("bc_coef4"), "profile f(s): amplitude c4 of the cosine term", "m/s or Pa"},
    {13, entry<mesh, &Mesh::bc_coef5>("bc_coef5"), "profile f(s): periods c5 of the cosine over the segment"},
    {13, entry<mesh, &Mesh::bc_coef6>("bc_coef6"), "profile f(s): amplitude c6 of the sine term", "m/s or Pa"},
    {13, entry<mesh, &Mesh::bc_coef7>("bc_coef7"), "profile f(s): periods c7 of the sine over the segment"},
    {13, entry<mesh, &Mesh::bc_coef8>("bc_coef8"), "profile f(s): inverse width c8 of the Gaussian envelope"},
    {13, entry<mesh, &Mesh::bc_coef9>("bc_coef9"), "profile f(s): centre c9 of the Gaussian envelope (0..1)"},
    {14, scalar<stress, &Stress::ibot_support>("ibot_support"),
     "bottom support (positive: on; 2: reference pressure from the first column)"},
    {14, scalar<stress, &Stress::pisos>("pisos"), "reference pressure at the bottom", "Pa"},
    {14, scalar<stress, &Stress::ph_bot>("ph_bot"), "phase of the substratum", "", Conv::none,
     "1..nphase when ibot_support is positive"},
    {14, scalar<stress, &Stress::drho_bot>("drho_bot"), "density added to the substratum", "kg/m3"},
    {14, scalar<stress, &Stress::spare_stress>("spare_stress"), "read and not used"},
    {15, scalar<stress, &Stress::g>("g"), "gravitational acceleration", "m/s2"},
    {16, scalar<therm, &Therm::imode_therm>("imode_therm"), "thermal mode", "", Conv::none, "", therm_modes},
    {17, scalar<therm, &Therm::istress_therm>("istress_therm"),
     "thermal stresses from the temperature change (positive: on)"},
    {18, scalar<therm, &Therm::ishear_heat>("ishear_heat"), "shear heating in the heat equation (1: on)"},
    {19, scalar<therm, &Therm::t_top>("t_top"), "surface temperature", "deg C"},
    {20, scalar<therm, &Therm::t_bot>("t_bot"), "bottom temperature", "deg C"},
    {21, scalar<therm, &Therm::rad_heat0>("rad_heat0"), "radiogenic heat production at z = 0", "W/kg"},
    {21, scalar<therm, &Therm::rad_depth>("rad_depth"), "e-folding depth of the radiogenic heat production", "km"},
    {22, scalar<therm, &Therm::itemp_bc>("itemp_bc"), "bottom thermal boundary", "", Conv::none, "", temp_bcs},
    {22, scalar<therm, &Therm::bot_bc>("bot_bc"), "bottom temperature, or heat flux when itemp_bc is 2",
     "deg C or mW/m2", Conv::mw_to_w_flux},
    {23, scalar<therm, &Therm::temp_pert>("temp_pert"), "temperature added to a box of nodes (positive: on)", "deg C"},
    {23, scalar<therm, &Therm::ipert1>("ipert1"), "first node column of the box", "", Conv::none,
     "1..nx+1 when temp_pert is positive and the box is not empty"},
    {23, scalar<therm, &Therm::ipert2>("ipert2"), "last node column of the box", "", Conv::none, "1..nx+1"},
    {23, scalar<therm, &Therm::jpert1>("jpert1"), "first node row of the box", "", Conv::none, "1..nz+1"},
    {23, scalar<therm, &Therm::jpert2>("jpert2"), "last node row of the box", "", Conv::none, "1..nz+1"},
    {24, scalar<inout, &Inout::irtemp>("irtemp"), "initial temperatures read from the file tempfile (positive: on)"},
    {25, scalar<inout, &Inout::tempfile>("tempfile"),
     "name of the initial-temperature file (a line read and ignored when irtemp is not positive)", "", Conv::none,
     "up to 20 characters"},
    {26, scalar<ignored, &Ignored::real26>("unused_real"), "read and ignored"},
    {27, scalar<mesh, &Mesh::itemp_fixed>("itemp_fixed"), "temperature held at its initial profile (1: on)"},
    {27, scalar<mesh, &Mesh::temp_base>("temp_base"), "temperature at the base of the thermal lithosphere", "deg C"},
    {28, entry<mesh, &Mesh::spare_ints>("spare_ints", 8), "eight integers read and not used"},
    {29, scalar<rheol, &Rheol::nphase>("nphase"), "number of phases", "", Conv::none, "at most 20"},
    {30, entry<rheol, &Rheol::irheol>("irheol"), "rheology code of phase p", "", Conv::none, "", rheol_codes},
    {30, entry<rheol, &Rheol::visc_ref>("visc_ref"),
     "viscosity of the initial profile of a main phase of code 11; not used otherwise", "Pa s"},
    {30, entry<rheol, &Rheol::rho0>("rho0"), "reference density", "kg/m3"},
    {30, entry<rheol, &Rheol::alpha_t>("alpha_t"), "thermal expansion coefficient", "1/K"},
    {30, entry<rheol, &Rheol::beta_p>("beta_p"), "compressibility", "1/Pa"},
    {30, entry<rheol, &Rheol::creep_n>("creep_n"), "power-law creep exponent n"},
    {30, entry<rheol, &Rheol::creep_a>("creep_a"), "power-law creep pre-factor A", "MPa^-n/s"},
    {30, entry<rheol, &Rheol::creep_e>("creep_e"), "power-law creep activation energy", "J/mol"},
    {30, entry<rheol, &Rheol::lame_l>("lame_l"), "first Lame parameter", "Pa"},
    {30, entry<rheol, &Rheol::lame_m>("lame_m"), "shear modulus", "Pa"},
    {30, entry<rheol, &Rheol::coh_ph>("coh_ph"),
     "cohesion; used only with coh_rnd above 1e-4 (centre of a random cohesion): the softening table gives it "
     "otherwise",
     "Pa"},
    {30, entry<rheol, &Rheol::coh_rnd>("coh_rnd"), "amplitude of the random cohesion perturbation", "Pa"},
    {30, entry<rheol, &Rheol::phi_ph>("phi_ph"),
     "friction angle; used only with phi_rnd above 1e-4 (centre of a random angle): the softening table gives it "
     "otherwise",
     "degrees"},
    {30, entry<rheol, &Rheol::phi_rnd>("phi_rnd"), "amplitude of the random friction-angle perturbation", "degrees"},
    {30, entry<rheol, &Rheol::psi_ph>("psi_ph"), "dilation angle; not used: the softening table gives it", "degrees"},
    {30, entry<rheol, &Rheol::conductivity>("conductivity"), "thermal conductivity", "W/(m K)"},
    {30, entry<rheol, &Rheol::heat_cap>("heat_cap"), "heat capacity; every element takes phase 1's", "J/(kg K)"},
    {30, entry<rheol, &Rheol::melt_ts>("melt_ts"), "temperature at which melting starts", "deg C"},
    {30, entry<rheol, &Rheol::melt_tl>("melt_tl"), "temperature at which melting ends", "deg C"},
    {30, entry<rheol, &Rheol::melt_tk>("melt_tk"), "kink temperature of the melting curve", "deg C"},
    {30, entry<rheol, &Rheol::melt_fk>("melt_fk"), "melt fraction at the kink", "0..1"},
    {31, scalar<inout, &Inout::irphase>("irphase"), "phases read from \"phasedat.inp\" (positive: on)"},
    {32, scalar<inout, &Inout::phasefile>("phasefile"),
     "a file name stored and not opened (a line read and ignored when irphase is not positive)", "", Conv::none,
     "up to 20 characters"},
    {33, scalar<rheol, &Rheol::main_phase>("main_phase"), "the main phase, everywhere not painted otherwise", "",
     Conv::none, "1..nphase"},
    {34, scalar<rheol, &Rheol::nlayer>("nlayer"), "number of horizontal phase layers", "", Conv::none, "at most 20"},
    {35, entry<rheol, &Rheol::layer_top>("layer_top"), "top element row of layer k", "", Conv::none,
     "1..nz unless the layer is empty (top below bottom)"},
    {35, entry<rheol, &Rheol::layer_bot>("layer_bot"), "bottom element row of layer k", "", Conv::none, "1..nz"},
    {35, entry<rheol, &Rheol::layer_phase>("layer_phase"), "phase of layer k", "", Conv::none, "1..nphase"},
    {36, scalar<rheol, &Rheol::ninhom>("ninhom"), "number of inhomogeneities", "", Conv::none,
     "at most 9 (more stops with status 26)"},
    {37, entry<rheol, &Rheol::inhom_i1>("inhom_i1"), "first element column of inhomogeneity k", "", Conv::none,
     "1..nx unless the inhomogeneity paints nothing"},
    {37, entry<rheol, &Rheol::inhom_i2>("inhom_i2"), "last element column of inhomogeneity k", "", Conv::none, "1..nx"},
    {37, entry<rheol, &Rheol::inhom_j1>("inhom_j1"), "first element row of inhomogeneity k", "", Conv::none, "1..nz"},
    {37, entry<rheol, &Rheol::inhom_j2>("inhom_j2"), "last element row of inhomogeneity k", "", Conv::none, "1..nz"},
    {37, entry<rheol, &Rheol::inhom_phase>("inhom_phase"), "phase of inhomogeneity k", "", Conv::none, "1..nphase"},
    {37, entry<rheol, &Rheol::inhom_geom>("inhom_geom"), "geometry of inhomogeneity k", "", Conv::none,
     "other values paint nothing", inhom_geoms},
    {37, scalar<rheol, &Rheol::inhom_aps>("inhom_aps"),
     "plastic strain of the weak lines (one value for all lines: the last one read is kept)"},
    {38, scalar<rheol, &Rheol::tens_max>("tens_max"), "tension cut-off", "Pa"},
    {39, scalar<rheol, &Rheol::spare_soft>("spare_soft"), "read and not used"},
    {40, scalar<rheol, &Rheol::nsegments>("nsegments"), "number of points of the softening table", "", Conv::none,
     "at most 5 (more stops with status 27)"},
    {41, entry<rheol, &Rheol::sf_aps>("sf_aps"), "accumulated plastic strain of softening point k"},
    {41, entry<rheol, &Rheol::sf_phi>("sf_phi"), "friction angle at softening point k, for every plastic phase",
     "degrees"},
    {41, entry<rheol, &Rheol::sf_psi>("sf_psi"), "dilation angle at softening point k, for every plastic phase",
     "degrees"},
    {41, entry<rheol, &Rheol::sf_coh>("sf_coh"), "cohesion at softening point k, for every plastic phase", "Pa"},
    {42, scalar<rheol, &Rheol::t_heal>("t_heal"), "healing time of the plastic strain (0: no healing)", "s"},
    {43, scalar<mesh, &Mesh::vmin>("vmin"), "lower viscosity limit", "Pa s"},
    {43, scalar<mesh, &Mesh::vmax>("vmax"), "upper viscosity limit", "Pa s"},
    {43, scalar<mesh, &Mesh::ivisc_prof>("ivisc_prof"),
     "initial viscosity profile of a main phase of code 11 (0 constant, 1 linear, 2 exponential)"},
    {43, scalar<mesh, &Mesh::visc_grad>("visc_grad"),
     "gradient (linear, Pa s/m) or length (exponential, m) of that profile"},
    {44, scalar<mesh, &Mesh::igeotherm>("igeotherm"), "initial geotherm", "", Conv::none,
     "0, 1 or 2 when the main phase has code 11", geotherms},
    {44, scalar<mesh, &Mesh::geo_x0>("geo_x0"), "x of the centre of the geotherm anomaly", "m"},
    {44, scalar<mesh, &Mesh::geo_base>("geo_base"), "base of the thermal lithosphere below the column top (negative)",
     "m"},
    {44, scalar<mesh, &Mesh::geo_amp>("geo_amp"), "change of the base at the anomaly centre", "m"},
    {44, scalar<mesh, &Mesh::geo_width>("geo_width"), "width of the geotherm anomaly", "m"},
    {45, scalar<mesh, &Mesh::ny_inject>("ny_inject"), "dike injection (0 none, 1 one-sided, 2 two-sided)", "",
     Conv::none, "3 is refused"},
    {45, scalar<mesh, &Mesh::inj_shape>("inj_shape"), "dike stress over depth (0 uniform, 1 linear, 2 elliptical)", "",
     Conv::none, "0..2"},
    {45, scalar<mesh, &Mesh::iinj1>("iinj1"), "first element column of the injection zone", "", Conv::none,
     "1..nx when ny_inject is positive"},
    {45, scalar<mesh, &Mesh::iinj2>("iinj2"), "last element column of the injection zone", "", Conv::none,
     "iinj1..nx; never nx+1"},
    {45, scalar<mesh, &Mesh::jinj1>("jinj1"), "first element row of the injection zone", "", Conv::none,
     "1..nz when ny_inject is positive"},
    {45, scalar<mesh, &Mesh::jinj2>("jinj2"), "last element row of the injection zone", "", Conv::none,
     "jinj1..nz; never nz+1"},
    {45, scalar<mesh, &Mesh::xlatheat>("xlatheat"), "latent heat of the injected magma", "J/kg", Conv::none,
     "0 when Tsol > t_bot; not 0 when Tsol < t_bot"},
    {45, scalar<mesh, &Mesh::Tcinj>("Tcinj"), "depth below the column top of dike heating and latent heat", "m"},
    {46, scalar<mesh, &Mesh::Tsol>("Tsol"), "solidus of the injected magma", "deg C"},
    {46, scalar<mesh, &Mesh::Tliq>("Tliq"), "liquidus of the injected magma", "deg C"},
    {46, scalar<mesh, &Mesh::rate_inject_brittle>("rate_inject_brittle"), "injection rate in the brittle part", "m/s"},
    {46, scalar<mesh, &Mesh::rate_inject_ductile>("rate_inject_ductile"), "injection rate in the ductile part", "m/s"},
    {46, scalar<mesh, &Mesh::inj_nsteps>("inj_nsteps"), "steps per injection cycle with dike stress"},
    {46, scalar<mesh, &Mesh::inj_wait>("inj_wait"), "steps of waiting at the start of a cycle"},
    {46, scalar<mesh, &Mesh::inj_cnt>("inj_cnt"), "initial injection counter"},
    {46, scalar<rheol, &Rheol::inj_phase_mode>("inj_phase_mode"),
     "phase of the injection zone on remeshing (0 transferred, 2 by the layer rows, other positive: phase 1)"},
    {46, scalar<rheol, &Rheol::imove_inject>("imove_inject"), "injection zone follows the hottest column (1.: on)"},
    {46, scalar<rheol, &Rheol::ipulse>("ipulse"), "magma pulse schedule (1: on)"},
    {46, scalar<rheol, &Rheol::pulse_start>("pulse_start"), "start of the pulse", "Myr"},
    {46, scalar<rheol, &Rheol::pulse_length>("pulse_length"), "length of the pulse", "Myr"},
    {46, scalar<rheol, &Rheol::pulse_rate>("pulse_rate"), "injection rate of the pulse", "m/s"},
    {46, scalar<rheol, &Rheol::pulse_rate2>("pulse_rate2"), "second injection rate of the pulse", "m/s"},
    {47, scalar<mesh, &Mesh::remesh_on>("remesh_on"), "remeshing (1: on)"},
    {47, scalar<mesh, &Mesh::remesh_mode>("remesh_mode"), "remeshing mode", "", Conv::none, "other values stop the run",
     remesh_modes},
    {47, scalar<mesh, &Mesh::angle_freq>("angle_freq"), "steps between angle tests", "steps", Conv::none, "at least 1"},
    {47, scalar<mesh, &Mesh::angle_rem>("angle_rem"), "smallest triangle angle before remeshing", "degrees"},
    {48, scalar<mesh, &Mesh::shorten_rem>("shorten_rem"),
     "width change of the top row that remeshes in mode 11, in mean element widths"},
    {49, scalar<mesh, &Mesh::diff_top>("diff_top"),
     "diffusivity of the top surface; on a uniform grid its heights diffuse at half this value, and a node is "
     "never lowered below its height before the step (it fills hollows; peaks come down only under "
     "sedimentation)",
     "m2/s"},
    {49, scalar<mesh, &Mesh::diff_bot>("diff_bot"),
     "diffusivity of the bottom boundary; on a uniform grid its heights diffuse at half this value, their mean "
     "kept",
     "m2/s"},
    {50, scalar<mesh, &Mesh::sed_switch>("sed_switch"), "sedimentation (1.: on)"},
    {50, scalar<mesh, &Mesh::sed_rate>("sed_rate"), "sedimentation rate", "m/s"},
    {51, scalar<kolm_ctrl, &KolmCtrl::imass_scale>("imass_scale"),
     "inertial masses (0 real, 1 scaled to dt_fix, 2 scaled to the boundary speed)", "", Conv::none, "0..2"},
    {52, scalar<kolm_ctrl, &KolmCtrl::dt_fix>("dt_fix"), "fixed step of mass mode 1", "s"},
    {52, scalar<kolm_ctrl, &KolmCtrl::frac_final>("frac_final"), "final step fraction of mass mode 2"},
    {52, scalar<kolm_ctrl, &KolmCtrl::frac_start>("frac_start"), "starting step fraction of mass mode 2"},
    {53, scalar<kolm_ctrl, &KolmCtrl::mass_freq>("mass_freq"), "steps between recomputations of the masses", "steps",
     Conv::none, "at least 1"},
    {54, scalar<kolm_ctrl, &KolmCtrl::dtmass_freq>("dtmass_freq"), "steps between recomputations of the time step",
     "steps", Conv::none, "at least 1"},
    {55, scalar<kolm_ctrl, &KolmCtrl::nvisc_upd>("nvisc_upd"), "steps between viscosity updates of Maxwell phases",
     "steps", Conv::none, "at least 1"},
    {56, scalar<process, &Process::navg_sr>("navg_sr"), "averaging period of the strain rates", "steps"},
    {57, scalar<kolm_ctrl, &KolmCtrl::dt_mult>("dt_mult"), "factor of the time-step adjustment"},
    {57, scalar<kolm_ctrl, &KolmCtrl::bal_low>("bal_low"), "out-of-balance level below which the step grows"},
    {57, scalar<kolm_ctrl, &KolmCtrl::bal_high>("bal_high"), "out-of-balance level above which the step shrinks"},
    {58, scalar<kolm_ctrl, &KolmCtrl::frac_el>("frac_el"),
     "fraction of the smallest triangle altitude used for the stable step"},
    {58, scalar<kolm_ctrl, &KolmCtrl::frac_maxw>("frac_maxw"), "fraction of the Maxwell time allowed as a step"},
    {59, scalar<kolm_ctrl, &KolmCtrl::nskip_bal>("nskip_bal"), "top rows left out of the out-of-balance measure",
     "rows"},
    {60, scalar<kolm_ctrl, &KolmCtrl::move_grid_on>("move_grid_on"), "grid motion (0: the grid stays fixed)"},
    {60, scalar<kolm_ctrl, &KolmCtrl::ndim_stress>("ndim_stress"), "treatment of the out-of-plane stress", "",
     Conv::none, "2 or 3"},
    {61, scalar<kolm_ctrl, &KolmCtrl::damp_coef>("damp_coef"), "damping coefficient of the node motion"},
    {61, scalar<kolm_ctrl, &KolmCtrl::mix_srate>("mix_srate"), "mixed discretisation of the strain rates (1: on)"},
    {61, scalar<kolm_ctrl, &KolmCtrl::mix_stress>("mix_stress"), "mixed discretisation of the stresses (1: on)"},
    {62, scalar<process, &Process::time_max>("time_max"), "duration of the run", "kyr", Conv::kyr_to_s},
    {63, scalar<inout, &Inout::dt_print>("dt_print"), "interval of progress lines (0: quiet, messages to the log)",
     "kyr", Conv::kyr_to_s},
    {64, scalar<inout, &Inout::dt_out>("dt_out"), "interval of snapshots (0: none)", "kyr", Conv::kyr_to_s},
    {65, scalar<inout, &Inout::io_vel>("io_vel"), "snapshots vx.0 and vz.0 of the velocity (1: on)"},
    {65, scalar<inout, &Inout::io_srII>("io_srII"), "snapshot srII.0, log10 of the strain-rate invariant (1: on)"},
    {65, scalar<inout, &Inout::io_eII>("io_eII"), "snapshot eII.0 of the strain invariant (1: on)"},
    {65, scalar<inout, &Inout::io_aps>("io_aps"), "snapshot aps.0 of the plastic strain (1: on)"},
    {65, scalar<inout, &Inout::io_sII>("io_sII"), "snapshot sII.0 of the stress invariant, kbar (1: on)"},
    {65, scalar<inout, &Inout::io_sxx>("io_sxx"), "snapshot sxx.0 of the deviatoric sxx, kbar (1: on)"},
    {65, scalar<inout, &Inout::io_szz>("io_szz"),
     "snapshots szz.0 and syy.0 of the deviatoric szz and syy, kbar (1: on)"},
    {65, scalar<inout, &Inout::io_sxz>("io_sxz"), "snapshot sxz.0 of the shear stress, kbar (1: on)"},
    {65, scalar<inout, &Inout::io_pres>("io_pres"), "snapshot pres.0 of the pressure, kbar (1: on)"},
    {65, scalar<inout, &Inout::io_temp>("io_temp"), "snapshot temp.0 of the temperature (1: on)"},
    {65, scalar<inout, &Inout::io_melt>("io_melt"), "snapshot melt.0 of the melt fraction (1: on)"},
    {65, scalar<inout, &Inout::io_visc>("io_visc"), "snapshot visc.0, log10 of the viscosity (1: on)"},
    {65, scalar<inout, &Inout::io_phas>("io_phas"), "snapshot phas.0 of the phases (1: on)"},
    {65, scalar<inout, &Inout::io_mark>("io_mark"), "snapshot mark.0 of the element markers (1: on)"},
    {65, scalar<inout, &Inout::io_src>("io_src"), "snapshot src.0 of the radiogenic heat source (1: on)"},
    {65, scalar<inout, &Inout::io_spare>("io_spare"), "read and not used"},
    {65, scalar<inout, &Inout::io_diss>("io_diss"), "snapshot diss.0 of the shear heating (1: on)"},
    {65, scalar<inout, &Inout::io_forc>("io_forc"), "boundary-force record in forc.0 at each progress line (1: on)"},
    {65, scalar<inout, &Inout::io_hfl>("io_hfl"), "snapshot hfl.0 of the surface heat flow, mW/m2 (1: on)"},
    {65, scalar<inout, &Inout::io_topo>("io_topo"), "snapshot topo.0 of the topography, km (1: on)"},
    {65, scalar<inout, &Inout::io_tracer>("io_tracer"), "snapshot tracer.0 of the tracer position (positive: on)"},
    {66, scalar<inout, &Inout::keep_last_out>("keep_last_out"), "every snapshot overwrites record 1 (1: on)"},
    {67, scalar<inout, &Inout::dt_save>("dt_save"), "interval of restart saves (0: none)", "kyr", Conv::kyr_to_s},
    {68, scalar<inout, &Inout::keep_last_save>("keep_last_save"),
     "only the latest save is kept, in records 1 and 2 by turns (1: on)"},
};

// The statements, in file order: what each holds, how often it is read, the side file it
// brings in.
const StatementInfo statement_info[] = {
    {1, "grid size in elements", "", ""},
    {2, "position of the top left corner", "", ""},
    {3, "size of the model", "", ""},
    {4, "number of grid zones in x", "", ""},
    {5, "one x zone: its elements and its fraction of the width", "nzone_x times (none when nzone_x is 0)", ""},
    {6, "number of grid zones in z", "", ""},
    {7, "one z zone: its elements and its fraction of the depth", "nzone_z times (none when nzone_z is 0)", ""},
    {8, "surface particles", "", ""},
    {9, "single tracer", "", ""},
    {10, "surface tracking", "", ""},
    {11, "boundary forces and lithostatic sides", "", ""},
    {12, "number of boundary segments", "", ""},
    {13, "one boundary segment: side, nodes, code and the nine coefficients of its profile",
     "nbc_seg lines, no comment line between them", ""},
    {14, "bottom support", "", ""},
    {15, "gravity", "", ""},
    {16, "thermal mode", "", ""},
    {17, "thermal stresses", "", ""},
    {18, "shear heating", "", ""},
    {19, "surface temperature", "", ""},
    {20, "bottom temperature", "", ""},
    {21, "radiogenic heat production", "", ""},
    {22, "bottom thermal boundary", "", ""},
    {23, "temperature perturbation of a box of nodes", "", ""},
    {24, "initial temperatures from a file", "", ""},
    {25, "name of the initial-temperature file", "", "the file it names, when irtemp is positive"},
    {26, "a value read and ignored", "", ""},
    {27, "fixed temperature and base temperature of the lithosphere", "", ""},
    {28, "eight integers read and not used", "", ""},
    {29, "number of phases", "", ""},
    {30, "one phase: rheology code and its twenty properties", "nphase times", ""},
    {31, "phases from the phase file", "", "phasedat.inp, when irphase is positive"},
    {32, "name stored for the phase file", "", ""},
    {33, "main phase", "", ""},
    {34, "number of phase layers", "", ""},
    {35, "one phase layer: element rows and phase", "nlayer times", ""},
    {36, "number of inhomogeneities", "", ""},
    {37, "one inhomogeneity: element box, phase, geometry, plastic strain of weak lines", "ninhom times", ""},
    {38, "tension cut-off", "", ""},
    {39, "an integer read and not used", "", ""},
    {40, "number of softening points", "", ""},
    {41, "one softening point: plastic strain, friction and dilation angles, cohesion", "nsegments times", ""},
    {42, "healing of the plastic strain", "", ""},
    {43, "viscosity limits and initial profile", "", ""},
    {44, "initial geotherm", "", ""},
    {45, "dike injection zone", "", ""},
    {46, "magma, injection rates and cycle, pulse schedule", "", ""},
    {47, "remeshing", "", ""},
    {48, "remeshing on a width change", "", ""},
    {49, "surface and bottom diffusion", "", ""},
    {50, "sedimentation", "", ""},
    {51, "inertial masses", "", ""},
    {52, "step of the mass scaling", "", ""},
    {53, "interval of the mass recomputation", "", ""},
    {54, "interval of the time-step recomputation", "", ""},
    {55, "interval of the viscosity updates", "", ""},
    {56, "strain-rate averaging", "", ""},
    {57, "time-step adjustment", "", ""},
    {58, "step fractions", "", ""},
    {59, "rows left out of the balance measure", "", ""},
    {60, "grid motion and out-of-plane stress", "", ""},
    {61, "damping and mixed discretisation", "", ""},
    {62, "duration of the run", "", ""},
    {63, "interval of progress lines", "", ""},
    {64, "interval of snapshots", "", ""},
    {65, "the 21 output switches", "", ""},
    {66, "snapshots kept", "", ""},
    {67, "interval of restart saves", "", ""},
    {68, "saves kept", "", ""},
};

// Name of a table entry in diagnostics: `bc_n2`(3).
std::string entry_name(const char* name, int k) {
    // The backquotes enclose the name only, and k is the 1-based repetition. statement() builds
    // its names without backquotes, since the reader puts them around the whole item name itself.
    return std::string("`") + name + "`(" + std::to_string(k) + ")";
}

// Reads statement n (repetition k of a repeated statement) into its members and converts
// them to the units of the state. Comment lines before it are skipped unless the statement
// continues a list that allows none.
void statement(FreeReader& r, int n, int k = 0, bool skip_comments = true) {
    // With skip_comments false, a line starting with ";" is handed to the reader as data. For a
    // boundary segment that ends the run, because the first item wanted there is an integer.
    if (skip_comments) advancetonextinputline(r);
    // Taken after the comments are skipped, so that the traced span starts at the statement and
    // not at the comment lines in front of it.
    const std::size_t first = r.next;
    // The order of this list is the order in which values are taken from the line. It comes from
    // the order of the rows in the table, so moving a row within its statement changes the file
    // format.
    std::vector<Item> items;
    // The items hold bare character pointers into these strings, so the vector has to outlive the
    // read_statement() call.
    std::vector<std::string> names;  // diagnostic names of table entries; kept alive for the read
    // Collects the rows of statement n by scanning the whole table. For n = 13 and k = 3 this
    // gives 13 items, from bc_side(3) to bc_coef9(3).
    for (const ParamRow& row : statements) {
        if (row.stmt != n) continue;
        const ParamField& f = row.field;
        // A scalar may stand in a repeated statement too: inhom_aps belongs to statement 37, so
        // each repetition writes the same member and the last value read remains.
        if (f.span == 0) {
            items.push_back({f.kind, f.at(k), f.name});
        } else if (f.span < 0) {
            // The item gets a null name for now. The vector may still grow and move its strings,
            // and a pointer taken at this point could be left dangling.
            names.push_back(std::string(f.name) + "(" + std::to_string(k) + ")");
            items.push_back({f.kind, f.at(k), nullptr});
        } else {
            // One statement fills the whole span, so the repetition k plays no part: the names run
            // from spare_ints(1) to spare_ints(8).
            for (int e = 1; e <= f.span; ++e) {
                names.push_back(std::string(f.name) + "(" + std::to_string(e) + ")");
                items.push_back({f.kind, f.at(e), nullptr});
            }
        }
    }
    // Second pass, once the vector of names has its final size: the items without a name receive
    // the names in the order they were added. Each null name above was paired with exactly one
    // push to names, so the two sequences stay in step.
    std::size_t next_name = 0;
    for (Item& it : items)
        if (it.name == nullptr) it.name = names[next_name++].c_str();
    // Ends the run on a value of the wrong type or at the end of the file. An item the file leaves
    // empty, or that follows a slash, keeps the value its member already had.
    read_statement(r, n, items);
    if (r.trace != nullptr) r.trace->statements.push_back({n, k, first, r.next - 1});
    // Conversions wait until the whole statement is stored, because one of them depends on another
    // member of the same statement.
    for (const ParamRow& row : statements) {
        if (row.stmt != n) continue;
        switch (row.conv) {
            case Conv::kyr_to_s: {
                // value x 1000 x sec_year, multiplied in that order
                double& v = *static_cast<double*>(row.field.at(k));
                // Evaluated as (v x 1000) x sec_year; forming the product of the two constants
                // first could round differently in the last bit. With sec_year at 3.1558e7, 10 kyr
                // becomes 1e4 years and then 3.1558e11 s. The year length is read from the process
                // record, so it has to be set before the parameter file is read.
                v = v * kyr * process.sec_year;
                break;
            }
            case Conv::mw_to_w_flux:
                // bot_bc is a temperature or a flux depending on itemp_bc, which stands before it
                // in statement 22 and is already stored here. A flux of 30 mW/m2 becomes 0.03
                // W/m2; for the other boundary codes the value stays as given.
                if (therm.itemp_bc == temp_bc::fixed_flux) *static_cast<double*>(row.field.at(k)) /= mw_to_w;
                break;
            // The file counts elements, the state counts nodes: 600 elements across need 601 node
            // columns. From here on code that wants elements must subtract 1 again.
            case Conv::elements_to_nodes: {
                int& v = *static_cast<int*>(row.field.at(k));
                // Adding 1 to INT_MAX would overflow a signed int, which is undefined behaviour,
                // so that one value is left as it is.
                if (v < INT_MAX) v += 1;  // the largest count is refused as too large a grid anyway
                break;
            }
            case Conv::none:
                break;
        }
    }
}

// Counts beyond the tables' sizes are refused before their statements are read, in the
// style of the "Increase arrays" stops.
void check_count(int stmt, const char* what, const char* member, int value, int limit) {
    // Only the upper limit is tested, and a value equal to it is accepted. The check must stand
    // between the statement that reads the count and the loop that uses it, since the loop writes
    // entry k of a table of fixed size. A count of 0 passes, and its loop then reads nothing.
    if (value <= limit) return;
    const std::string msg = std::string("Read_params: Increase arrays for ") + what + ": `" + member +
                            "` = " + std::to_string(value) + " in statement " + std::to_string(stmt) + ", at most " +
                            std::to_string(limit);
    sysmsg(msg);
    fatal(param_file_name + std::string(": ") + msg);
}

// Reads one line where a name is not wanted (statements 25 and 32 when their switch is off).
void statement_skipped(FreeReader& r, int n, const char* what) {
    // The switch only decides whether the name is stored; the line itself is in the file either
    // way and has to be consumed, or each later statement would be read one line too early.
    advancetonextinputline(r);
    const std::size_t first = r.next;
    // Takes exactly one physical line whatever it holds. An empty line therefore counts as the
    // unwanted name here, while read_statement() would pass over it and take the name from a later
    // line.
    skip_line(r, n, what);
    // Recorded as a statement of one line with no tokens, so a user of the trace still finds where
    // statement 25 or 32 stands.
    if (r.trace != nullptr) r.trace->statements.push_back({n, 0, first, first});
}

// While range_problems runs, refusals are collected here instead of ending the run.
std::vector<std::string>* collected = nullptr;

// The single exit of the range checks. In a run the first refusal ends the program; while
// range_problems() is active the message is stored and control returns to the check. Code that
// follows a refusal must therefore cope with the bad value it has just reported.
void refuse(const std::string& message) {
    if (collected != nullptr)
        collected->push_back(message);
    else
        fatal(message);
}

// Puts a refusal into its common form, for instance statement 33 with "`main_phase` = 7 is outside
// the phases 1..5". The value is 64 bits wide so that an int can be passed without narrowing.
void reject(int stmt, const std::string& member, long long value, const std::string& rule) {
    refuse(std::string(param_file_name) + " statement " + std::to_string(stmt) + ": " + member + " = " +
           std::to_string(value) + " " + rule);
}

// The same message for a real value. Reals go through snprintf because std::to_string would print
// a fixed six decimals, which turns a small value into 0.000000 and a very large one into a long
// row of digits.
void reject_real(int stmt, const std::string& member, double value, const std::string& rule) {
    // Room to spare: sign, 17 digits, point and a three-digit exponent come to about 24
    // characters.
    char buf[64];
    // Seventeen significant digits identify a double uniquely, so two different values do not
    // print alike. The price is that 0.1 appears as 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17G", value);
    refuse(std::string(param_file_name) + " statement " + std::to_string(stmt) + ": " + member + " = " + buf + " " +
           rule);
}

// The rule part of a message: 1, 5 and "phases" give "is outside the phases 1..5". The text passed
// as `what` has to be a plural noun that reads well after "the".
std::string range_text(int lo, int hi, const char* what) {
    return std::string("is outside the ") + what + " " + std::to_string(lo) + ".." + std::to_string(hi);
}

// Both ends are allowed. When hi is below lo, as for phases in a model with nphase 0, no value
// passes and the message shows the range as 1..0.
void in_range(int stmt, const std::string& member, int v, int lo, int hi, const char* what) {
    if (v < lo || v > hi) reject(stmt, member, v, range_text(lo, hi, what));
}

// For members that count steps between two actions; 1 means at every step, while 0 and negative
// values are refused. It adds the backquotes itself, so callers pass the bare member name, unlike
// the calls of in_range().
void at_least_one(int stmt, const char* member, int v) {
    if (v < 1) reject(stmt, std::string("`") + member + "`", v, "must be at least 1 (an interval in steps)");
}

// Boundary segments: the side, and the nodes the boundary set-up will visit, follow its rule
// for the node count (a continuation takes over the count of the segment before it, a stress
// segment ending at the last node of its side loses one edge, an empty range is skipped).
void check_bc_segments() {
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    // The count carried from one segment to the next, which is why the segments have to be visited
    // in file order.
    long long prev_count = 0;  // 64 bits: node numbers come from the file and may be anything
    for (int k = 1; k <= mesh.nbc_seg; ++k) {
        const int side = mesh.bc_side(k);
        const int code = mesh.bc_type(k);
        // When problems are being collected, a side outside 1..4 is only noted and the loop goes
        // on; the segment is then measured against nx like the bottom and top.
        in_range(13, entry_name("bc_side", k), side, 1, 4, "sides");
        // Number of nodes along the side, not of edges: nz for the left and right sides, nx for
        // the others.
        const int len = side == side_code::left || side == side_code::right ? nz : nx;
        // A segment continues the one before it when code and side are both the same. The test k >
        // 1 comes first so that entry 0, which does not exist, is not looked up.
        const bool cont = k > 1 && code == mesh.bc_type(k - 1) && side == mesh.bc_side(k - 1);
        // the boundary set-up stops on a continuation of a code above vx on another side than the left
        if (cont && code > bc_code::vx && side != side_code::left) return;
        // The cast makes the subtraction 64 bits wide, so far-apart node numbers from the file
        // cannot overflow. Nodes 1 to 41 give 41. For a continuation the segment's own last node
        // plays no part in the count.
        long long count = cont ? prev_count : static_cast<long long>(mesh.bc_n2(k)) - mesh.bc_n1(k) + 1;
        // A stress acts on edges that start at a node, and the last node of a side starts none.
        // With 201 nodes on the side, a stress segment from 1 to 201 covers 200 edges.
        if (bc_code::is_stress(code) && mesh.bc_n2(k) == len) --count;
        // Stored after the correction and before the empty range is skipped: a continuation
        // inherits the count as corrected, and a continuation of an empty segment starts from an
        // empty count as well.
        prev_count = count;
        if (count < 1) continue;  // skipped as an empty range
        const char* nodes = side == side_code::left || side == side_code::right ? "node rows" : "node columns";
        in_range(13, entry_name("bc_n1", k), mesh.bc_n1(k), 1, len, nodes);
        in_range(13, entry_name("bc_n2", k), mesh.bc_n2(k), 1, len, nodes);
        // the last node visited, and for a stress segment the far node of its last edge
        const long long last = mesh.bc_n1(k) + count - 1 + (bc_code::is_stress(code) ? 1 : 0);
        // A segment with its own count and both nodes in range cannot run past the end, so this
        // catches counts taken over. Example with 201 bottom nodes and shear stress: segment 1
        // covers nodes 1 to 50, count 50; segment 2 starts at 180, so its last node is 180 + 50 -
        // 1 + 1 = 230, and it is refused even if its own bc_n2 is 190.
        if (last > len)
            reject(13, entry_name("bc_n1", k), mesh.bc_n1(k),
                   "with the " + std::to_string(count) + " nodes taken over from segment " + std::to_string(k - 1) +
                       " runs to node " + std::to_string(last) + ", past the end of side " + std::to_string(side) +
                       " (" + std::to_string(len) + " nodes)");
    }
}

// Phases are numbered from 1, and the limit is the model's own nphase, not the table size maxph:
// with three phases, phase 4 is refused although the tables have room for it.
void check_phase(int stmt, const std::string& member, int p) {
    in_range(stmt, member, p, 1, rheol.nphase, "phases");
}

// Layers and inhomogeneities: every element they paint lies inside the grid and every phase
// they give is one of the model's. A range that paints nothing (first after last) is accepted.
void check_phase_layout() {
    // Layers and inhomogeneities are given in elements, one fewer than the nodes in each
    // direction: 601 node columns make 600 element columns.
    const int ncol = mesh.nx - 1;
    const int nrow = mesh.nz - 1;
    for (int l = 1; l <= rheol.nlayer; ++l) {
        // Stands before the test for an empty layer, so a layer that paints nothing still has to
        // name an existing phase.
        check_phase(35, entry_name("layer_phase", l), rheol.layer_phase(l));
        // Top below bottom means an empty layer. Its rows are not used for painting, so they may
        // lie outside the grid.
        if (rheol.layer_top(l) > rheol.layer_bot(l)) continue;
        in_range(35, entry_name("layer_top", l), rheol.layer_top(l), 1, nrow, "element rows");
        in_range(35, entry_name("layer_bot", l), rheol.layer_bot(l), 1, nrow, "element rows");
    }
    for (int l = 1; l <= rheol.ninhom; ++l) {
        const int geom = rheol.inhom_geom(l);
        const int i1 = rheol.inhom_i1(l), i2 = rheol.inhom_i2(l);
        const int j1 = rheol.inhom_j1(l), j2 = rheol.inhom_j2(l);
        // Skipped before any test of the box or the phase, so an entry with geometry 7, or with i1
        // = 5 and i2 = 4, is accepted with whatever else it holds. The comparison relies on the
        // geometry codes being the unbroken run 0 to 4; a new code has to extend that run or
        // change this line.
        if (geom < inhom_geom::rect || geom > inhom_geom::weak_line || i1 > i2) continue;  // paints nothing
        // For the box and the bumps a first row after the last means an empty range. A line from
        // row 12 up to row 5 is a real line and goes on to the checks below.
        if (!inhom_geom::is_line(geom) && j1 > j2) continue;
        // Each end is checked separately against the grid. The columns are known to be in order
        // here, but the rows of a line may be in either order, so no check may assume j1 <= j2.
        in_range(37, entry_name("inhom_i1", l), i1, 1, ncol, "element columns");
        in_range(37, entry_name("inhom_i2", l), i2, 1, ncol, "element columns");
        in_range(37, entry_name("inhom_j1", l), j1, 1, nrow, "element rows");
        in_range(37, entry_name("inhom_j2", l), j2, 1, nrow, "element rows");
        check_phase(37, entry_name("inhom_phase", l), rheol.inhom_phase(l));
    }
}

// Entries of the table filled by the repetitions of statement stmt.
int repetitions(int stmt) {
    // Has to know each statement whose table entries are filled one per repetition. A repeated
    // statement without a case here gets 0, and check_single_range() would then pass over its
    // values without a message. Statement 28 needs no case, because its span of 8 says how many
    // entries it has.
    switch (stmt) {
        case 5:
            return mesh.nzone_x;
        case 7:
            return mesh.nzone_z;
        case 13:
            return mesh.nbc_seg;
        case 30:
            return rheol.nphase;
        case 35:
            return rheol.nlayer;
        case 37:
            return rheol.ninhom;
        case 41:
            return rheol.nsegments;
        default:
            return 0;
    }
}

// Reals beyond the range of single precision, as the file gives them. The snapshots and the
// saves hold the fields in single precision, so such a value (a temperature perturbation, a
// density) would reach them only as an infinity, or stop the run at its first snapshot.
void check_single_range() {
    // About 3.4028235E+38; a double beyond it in magnitude cannot be held as a finite float, apart
    // from those that still round to this value.
    constexpr double largest = std::numeric_limits<float>::max();
    // Driven by the same table as the reading, so a real member added there is covered here
    // without further code.
    for (const ParamRow& row : statements) {
        const ParamField& f = row.field;
        if (f.kind != ItemKind::Real) continue;
        // The three kinds of field share one loop: a scalar is visited once with k = 0, a field of
        // fixed span from 1 to the span, a repeated one from 1 to its count. With three phases,
        // rho0 is tested for k = 1, 2 and 3, and a count of 0 gives an empty loop.
        const int first = f.span == 0 ? 0 : 1;
        const int last = f.span == 0 ? 0 : f.span > 0 ? f.span : repetitions(row.stmt);
        for (int k = first; k <= last; ++k) {
            double v = *static_cast<const double*>(f.at(k));
            // Undoes the conversion of statement(), so that both the comparison and the message
            // use the unit of the file: an interval stored as 3.1558e11 s is tested as 10 kyr. The
            // value in the state is not touched, since v is a copy.
            if (row.conv == Conv::kyr_to_s) v = v / (kyr * process.sec_year);
            // Same idea for the bottom flux, under the same condition as the division in
            // statement(); a bottom temperature was not converted and is compared as it stands.
            if (row.conv == Conv::mw_to_w_flux && therm.itemp_bc == temp_bc::fixed_flux) v *= mw_to_w;
            // The absolute value covers both signs, so -1E39 is refused as well as 1E39.
            // Infinities and NaN need no case for values read from the file, as the reader does
            // not accept them.
            if (std::fabs(v) > largest)
                reject_real(row.stmt, k == 0 ? std::string("`") + f.name + "`" : entry_name(f.name, k), v,
                            "is beyond the range of the single-precision snapshots and saves (at most 3.4028235E+38 "
                            "in magnitude)");
        }
    }
}

// Switches whose other values no routine of the model handles.
void check_switches() {
    const int ig = mesh.igeotherm;
    // The table of names doubles as the list of allowed values, but the message spells the codes
    // out. A geotherm added to the table has to be added to this text too.
    if (code_name(geotherms, ig) == nullptr) reject(44, "`igeotherm`", ig, "is not one of 0, 1, 2, 10");
    const int mp = rheol.main_phase;  // refused above when it is not a phase
    // The bounds are tested again before irheol(mp) is read, because a main phase outside the
    // table has only been noted, not stopped, when problems are being collected. The rule itself
    // leaves out geotherm code 10 for a main phase of code 11.
    if (mp >= 1 && mp <= rheol.nphase && rheol.irheol(mp) == rheol_code::visc_profile &&
        (ig < geotherm::flat || ig > geotherm::triangle))
        reject(44, "`igeotherm`", ig, "must be 0, 1 or 2 when the main phase has rheology code 11");
    const int nd = kolm_ctrl.ndim_stress;
    // Two separate comparisons instead of in_range(), so that the message names the two values and
    // not a range.
    if (nd != 2 && nd != 3) reject(60, "`ndim_stress`", nd, "is not 2 or 3");
    in_range(45, "`inj_shape`", mesh.inj_shape, 0, 2, "dike-stress shapes");
    in_range(51, "`imass_scale`", kolm_ctrl.imass_scale, 0, 2, "mass modes");
    // An exact comparison of doubles works here because 0 and 1 are represented exactly: "1.",
    // "1.0" and "1E0" all pass, and 0.5 is refused.
    if (mesh.iforce_bc != 0.0 && mesh.iforce_bc != 1.0)
        reject_real(11, "`iforce_bc`", mesh.iforce_bc, "is not 0. or 1.");
    // This and the next three are intervals counted in steps, each refused on its own so that a
    // list of problems names every one that is below 1.
    at_least_one(47, "angle_freq", mesh.angle_freq);
    at_least_one(53, "mass_freq", kolm_ctrl.mass_freq);
    at_least_one(54, "dtmass_freq", kolm_ctrl.dtmass_freq);
    at_least_one(55, "nvisc_upd", kolm_ctrl.nvisc_upd);
    // diss.0 is the shear heating over the radiogenic heat production at the surface: without
    // that production every value is 0/0 or an infinity, and the first snapshot would stop the run
    if (inout.io_diss == 1 && therm.rad_heat0 == 0.0)
        reject(65, "`io_diss`", inout.io_diss,
               "asks for diss.0, the shear heating over `rad_heat0` (statement 21), which is 0: set io_diss to 0 or "
               "give the radiogenic heat production");
}

}  // namespace

// Ranges that keep every index derived from the parameter file inside the grid and the
// tables. Runs after the file is read and before anything else is written.
void check_ranges() {
    // every other check works on the grid: one that does not fit ends the checks
    if (collected != nullptr && !grid_size_problem().empty()) {
        // The only entry the list gets in this case. The later checks measure nodes, rows and
        // columns against nx and nz, and their messages would mean little for a grid that is
        // refused.
        collected->push_back(grid_size_problem());
        return;
    }
    // In a run this is where a grid that does not fit ends the program, before nx and nz serve as
    // limits below. While problems are collected it is reached only with a grid that has none to
    // report.
    stop_on_grid_size();
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    // Comes before check_switches(), which looks up the rheology code of this phase and tests the
    // index again for itself.
    in_range(33, "`main_phase`", rheol.main_phase, 1, rheol.nphase, "phases");
    check_switches();
    // the substratum's density and expansion are taken from its phase's tables
    if (stress.ibot_support > 0) in_range(14, "`ph_bot`", stress.ph_bot, 1, rheol.nphase, "phases");
    // Applies even when tracking is off, so a count of 1001 with surf_on 0 is refused where the
    // limit is 1000. The lower limit below applies only when tracking is on, which lets a model
    // without tracking give 0.
    if (tracers.nsurf > max_surf_points)
        reject(10, "`nsurf`", tracers.nsurf, "is more than the " + std::to_string(max_surf_points) + " surface points");
    if (tracers.surf_on > 0 && tracers.nsurf < 1)
        reject(10, "`nsurf`", tracers.nsurf, "must be at least 1 when surface tracking is on");
    // The order of these calls sets the order of the list that range_problems() returns, and in a
    // run it decides which of several problems is reported first.
    check_bc_segments();
    check_phase_layout();
    check_single_range();
    // The box is checked only when it is used: the perturbation has to be positive and the box
    // must hold at least one node. With temp_pert 0 or ipert1 above ipert2 the four numbers may be
    // anything.
    if (therm.temp_pert > 0 && therm.ipert1 <= therm.ipert2 && therm.jpert1 <= therm.jpert2) {
        // The box is given in nodes, so nx itself is a valid last column here, unlike in the
        // injection zone below, which is given in elements.
        in_range(23, "`ipert1`", therm.ipert1, 1, nx, "node columns");
        in_range(23, "`ipert2`", therm.ipert2, 1, nx, "node columns");
        in_range(23, "`jpert1`", therm.jpert1, 1, nz, "node rows");
        in_range(23, "`jpert2`", therm.jpert2, 1, nz, "node rows");
    }
    // With no injection the zone's numbers are not looked at, so a file may leave them at 0.
    if (mesh.ny_inject > 0) {
        // the last column and row equal to nx and nz are refused by the input verification
        in_range(45, "`iinj1`", mesh.iinj1, 1, nx - 1, "element columns");
        // The lower limit is iinj1, so a zone whose last column lies before its first is refused
        // too. With 600 elements nx is 601: iinj2 = 600 is accepted, 602 is refused here, and 601
        // is passed on to verify_input(), which has its own refusal for it.
        if (mesh.iinj2 != nx) in_range(45, "`iinj2`", mesh.iinj2, mesh.iinj1, nx - 1, "element columns");
        in_range(45, "`jinj1`", mesh.jinj1, 1, nz - 1, "element rows");
        // The same arrangement for the rows, with nz in the place of nx and jinj1 as the lower
        // limit.
        if (mesh.jinj2 != nz) in_range(45, "`jinj2`", mesh.jinj2, mesh.jinj1, nz - 1, "element rows");
    }
}

namespace {

// Reads every statement of an open parameter file. In a run (as_run) it also writes the side
// file "platform.s" and echoes irphase, as the start of a run does.
void read_statements(FreeReader& r, bool as_run) {
    // Written before the first statement is read, so the file is there even when a later statement
    // ends the run.
    if (as_run) write_file_atomic("platform.s", "ieee-le\n");

    statement(r, 1);  // nx and nz are node counts from here on
    // The product is formed in 64 bits, because two large counts can exceed an int before the grid
    // size has been checked; that check comes only in check_ranges(), after the whole file is
    // read. 600 x 200 elements give 120000.
    mesh.nelem = static_cast<int>(static_cast<long long>(mesh.nx - 1) * (mesh.nz - 1));
    statement(r, 2);
    statement(r, 3);

    // Here and for the other counts below the order is fixed: read the count, refuse one too large
    // for the table, then read that many statements.
    statement(r, 4);
    check_count(4, "zones (X-direction)", "nzone_x", mesh.nzone_x, maxzone);
    // A count of 0 is replaced by one zone over the full width, so the rest of the program finds
    // at least one entry in the table: with nx = 601 it holds 600 elements and the fraction 1. The
    // file has no statement 5 in that case, and none is read.
    if (mesh.nzone_x == 0) {
        mesh.nzone_x = 1;
        mesh.nelem_zone_x(1) = mesh.nx - 1;
        mesh.size_zone_x(1) = 1.0;
    } else {
        for (int k = 1; k <= mesh.nzone_x; ++k) statement(r, 5, k);
    }
    statement(r, 6);
    check_count(6, "zones (Y-direction)", "nzone_z", mesh.nzone_z, maxzone);
    // As for x: no statement 7 is expected after a count of 0, and the single zone covers the full
    // depth.
    if (mesh.nzone_z == 0) {
        mesh.nzone_z = 1;
        mesh.nelem_zone_z(1) = mesh.nz - 1;
        mesh.size_zone_z(1) = 1.0;
    } else {
        for (int k = 1; k <= mesh.nzone_z; ++k) {
            // Set before the read because an item the file leaves empty keeps its value: a line
            // with the element count and then a slash gives the zone the fraction 1.
            mesh.size_zone_z(k) = 1.0;
            statement(r, 7, k);
        }
    }

    statement(r, 8);
    statement(r, 9);
    statement(r, 10);
    statement(r, 11);
    statement(r, 12);
    check_count(12, "boundary segments", "nbc_seg", mesh.nbc_seg, maxbc);
    advancetonextinputline(r);  // comments may stand before the first segment line only
    // Passing false keeps statement() from skipping comments between the segments, in line with
    // the rule stated for statement 13.
    for (int k = 1; k <= mesh.nbc_seg; ++k) statement(r, 13, k, false);
    // Statements 14 to 21 are read once each, so they take the default repetition 0. Those that
    // need a check, a choice or a repetition are written out singly around such loops.
    for (int n = 14; n <= 21; ++n) statement(r, n);
    statement(r, 22);
    statement(r, 23);
    statement(r, 24);
    // Both branches use up statement 25, so statement 26 starts at the right place whatever the
    // switch says. Only when irtemp is positive does the name reach the state.
    if (inout.irtemp > 0)
        statement(r, 25);
    else
        statement_skipped(r, 25, "tempfile");
    statement(r, 26);
    statement(r, 27);
    statement(r, 28);
    statement(r, 29);
    check_count(29, "phases", "nphase", rheol.nphase, maxph);
    // Each phase brings 21 values, the rheology code and twenty properties, which may run over
    // several lines.
    for (int p = 1; p <= rheol.nphase; ++p) statement(r, 30, p);
    statement(r, 31);
    // Goes to standard output and only in a run, so a tool that reads the file through
    // read_param_file() has nothing added to its own output.
    if (as_run) std::printf("%d\n", inout.irphase);
    if (inout.irphase > 0)
        statement(r, 32);
    else
        statement_skipped(r, 32, "phasefile");
    statement(r, 33);
    statement(r, 34);
    check_count(34, "layers", "nlayer", rheol.nlayer, maxlayer);
    for (int k = 1; k <= rheol.nlayer; ++k) statement(r, 35, k);
    statement(r, 36);
    // Does not use check_count(), because this limit ends the run with a status of its own. It
    // still has to stand before the loop, which would otherwise write past the tables of the
    // inhomogeneities.
    if (rheol.ninhom > maxinhom) {
        sysmsg("Read_params: Increase arrays for inhomogenities");
        stop_numbered(stopcode::too_many_inhom);
    }
    for (int k = 1; k <= rheol.ninhom; ++k) statement(r, 37, k);
    statement(r, 38);
    statement(r, 39);
    statement(r, 40);
    // Same pattern for the softening table: its own stop status, tested before the first point is
    // stored.
    if (rheol.nsegments > maxsoft) {
        sysmsg("Read_params: Increase arrays for softening model");
        stop_numbered(stopcode::too_many_soft);
    }
    for (int k = 1; k <= rheol.nsegments; ++k) statement(r, 41, k);
    for (int n = 42; n <= 45; ++n) statement(r, n);
    statement(r, 46);
    // Depends on ny_inject from statement 45, so it cannot move above that read. One-sided
    // injection gives 1, and every other mode, 0 included, gives 2.
    mesh.inject_sides = mesh.ny_inject == dike_mode::one_sided ? 1.0 : 2.0;
    statement(r, 47);
    const int mode = mesh.remesh_mode;
    // Tested as soon as the mode is known, with the table of names as the list of allowed values.
    // It stops directly and not through refuse(), so a wrong mode also ends a tool that reads the
    // file and does not appear in the list of range_problems().
    if (code_name(remesh_modes, mode) == nullptr) {
        sysmsg("Illegal remeshing mode! Allowable - 1, 3 or 11");
        stop_failure();
    }
    // Holds the times given in kyr (statements 62, 63, 64 and 67), which statement() turns into
    // seconds as it reads them. The upper bound has to grow with the table when a statement is
    // added at the end.
    for (int n = 48; n <= 68; ++n) statement(r, n);
}

}  // namespace

// The reading path of a run. Each step relies on the one before: the ranges are checked on the
// complete file, the auxiliary inputs are read once grid, phases and counts are within their
// limits, and the verification sees all of it. A problem at any step ends the program there, so
// the caller needs no return value.
void read_params() {
    FreeReader r;
    free_open_or_fail(r, param_file_name);
    read_statements(r, true);
    // No list is active here, so the first value out of range ends the run.
    check_ranges();
    readmoreparams();
    verify_input();
    // The grid of the run's files, written once the parameters are known to be usable: a start
    // refused for its parameters leaves the grid of the files already here, which a
    // continuation compares with its own.
    write_file_atomic("nxnz.0", std::to_string(mesh.nx - 1) + " " + std::to_string(mesh.nz - 1) + "\n");
}

// The reading path of the parameter tools: it fills the same global state as a run but writes no
// side file, echoes nothing, checks no ranges and leaves the auxiliary inputs alone. A caller that
// wants the ranges judged calls range_problems() afterwards. A file that cannot be opened, a bad
// value or a count beyond its table still ends the program.
void read_param_file(const std::string& path, ReadTrace* trace) {
    FreeReader r;
    free_open_or_fail(r, path);
    // May be null, in which case nothing is recorded. New spans are appended, so a trace used for
    // a second file would hold both. The pointer is only borrowed and has to stay valid during the
    // call.
    r.trace = trace;
    read_statements(r, false);
}

// A view of the table itself, not a copy; the table has static storage, so the view stays usable
// for the whole run. The rows are in file order, and several in succession can share a statement
// number.
std::span<const ParamRow> param_rows() {
    return statements;
}

// One row per statement number, unlike param_rows(), which has one per member. The two are matched
// by the number, so a new statement needs an entry in both tables.
std::span<const StatementInfo> param_statements() {
    return statement_info;
}

// The unit of a member as it stands in the state, which differs from the unit column of the table
// only where statement() converts. box_width, without a conversion, stays in "m", while time_max
// goes from "kyr" to "s".
const char* state_unit(const ParamRow& row) {
    switch (row.conv) {
        case Conv::kyr_to_s:
            return "s";
        // Names both possibilities because the row alone cannot tell which one holds: that depends
        // on the value of itemp_bc in the file.
        case Conv::mw_to_w_flux:
            return "deg C or W/m2";
        case Conv::elements_to_nodes:
            return "nodes";
        case Conv::none:
            break;
    }
    // Reached for rows without a conversion, where file and state share the unit. It may be an
    // empty text for a plain number.
    return row.unit;
}

// Describes in words what statement() does for each conversion. The two switches are separate, so
// a change of a factor there has to be repeated here.
const char* conversion_text(Conv conv) {
    switch (conv) {
        case Conv::kyr_to_s:
            // The length of the year is written out in this text and not taken from
            // process.sec_year, so it does not follow a change of that value.
            return "x 1000 x sec_year (3.1558e7 s)";
        case Conv::mw_to_w_flux:
            return "a flux (itemp_bc 2) divided by 1000";
        case Conv::elements_to_nodes:
            return "+ 1";
        case Conv::none:
            break;
    }
    return "";
}

// Runs the checks of a run in collecting mode and returns their messages, an empty list when there
// are none. It judges whatever the state holds at the moment, so a file has to be read first. The
// mode is a single pointer shared by this file, so two calls must not overlap.
std::vector<std::string> range_problems() {
    std::vector<std::string> found;
    collected = &found;
    check_ranges();
    // Has to be reset before the function returns: the pointer refers to a local list, and a later
    // refusal in a run must end the program again instead of writing to a list that is gone.
    collected = nullptr;
    return found;
}

// Reads the auxiliary inputs of a run. read_params() calls it after check_ranges(), and before
// verify_input() so that the verification comes last. read_param_file() does not call it, so after
// that path these inputs have not been read.
void readmoreparams() {
    readintrusions();
    readhydro();
}

}  // namespace tolvena
