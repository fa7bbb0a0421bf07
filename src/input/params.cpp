// The parameter file "tolvena.inp": every statement read into the state records, the unit
// conversions, node counts and the side files "platform.s" and "nxnz.0"; then the auxiliary
// inputs and the range checks that keep every later index inside the grid and the tables.
// reads: process.sec_year   writes: mesh, kolm_ctrl, process, inout, stress, therm, rheol,
//        tracers, particles (every parameter member); "platform.s", "nxnz.0"
#include "input/params.hpp"

#include <cstdio>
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

const char* const param_file_name = "tolvena.inp";

constexpr double kyr = 1000.0;      // years per thousand years
constexpr double mw_to_w = 1000.0;  // a bottom heat flux is given in mW/m2
constexpr int max_surf_points = maxsurf;

// How a value read is turned into the unit kept in the state.
enum class Conv {
    none,
    kyr_to_s,  // thousands of years to seconds (value x 1000 x sec_year)
};

// One value (or a run of values) of a statement. `span` 0: a scalar; -1: entry k of a
// table filled by repeated statements; n > 0: entries 1..n of a table in one statement.
struct Field {
    const char* name;
    ItemKind kind;
    void* (*at)(int k);
    int span;
};

template <typename T>
constexpr ItemKind kind_of() {
    if constexpr (std::is_same_v<T, int>)
        return ItemKind::Int;
    else if constexpr (std::is_same_v<T, double>)
        return ItemKind::Real;
    else {
        static_assert(std::is_same_v<T, Name20>);
        return ItemKind::Text;
    }
}

template <auto& R, auto M>
void* at_scalar(int) {
    return &(R.*M);
}
template <auto& R, auto M>
void* at_entry(int k) {
    return &(R.*M)(k);
}

template <auto& R, auto M>
constexpr Field scalar(const char* name) {
    using T = std::remove_cvref_t<decltype(R.*M)>;
    return {name, kind_of<T>(), &at_scalar<R, M>, 0};
}

template <auto& R, auto M>
constexpr Field entry(const char* name, int span = -1) {
    using A = std::remove_cvref_t<decltype(R.*M)>;
    using T = typename decltype(A::data)::value_type;
    return {name, kind_of<T>(), &at_entry<R, M>, span};
}

// Values that the file holds but the model does not use.
struct Ignored {
    double real26;
};
Ignored ignored;

struct Row {
    int stmt;
    Field field;
    Conv conv = Conv::none;
};

// The statements of the parameter file, in file order: number, member, type (from the
// member), conversion. The reading sequence in read_params adds the counts of the repeated
// statements, the derived values and the side files.
const Row statements[] = {
    {1, scalar<mesh, &Mesh::nx>("nx")},
    {1, scalar<mesh, &Mesh::nz>("nz")},
    {2, scalar<mesh, &Mesh::x0>("x0")},
    {2, scalar<mesh, &Mesh::z0>("z0")},
    {3, scalar<mesh, &Mesh::box_width>("box_width")},
    {3, scalar<mesh, &Mesh::box_depth>("box_depth")},
    {4, scalar<mesh, &Mesh::nzone_x>("nzone_x")},
    {5, entry<mesh, &Mesh::nelem_zone_x>("nelem_zone_x")},
    {5, entry<mesh, &Mesh::size_zone_x>("size_zone_x")},
    {6, scalar<mesh, &Mesh::nzone_z>("nzone_z")},
    {7, entry<mesh, &Mesh::nelem_zone_z>("nelem_zone_z")},
    {7, entry<mesh, &Mesh::size_zone_z>("size_zone_z")},
    {8, scalar<particles, &Particles::part_per_el>("part_per_el")},
    {9, scalar<tracers, &Tracers::tr_on>("tr_on")},
    {9, scalar<tracers, &Tracers::tr_x0>("tr_x0")},
    {9, scalar<tracers, &Tracers::tr_z0>("tr_z0")},
    {10, scalar<tracers, &Tracers::surf_on>("surf_on")},
    {10, scalar<tracers, &Tracers::nsurf>("nsurf")},
    {11, scalar<mesh, &Mesh::iforce_bc>("iforce_bc")},
    {11, scalar<mesh, &Mesh::ilitho_sides>("ilitho_sides")},
    {12, scalar<mesh, &Mesh::nbc_seg>("nbc_seg")},
    {13, entry<mesh, &Mesh::bc_side>("bc_side")},
    {13, entry<mesh, &Mesh::bc_n1>("bc_n1")},
    {13, entry<mesh, &Mesh::bc_n2>("bc_n2")},
    {13, entry<mesh, &Mesh::bc_type>("bc_type")},
    {13, entry<mesh, &Mesh::bc_coef1>("bc_coef1")},
    {13, entry<mesh, &Mesh::bc_coef2>("bc_coef2")},
    {13, entry<mesh, &Mesh::bc_coef3>("bc_coef3")},
    {13, entry<mesh, &Mesh::bc_coef4>("bc_coef4")},
    {13, entry<mesh, &Mesh::bc_coef5>("bc_coef5")},
    {13, entry<mesh, &Mesh::bc_coef6>("bc_coef6")},
    {13, entry<mesh, &Mesh::bc_coef7>("bc_coef7")},
    {13, entry<mesh, &Mesh::bc_coef8>("bc_coef8")},
    {13, entry<mesh, &Mesh::bc_coef9>("bc_coef9")},
    {14, scalar<stress, &Stress::ibot_support>("ibot_support")},
    {14, scalar<stress, &Stress::pisos>("pisos")},
    {14, scalar<stress, &Stress::ph_bot>("ph_bot")},
    {14, scalar<stress, &Stress::drho_bot>("drho_bot")},
    {14, scalar<stress, &Stress::spare_stress>("spare_stress")},
    {15, scalar<stress, &Stress::g>("g")},
    {16, scalar<therm, &Therm::imode_therm>("imode_therm")},
    {17, scalar<therm, &Therm::istress_therm>("istress_therm")},
    {18, scalar<therm, &Therm::ishear_heat>("ishear_heat")},
    {19, scalar<therm, &Therm::t_top>("t_top")},
    {20, scalar<therm, &Therm::t_bot>("t_bot")},
    {21, scalar<therm, &Therm::rad_heat0>("rad_heat0")},
    {21, scalar<therm, &Therm::rad_depth>("rad_depth")},
    {22, scalar<therm, &Therm::itemp_bc>("itemp_bc")},
    {22, scalar<therm, &Therm::bot_bc>("bot_bc")},  // mW/m2 when itemp_bc is 2, stored in W/m2
    {23, scalar<therm, &Therm::temp_pert>("temp_pert")},
    {23, scalar<therm, &Therm::ipert1>("ipert1")},
    {23, scalar<therm, &Therm::ipert2>("ipert2")},
    {23, scalar<therm, &Therm::jpert1>("jpert1")},
    {23, scalar<therm, &Therm::jpert2>("jpert2")},
    {24, scalar<inout, &Inout::irtemp>("irtemp")},
    {25, scalar<inout, &Inout::tempfile>("tempfile")},
    {26, scalar<ignored, &Ignored::real26>("unused real")},
    {27, scalar<mesh, &Mesh::itemp_fixed>("itemp_fixed")},
    {27, scalar<mesh, &Mesh::temp_base>("temp_base")},
    {28, entry<mesh, &Mesh::spare_ints>("spare_ints", 8)},
    {29, scalar<rheol, &Rheol::nphase>("nphase")},
    {30, entry<rheol, &Rheol::irheol>("irheol")},
    {30, entry<rheol, &Rheol::visc_ref>("visc_ref")},
    {30, entry<rheol, &Rheol::rho0>("rho0")},
    {30, entry<rheol, &Rheol::alpha_t>("alpha_t")},
    {30, entry<rheol, &Rheol::beta_p>("beta_p")},
    {30, entry<rheol, &Rheol::creep_n>("creep_n")},
    {30, entry<rheol, &Rheol::creep_a>("creep_a")},
    {30, entry<rheol, &Rheol::creep_e>("creep_e")},
    {30, entry<rheol, &Rheol::lame_l>("lame_l")},
    {30, entry<rheol, &Rheol::lame_m>("lame_m")},
    {30, entry<rheol, &Rheol::coh_ph>("coh_ph")},
    {30, entry<rheol, &Rheol::coh_rnd>("coh_rnd")},
    {30, entry<rheol, &Rheol::phi_ph>("phi_ph")},
    {30, entry<rheol, &Rheol::phi_rnd>("phi_rnd")},
    {30, entry<rheol, &Rheol::psi_ph>("psi_ph")},
    {30, entry<rheol, &Rheol::conductivity>("conductivity")},
    {30, entry<rheol, &Rheol::heat_cap>("heat_cap")},
    {30, entry<rheol, &Rheol::melt_ts>("melt_ts")},
    {30, entry<rheol, &Rheol::melt_tl>("melt_tl")},
    {30, entry<rheol, &Rheol::melt_tk>("melt_tk")},
    {30, entry<rheol, &Rheol::melt_fk>("melt_fk")},
    {31, scalar<inout, &Inout::irphase>("irphase")},
    {32, scalar<inout, &Inout::phasefile>("phasefile")},
    {33, scalar<rheol, &Rheol::main_phase>("main_phase")},
    {34, scalar<rheol, &Rheol::nlayer>("nlayer")},
    {35, entry<rheol, &Rheol::layer_top>("layer_top")},
    {35, entry<rheol, &Rheol::layer_bot>("layer_bot")},
    {35, entry<rheol, &Rheol::layer_phase>("layer_phase")},
    {36, scalar<rheol, &Rheol::ninhom>("ninhom")},
    {37, entry<rheol, &Rheol::inhom_i1>("inhom_i1")},
    {37, entry<rheol, &Rheol::inhom_i2>("inhom_i2")},
    {37, entry<rheol, &Rheol::inhom_j1>("inhom_j1")},
    {37, entry<rheol, &Rheol::inhom_j2>("inhom_j2")},
    {37, entry<rheol, &Rheol::inhom_phase>("inhom_phase")},
    {37, entry<rheol, &Rheol::inhom_geom>("inhom_geom")},
    {37, scalar<rheol, &Rheol::inhom_aps>("inhom_aps")},  // one value for all lines: the last kept
    {38, scalar<rheol, &Rheol::tens_max>("tens_max")},
    {39, scalar<rheol, &Rheol::spare_soft>("spare_soft")},
    {40, scalar<rheol, &Rheol::nsegments>("nsegments")},
    {41, entry<rheol, &Rheol::sf_aps>("sf_aps")},
    {41, entry<rheol, &Rheol::sf_phi>("sf_phi")},
    {41, entry<rheol, &Rheol::sf_psi>("sf_psi")},
    {41, entry<rheol, &Rheol::sf_coh>("sf_coh")},
    {42, scalar<rheol, &Rheol::t_heal>("t_heal")},
    {43, scalar<mesh, &Mesh::vmin>("vmin")},
    {43, scalar<mesh, &Mesh::vmax>("vmax")},
    {43, scalar<mesh, &Mesh::ivisc_prof>("ivisc_prof")},
    {43, scalar<mesh, &Mesh::visc_grad>("visc_grad")},
    {44, scalar<mesh, &Mesh::igeotherm>("igeotherm")},
    {44, scalar<mesh, &Mesh::geo_x0>("geo_x0")},
    {44, scalar<mesh, &Mesh::geo_base>("geo_base")},
    {44, scalar<mesh, &Mesh::geo_amp>("geo_amp")},
    {44, scalar<mesh, &Mesh::geo_width>("geo_width")},
    {45, scalar<mesh, &Mesh::ny_inject>("ny_inject")},
    {45, scalar<mesh, &Mesh::inj_shape>("inj_shape")},
    {45, scalar<mesh, &Mesh::iinj1>("iinj1")},
    {45, scalar<mesh, &Mesh::iinj2>("iinj2")},
    {45, scalar<mesh, &Mesh::jinj1>("jinj1")},
    {45, scalar<mesh, &Mesh::jinj2>("jinj2")},
    {45, scalar<mesh, &Mesh::xlatheat>("xlatheat")},
    {45, scalar<mesh, &Mesh::Tcinj>("Tcinj")},
    {46, scalar<mesh, &Mesh::Tsol>("Tsol")},
    {46, scalar<mesh, &Mesh::Tliq>("Tliq")},
    {46, scalar<mesh, &Mesh::rate_inject_brittle>("rate_inject_brittle")},
    {46, scalar<mesh, &Mesh::rate_inject_ductile>("rate_inject_ductile")},
    {46, scalar<mesh, &Mesh::inj_nsteps>("inj_nsteps")},
    {46, scalar<mesh, &Mesh::inj_wait>("inj_wait")},
    {46, scalar<mesh, &Mesh::inj_cnt>("inj_cnt")},
    {46, scalar<rheol, &Rheol::inj_phase_mode>("inj_phase_mode")},
    {46, scalar<rheol, &Rheol::imove_inject>("imove_inject")},
    {46, scalar<rheol, &Rheol::ipulse>("ipulse")},
    {46, scalar<rheol, &Rheol::pulse_start>("pulse_start")},
    {46, scalar<rheol, &Rheol::pulse_length>("pulse_length")},
    {46, scalar<rheol, &Rheol::pulse_rate>("pulse_rate")},
    {46, scalar<rheol, &Rheol::pulse_rate2>("pulse_rate2")},
    {47, scalar<mesh, &Mesh::remesh_on>("remesh_on")},
    {47, scalar<mesh, &Mesh::remesh_mode>("remesh_mode")},
    {47, scalar<mesh, &Mesh::angle_freq>("angle_freq")},
    {47, scalar<mesh, &Mesh::angle_rem>("angle_rem")},
    {48, scalar<mesh, &Mesh::shorten_rem>("shorten_rem")},
    {49, scalar<mesh, &Mesh::diff_top>("diff_top")},
    {49, scalar<mesh, &Mesh::diff_bot>("diff_bot")},
    {50, scalar<mesh, &Mesh::sed_switch>("sed_switch")},
    {50, scalar<mesh, &Mesh::sed_rate>("sed_rate")},
    {51, scalar<kolm_ctrl, &KolmCtrl::imass_scale>("imass_scale")},
    {52, scalar<kolm_ctrl, &KolmCtrl::dt_fix>("dt_fix")},
    {52, scalar<kolm_ctrl, &KolmCtrl::frac_final>("frac_final")},
    {52, scalar<kolm_ctrl, &KolmCtrl::frac_start>("frac_start")},
    {53, scalar<kolm_ctrl, &KolmCtrl::mass_freq>("mass_freq")},
    {54, scalar<kolm_ctrl, &KolmCtrl::dtmass_freq>("dtmass_freq")},
    {55, scalar<kolm_ctrl, &KolmCtrl::nvisc_upd>("nvisc_upd")},
    {56, scalar<process, &Process::navg_sr>("navg_sr")},
    {57, scalar<kolm_ctrl, &KolmCtrl::dt_mult>("dt_mult")},
    {57, scalar<kolm_ctrl, &KolmCtrl::bal_low>("bal_low")},
    {57, scalar<kolm_ctrl, &KolmCtrl::bal_high>("bal_high")},
    {58, scalar<kolm_ctrl, &KolmCtrl::frac_el>("frac_el")},
    {58, scalar<kolm_ctrl, &KolmCtrl::frac_maxw>("frac_maxw")},
    {59, scalar<kolm_ctrl, &KolmCtrl::nskip_bal>("nskip_bal")},
    {60, scalar<kolm_ctrl, &KolmCtrl::move_grid_on>("move_grid_on")},
    {60, scalar<kolm_ctrl, &KolmCtrl::ndim_stress>("ndim_stress")},
    {61, scalar<kolm_ctrl, &KolmCtrl::damp_coef>("damp_coef")},
    {61, scalar<kolm_ctrl, &KolmCtrl::mix_srate>("mix_srate")},
    {61, scalar<kolm_ctrl, &KolmCtrl::mix_stress>("mix_stress")},
    {62, scalar<process, &Process::time_max>("time_max"), Conv::kyr_to_s},
    {63, scalar<inout, &Inout::dt_print>("dt_print"), Conv::kyr_to_s},
    {64, scalar<inout, &Inout::dt_out>("dt_out"), Conv::kyr_to_s},
    {65, scalar<inout, &Inout::io_vel>("io_vel")},
    {65, scalar<inout, &Inout::io_srII>("io_srII")},
    {65, scalar<inout, &Inout::io_eII>("io_eII")},
    {65, scalar<inout, &Inout::io_aps>("io_aps")},
    {65, scalar<inout, &Inout::io_sII>("io_sII")},
    {65, scalar<inout, &Inout::io_sxx>("io_sxx")},
    {65, scalar<inout, &Inout::io_szz>("io_szz")},
    {65, scalar<inout, &Inout::io_sxz>("io_sxz")},
    {65, scalar<inout, &Inout::io_pres>("io_pres")},
    {65, scalar<inout, &Inout::io_temp>("io_temp")},
    {65, scalar<inout, &Inout::io_melt>("io_melt")},
    {65, scalar<inout, &Inout::io_visc>("io_visc")},
    {65, scalar<inout, &Inout::io_phas>("io_phas")},
    {65, scalar<inout, &Inout::io_mark>("io_mark")},
    {65, scalar<inout, &Inout::io_src>("io_src")},
    {65, scalar<inout, &Inout::io_spare>("io_spare")},
    {65, scalar<inout, &Inout::io_diss>("io_diss")},
    {65, scalar<inout, &Inout::io_forc>("io_forc")},
    {65, scalar<inout, &Inout::io_hfl>("io_hfl")},
    {65, scalar<inout, &Inout::io_topo>("io_topo")},
    {65, scalar<inout, &Inout::io_tracer>("io_tracer")},
    {66, scalar<inout, &Inout::keep_last_out>("keep_last_out")},
    {67, scalar<inout, &Inout::dt_save>("dt_save"), Conv::kyr_to_s},
    {68, scalar<inout, &Inout::keep_last_save>("keep_last_save")},
};

// Name of a table entry in diagnostics: `bc_n2`(3).
std::string entry_name(const char* name, int k) {
    return std::string("`") + name + "`(" + std::to_string(k) + ")";
}

// Reads statement n (repetition k of a repeated statement) into its members. Comment lines
// before it are skipped unless the statement continues a list that allows none.
void statement(FreeReader& r, int n, int k = 0, bool skip_comments = true) {
    if (skip_comments) advancetonextinputline(r);
    std::vector<Item> items;
    std::vector<std::string> names;  // diagnostic names of table entries; kept alive for the read
    for (const Row& row : statements) {
        if (row.stmt != n) continue;
        const Field& f = row.field;
        if (f.span == 0) {
            items.push_back({f.kind, f.at(k), f.name});
        } else if (f.span < 0) {
            names.push_back(std::string(f.name) + "(" + std::to_string(k) + ")");
            items.push_back({f.kind, f.at(k), nullptr});
        } else {
            for (int e = 1; e <= f.span; ++e) {
                names.push_back(std::string(f.name) + "(" + std::to_string(e) + ")");
                items.push_back({f.kind, f.at(e), nullptr});
            }
        }
    }
    std::size_t next_name = 0;
    for (Item& it : items)
        if (it.name == nullptr) it.name = names[next_name++].c_str();
    read_statement(r, n, items);
    for (const Row& row : statements)
        if (row.stmt == n && row.conv == Conv::kyr_to_s) {
            // value x 1000 x sec_year, multiplied in that order
            double& v = *static_cast<double*>(row.field.at(k));
            v = v * kyr * process.sec_year;
        }
}

// Counts beyond the tables' sizes are refused before their statements are read, in the
// style of the "Increase arrays" stops.
void check_count(int stmt, const char* what, const char* member, int value, int limit) {
    if (value <= limit) return;
    const std::string msg = std::string("Read_params: Increase arrays for ") + what + ": `" + member +
                            "` = " + std::to_string(value) + " in statement " + std::to_string(stmt) + ", at most " +
                            std::to_string(limit);
    sysmsg(msg);
    fatal(param_file_name + std::string(": ") + msg);
}

// Reads one line where a name is not wanted (statements 25 and 32 when their switch is off).
void statement_skipped(FreeReader& r, int n, const char* what) {
    advancetonextinputline(r);
    skip_line(r, n, what);
}

[[noreturn]] void reject(int stmt, const std::string& member, long long value, const std::string& rule) {
    fatal(std::string(param_file_name) + " statement " + std::to_string(stmt) + ": " + member + " = " +
          std::to_string(value) + " " + rule);
}

[[noreturn]] void reject_real(int stmt, const std::string& member, double value, const std::string& rule) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17G", value);
    fatal(std::string(param_file_name) + " statement " + std::to_string(stmt) + ": " + member + " = " + buf + " " +
          rule);
}

std::string range_text(int lo, int hi, const char* what) {
    return std::string("is outside the ") + what + " " + std::to_string(lo) + ".." + std::to_string(hi);
}

void in_range(int stmt, const std::string& member, int v, int lo, int hi, const char* what) {
    if (v < lo || v > hi) reject(stmt, member, v, range_text(lo, hi, what));
}

void at_least_one(int stmt, const char* member, int v) {
    if (v < 1) reject(stmt, std::string("`") + member + "`", v, "must be at least 1 (an interval in steps)");
}

// Boundary segments: the side, and the nodes the boundary set-up will visit, follow its rule
// for the node count (a continuation takes over the count of the segment before it, a stress
// segment ending at the last node of its side loses one edge, an empty range is skipped).
void check_bc_segments() {
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    int prev_count = 0;
    for (int k = 1; k <= mesh.nbc_seg; ++k) {
        const int side = mesh.bc_side(k);
        const int code = mesh.bc_type(k);
        in_range(13, entry_name("bc_side", k), side, 1, 4, "sides");
        const int len = side == side_code::left || side == side_code::right ? nz : nx;
        const bool cont = k > 1 && code == mesh.bc_type(k - 1) && side == mesh.bc_side(k - 1);
        // the boundary set-up stops on a continuation of a code above vx on another side than the left
        if (cont && code > bc_code::vx && side != side_code::left) return;
        int count = cont ? prev_count : mesh.bc_n2(k) - mesh.bc_n1(k) + 1;
        if (bc_code::is_stress(code) && mesh.bc_n2(k) == len) --count;
        prev_count = count;
        if (count < 1) continue;  // skipped as an empty range
        const char* nodes = side == side_code::left || side == side_code::right ? "node rows" : "node columns";
        in_range(13, entry_name("bc_n1", k), mesh.bc_n1(k), 1, len, nodes);
        in_range(13, entry_name("bc_n2", k), mesh.bc_n2(k), 1, len, nodes);
        // the last node visited, and for a stress segment the far node of its last edge
        const int last = mesh.bc_n1(k) + count - 1 + (bc_code::is_stress(code) ? 1 : 0);
        if (last > len)
            reject(13, entry_name("bc_n1", k), mesh.bc_n1(k),
                   "with the " + std::to_string(count) + " nodes taken over from segment " + std::to_string(k - 1) +
                       " runs to node " + std::to_string(last) + ", past the end of side " + std::to_string(side) +
                       " (" + std::to_string(len) + " nodes)");
    }
}

void check_phase(int stmt, const std::string& member, int p) {
    in_range(stmt, member, p, 1, rheol.nphase, "phases");
}

// Layers and inhomogeneities: every element they paint lies inside the grid and every phase
// they give is one of the model's. A range that paints nothing (first after last) is accepted.
void check_phase_layout() {
    const int ncol = mesh.nx - 1;
    const int nrow = mesh.nz - 1;
    for (int l = 1; l <= rheol.nlayer; ++l) {
        check_phase(35, entry_name("layer_phase", l), rheol.layer_phase(l));
        if (rheol.layer_top(l) > rheol.layer_bot(l)) continue;
        in_range(35, entry_name("layer_top", l), rheol.layer_top(l), 1, nrow, "element rows");
        in_range(35, entry_name("layer_bot", l), rheol.layer_bot(l), 1, nrow, "element rows");
    }
    for (int l = 1; l <= rheol.ninhom; ++l) {
        const int geom = rheol.inhom_geom(l);
        const int i1 = rheol.inhom_i1(l), i2 = rheol.inhom_i2(l);
        const int j1 = rheol.inhom_j1(l), j2 = rheol.inhom_j2(l);
        if (geom < inhom_geom::rect || geom > inhom_geom::weak_line || i1 > i2) continue;  // paints nothing
        if (!inhom_geom::is_line(geom) && j1 > j2) continue;
        in_range(37, entry_name("inhom_i1", l), i1, 1, ncol, "element columns");
        in_range(37, entry_name("inhom_i2", l), i2, 1, ncol, "element columns");
        in_range(37, entry_name("inhom_j1", l), j1, 1, nrow, "element rows");
        in_range(37, entry_name("inhom_j2", l), j2, 1, nrow, "element rows");
        check_phase(37, entry_name("inhom_phase", l), rheol.inhom_phase(l));
    }
}

// Switches whose other values no routine of the model handles.
void check_switches() {
    const int ig = mesh.igeotherm;
    if (code_name(geotherms, ig) == nullptr) reject(44, "`igeotherm`", ig, "is not one of 0, 1, 2, 10");
    if (rheol.irheol(rheol.main_phase) == rheol_code::visc_profile && (ig < geotherm::flat || ig > geotherm::triangle))
        reject(44, "`igeotherm`", ig, "must be 0, 1 or 2 when the main phase has rheology code 11");
    const int nd = kolm_ctrl.ndim_stress;
    if (nd != 2 && nd != 3) reject(60, "`ndim_stress`", nd, "is not 2 or 3");
    in_range(45, "`inj_shape`", mesh.inj_shape, 0, 2, "dike-stress shapes");
    in_range(51, "`imass_scale`", kolm_ctrl.imass_scale, 0, 2, "mass modes");
    if (mesh.iforce_bc != 0.0 && mesh.iforce_bc != 1.0)
        reject_real(11, "`iforce_bc`", mesh.iforce_bc, "is not 0. or 1.");
    at_least_one(47, "angle_freq", mesh.angle_freq);
    at_least_one(53, "mass_freq", kolm_ctrl.mass_freq);
    at_least_one(54, "dtmass_freq", kolm_ctrl.dtmass_freq);
    at_least_one(55, "nvisc_upd", kolm_ctrl.nvisc_upd);
}

}  // namespace

// Ranges that keep every index derived from the parameter file inside the grid and the
// tables. Runs after the file is read and before anything else is written.
void check_ranges() {
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    in_range(33, "`main_phase`", rheol.main_phase, 1, rheol.nphase, "phases");
    check_switches();
    // the substratum's density and expansion are taken from its phase's tables
    if (stress.ibot_support > 0) in_range(14, "`ph_bot`", stress.ph_bot, 1, rheol.nphase, "phases");
    if (tracers.nsurf > max_surf_points)
        reject(10, "`nsurf`", tracers.nsurf, "is more than the " + std::to_string(max_surf_points) + " surface points");
    if (tracers.surf_on > 0 && tracers.nsurf < 1)
        reject(10, "`nsurf`", tracers.nsurf, "must be at least 1 when surface tracking is on");
    check_bc_segments();
    check_phase_layout();
    if (therm.temp_pert > 0 && therm.ipert1 <= therm.ipert2 && therm.jpert1 <= therm.jpert2) {
        in_range(23, "`ipert1`", therm.ipert1, 1, nx, "node columns");
        in_range(23, "`ipert2`", therm.ipert2, 1, nx, "node columns");
        in_range(23, "`jpert1`", therm.jpert1, 1, nz, "node rows");
        in_range(23, "`jpert2`", therm.jpert2, 1, nz, "node rows");
    }
    if (mesh.ny_inject > 0) {
        // the last column and row equal to nx and nz are refused by the input verification
        in_range(45, "`iinj1`", mesh.iinj1, 1, nx - 1, "element columns");
        if (mesh.iinj2 != nx) in_range(45, "`iinj2`", mesh.iinj2, mesh.iinj1, nx - 1, "element columns");
        in_range(45, "`jinj1`", mesh.jinj1, 1, nz - 1, "element rows");
        if (mesh.jinj2 != nz) in_range(45, "`jinj2`", mesh.jinj2, mesh.jinj1, nz - 1, "element rows");
    }
}

void read_params() {
    FreeReader r;
    free_open_or_fail(r, param_file_name);
    write_file_atomic("platform.s", "ieee-le\n");

    statement(r, 1);
    write_file_atomic("nxnz.0", std::to_string(mesh.nx) + " " + std::to_string(mesh.nz) + "\n");
    mesh.nelem = mesh.nx * mesh.nz;
    mesh.nx += 1;  // node counts from here on
    mesh.nz += 1;
    statement(r, 2);
    statement(r, 3);

    statement(r, 4);
    check_count(4, "zones (X-direction)", "nzone_x", mesh.nzone_x, maxzone);
    if (mesh.nzone_x == 0) {
        mesh.nzone_x = 1;
        mesh.nelem_zone_x(1) = mesh.nx - 1;
        mesh.size_zone_x(1) = 1.0;
    } else {
        for (int k = 1; k <= mesh.nzone_x; ++k) statement(r, 5, k);
    }
    statement(r, 6);
    check_count(6, "zones (Y-direction)", "nzone_z", mesh.nzone_z, maxzone);
    if (mesh.nzone_z == 0) {
        mesh.nzone_z = 1;
        mesh.nelem_zone_z(1) = mesh.nz - 1;
        mesh.size_zone_z(1) = 1.0;
    } else {
        for (int k = 1; k <= mesh.nzone_z; ++k) {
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
    for (int k = 1; k <= mesh.nbc_seg; ++k) statement(r, 13, k, false);
    for (int n = 14; n <= 21; ++n) statement(r, n);
    statement(r, 22);
    if (therm.itemp_bc == temp_bc::fixed_flux) therm.bot_bc /= mw_to_w;
    statement(r, 23);
    statement(r, 24);
    if (inout.irtemp > 0)
        statement(r, 25);
    else
        statement_skipped(r, 25, "tempfile");
    statement(r, 26);
    statement(r, 27);
    statement(r, 28);
    statement(r, 29);
    check_count(29, "phases", "nphase", rheol.nphase, maxph);
    for (int p = 1; p <= rheol.nphase; ++p) statement(r, 30, p);
    statement(r, 31);
    std::printf("%d\n", inout.irphase);
    if (inout.irphase > 0)
        statement(r, 32);
    else
        statement_skipped(r, 32, "phasefile");
    statement(r, 33);
    statement(r, 34);
    check_count(34, "layers", "nlayer", rheol.nlayer, maxlayer);
    for (int k = 1; k <= rheol.nlayer; ++k) statement(r, 35, k);
    statement(r, 36);
    if (rheol.ninhom > maxinhom) {
        sysmsg("Read_params: Increase arrays for inhomogenities");
        stop_numbered(stopcode::too_many_inhom);
    }
    for (int k = 1; k <= rheol.ninhom; ++k) statement(r, 37, k);
    statement(r, 38);
    statement(r, 39);
    statement(r, 40);
    if (rheol.nsegments > maxsoft) {
        sysmsg("Read_params: Increase arrays for softening model");
        stop_numbered(stopcode::too_many_soft);
    }
    for (int k = 1; k <= rheol.nsegments; ++k) statement(r, 41, k);
    for (int n = 42; n <= 45; ++n) statement(r, n);
    statement(r, 46);
    mesh.inject_sides = mesh.ny_inject == 1 ? 1.0 : 2.0;
    statement(r, 47);
    const int mode = mesh.remesh_mode;
    if (code_name(remesh_modes, mode) == nullptr) {
        sysmsg("Illegal remeshing mode! Allowable - 1, 3 or 11");
        stop_failure();
    }
    for (int n = 48; n <= 68; ++n) statement(r, n);

    check_ranges();
    readmoreparams();
    verify_input();
}

void readmoreparams() {
    readintrusions();
    readhydro();
}

}  // namespace tolvena
