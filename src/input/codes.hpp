// The integer codes and switch values of the parameter file, named once: the rheology codes of
// a phase, the boundary sides and codes of a boundary segment, and the thermal switches. The
// routines test them by these names; the tables of names and one-line meanings beside them are
// what the parameter tools and the reference page print.
#pragma once

#include <span>

namespace tolvena {

// One named value of a code or switch, with its meaning in one line.
struct CodeName {
    int value;
    const char* name;
    const char* meaning;
};

// Rheology code of a phase (`irheol`): which law advances the stresses of its elements.
namespace rheol_code {
constexpr int elastic = 1;
constexpr int maxwell = 3;
constexpr int plastic = 6;
constexpr int visc_profile = 11;   // weaker of plastic and Maxwell; viscosity profile as main phase
constexpr int visco_plastic = 12;  // weaker of plastic and Maxwell, viscosity refreshed
constexpr int weaker_above = 10;   // every code above this takes the weaker of plastic and Maxwell

// The codes whose stresses come from the plastic law (alone or as the weaker one).
constexpr bool uses_plastic(int code) {
    return code == plastic || code > weaker_above;
}
// The codes with a viscous part.
constexpr bool uses_maxwell(int code) {
    return code == maxwell || code > weaker_above;
}
// The codes whose viscosity is refreshed every `nvisc_upd` steps and on fresh steps.
constexpr bool refreshes_visc(int code) {
    return code == maxwell || code == visco_plastic;
}
}  // namespace rheol_code

inline constexpr CodeName rheol_codes[] = {
    {rheol_code::elastic, "elastic", "elastic"},
    {rheol_code::maxwell, "maxwell", "Maxwell visco-elastic, viscosity refreshed every nvisc_upd steps"},
    {rheol_code::plastic, "plastic", "elasto-plastic (Mohr-Coulomb) with strain softening"},
    {rheol_code::visc_profile, "visc_profile",
     "weaker of elasto-plastic and Maxwell; as main phase, viscosity from the initial profile"},
    {rheol_code::visco_plastic, "visco_plastic",
     "weaker of elasto-plastic and Maxwell, viscosity refreshed every nvisc_upd steps"},
};
// Codes above 10 other than those listed act as the weaker of plastic and Maxwell without a
// viscosity refresh; any other code leaves the stresses unchanged.

// Side of a boundary segment (`bc_side`); nodes along it are counted by row on the left and
// right sides, by column on the bottom and top.
namespace side_code {
constexpr int left = 1;
constexpr int bottom = 2;
constexpr int right = 3;
constexpr int top = 4;
}  // namespace side_code

inline constexpr CodeName bc_sides[] = {
    {side_code::left, "left", "left side, column 1, nodes by row"},
    {side_code::bottom, "bottom", "bottom, row nz, nodes by column"},
    {side_code::right, "right", "right side, column nx, nodes by row"},
    {side_code::top, "top", "top surface, row 1, nodes by column"},
};

// Code of a boundary segment (`bc_type`). Velocity codes act on the segment's nodes, stress
// codes on the edges from each of its nodes to the next.
namespace bc_code {
constexpr int vz = 1;
constexpr int shear = 2;
constexpr int vx = 10;
constexpr int normal = 20;
constexpr int none = 30;
constexpr int stress_zero = 40;

constexpr bool is_stress(int code) {
    return code == shear || code == normal || code == stress_zero;
}
constexpr bool is_velocity(int code) {
    return code == vz || code == vx || code == none;
}
}  // namespace bc_code

inline constexpr CodeName bc_codes[] = {
    {bc_code::vz, "vz", "prescribed vertical velocity at the nodes, m/s"},
    {bc_code::shear, "shear", "shear stress on the edges, Pa"},
    {bc_code::vx, "vx", "prescribed horizontal velocity at the nodes, m/s"},
    {bc_code::normal, "normal", "normal stress on the edges, Pa"},
    {bc_code::none, "none", "accepted, prescribes nothing"},
    {bc_code::stress_zero, "stress_zero", "stress edges counted and listed, with zero stress"},
};

// Thermal mode (`imode_therm`).
namespace therm_mode {
constexpr int heat_only = 2;  // heat transport only: no mechanics, no mesh test
}

inline constexpr CodeName therm_modes[] = {
    {therm_mode::heat_only, "heat_only", "heat transport only: no mechanics, no mesh test, dt unchanged"},
};

// Bottom thermal boundary (`itemp_bc`).
namespace temp_bc {
constexpr int fixed_temp = 1;  // bottom held at bot_bc, deg C
constexpr int fixed_flux = 2;  // bottom heat flux bot_bc
constexpr int halfspace = 3;   // cooling half-space under a spreading ridge
}  // namespace temp_bc

inline constexpr CodeName temp_bcs[] = {
    {temp_bc::fixed_temp, "fixed_temp", "bottom temperature held at bot_bc"},
    {temp_bc::fixed_flux, "fixed_flux", "bottom heat flux bot_bc"},
    {temp_bc::halfspace, "halfspace", "cooling half-space under a spreading ridge (needs side velocities)"},
};

// Initial geotherm (`igeotherm`): the base of the thermal lithosphere below each column.
namespace geotherm {
constexpr int flat = 0;
constexpr int gauss = 1;
constexpr int triangle = 2;
constexpr int erf = 10;
}  // namespace geotherm

inline constexpr CodeName geotherms[] = {
    {geotherm::flat, "flat", "base at geo_base everywhere"},
    {geotherm::gauss, "gauss", "base raised by geo_amp in a Gaussian of width geo_width at geo_x0"},
    {geotherm::triangle, "triangle", "base raised by geo_amp in a triangle of half-width geo_width at geo_x0"},
    {geotherm::erf, "erf", "half-space cooling from a ridge at x = 0 (needs a side velocity)"},
};

// On/off switches of the heat: shear heating (`ishear_heat`) is on at exactly 1, thermal
// stresses (`istress_therm`) at any positive value.
namespace therm_switch {
constexpr int shear_heat_on = 1;
}

// Geometry of an inhomogeneity (`inhom_geom`): how its box of elements is painted.
namespace inhom_geom {
constexpr int rect = 0;
constexpr int bump = 1;
constexpr int half_bump = 2;
constexpr int line = 3;
constexpr int weak_line = 4;

// Lines may run upwards: their rows are accepted in either order.
constexpr bool is_line(int geom) {
    return geom == line || geom == weak_line;
}
}  // namespace inhom_geom

inline constexpr CodeName inhom_geoms[] = {
    {inhom_geom::rect, "rect", "rectangle of columns i1..i2 and rows j1..j2"},
    {inhom_geom::bump, "bump", "Gaussian bump standing on row j2, centred between i1 and i2"},
    {inhom_geom::half_bump, "half_bump", "half bump standing on row j2, highest at column i1"},
    {inhom_geom::line, "line", "straight line of one element per column from (j1, i1) to (j2, i2)"},
    {inhom_geom::weak_line, "weak_line", "line as code 3 whose elements also get the plastic strain inhom_aps"},
};

// Remeshing mode (`remesh_mode`): where the side and bottom nodes of the new grid go.
namespace remesh_mode {
constexpr int follow_sides = 1;  // rows keep their current side nodes
constexpr int flat_bottom = 3;   // initial width, bottom back at the initial depth
constexpr int shortening = 11;   // initial width, and a change of the model width remeshes
}  // namespace remesh_mode

inline constexpr CodeName remesh_modes[] = {
    {remesh_mode::follow_sides, "follow_sides", "new rows between the current side nodes, bottom as it is"},
    {remesh_mode::flat_bottom, "flat_bottom", "new grid of the initial width, bottom back at the initial depth"},
    {remesh_mode::shortening, "shortening",
     "new grid of the initial width, bottom as it is; a width change of shorten_rem elements remeshes"},
};

// Bottom support (`ibot_support`): positive values support the bottom nodes with the
// pressure of a substratum.
namespace bottom_support {
constexpr int litho_pressure = 2;  // the reference pressure pisos from the first column's weight
}

// Dike injection (`ny_inject`): 0 none; the injection rate acts on one side or on both.
namespace dike_mode {
constexpr int none = 0;
constexpr int one_sided = 1;
constexpr int two_sided = 2;
constexpr int untested = 3;  // refused by the input verification
}  // namespace dike_mode

// Phase of the injection zone when remeshing (`inj_phase_mode`).
namespace inj_phase {
constexpr int by_layers = 2;  // the zone's phase follows the layer rows
}

// Name of a value in a table of codes, or nullptr when the table has none for it.
inline const char* code_name(std::span<const CodeName> table, int value) {
    for (const CodeName& c : table)
        if (c.value == value) return c.name;
    return nullptr;
}

}  // namespace tolvena
