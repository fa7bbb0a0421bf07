// The warnings of `check`, `explain` and `set`: values that the run reads but that change
// nothing in this model, and values that pass the reader but are almost surely mistakes; and the
// estimate of the run's length. Worked out from the state that the simulator's own start-up
// built, so that each rule follows what the routines of the run read.
// reads: rheol (the phase tables, codes, layers and the softening table), mesh (the boundary
//        segments, vmin, vmax, the remeshing and injection switches, itemp_fixed, nx, nz),
//        stress, therm, process, kolm_ctrl, tracers, hooks, intrus, phasez, visc
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "apps/tolvena_params/tool.hpp"
#include "driver/state.hpp"
#include "driver/threads.hpp"
#include "input/codes.hpp"
#include "input/params.hpp"
#include "setup/phase.hpp"

namespace tolvena::params_tool {

namespace {

// The amplitude above which the plastic law takes a phase's own cohesion or friction angle,
// perturbed at random, instead of the softening table's (1e-4 held in single precision).
constexpr double rnd_on = 9.999999747378752e-05;
// Below this viscosity the Maxwell update lowers the shear modulus, so that the relaxation time
// never drops below floor / G.
constexpr double maxwell_floor = 9.999999980506448e+18;
// Boundary speeds above this are taken as a unit slip (plates move a few cm/yr).
constexpr double speed_limit_m_per_yr = 1.0;

// Cost of a step on one thread, a fixed part and a part per element: the fastest of repeated runs
// on this machine (31 December 2026, under loads of 13 to 30 on its 15 cores) of the rift example
// (640 elements: 0.75 s for its 28 000 steps) and the rift-wide example (30 000 elements: 3.8 s
// for its first 100 kyr, about 1 700 steps). On more threads the element part is shared at the
// efficiency that the 600 x 200 benchmark keeps on 8 threads (docs/performance.md), and each
// thread beyond the first adds its wait at the step's barriers (the rift example on 5 threads:
// 1.2 to 1.6 s at best). A busy machine takes several times longer, on several threads most.
constexpr double step_fixed_s = 5e-6;
constexpr double element_step_s = 75e-9;
constexpr double thread_efficiency = 0.83;
constexpr double team_wait_s = 10e-6;

// A number as a parameter file would write it: "2e7", "0.5", "1.2e-10".
std::string num(double v, int digits = 4) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    std::string s = buf;
    const std::size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::string exp = s.substr(e + 1);
    const bool negative = exp[0] == '-';
    exp = exp.substr(1);
    while (exp.size() > 1 && exp[0] == '0') exp = exp.substr(1);
    return s.substr(0, e + 1) + (negative ? "-" : "") + exp;
}

// The unit of a member in the file, from the parameter table.
const char* unit_of(const char* member) {
    for (const ParamRow& row : param_rows())
        if (std::string(member) == row.field.name) return row.unit;
    return "";
}

// A count rounded to two significant figures and written with thousands separators.
std::string about(double n) {
    if (n < 100.0) return std::to_string(static_cast<long long>(std::llround(n)));
    const double scale = std::pow(10.0, std::floor(std::log10(n)) - 1.0);
    const long long r = std::llround(std::round(n / scale) * scale);
    std::string digits = std::to_string(r), out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return out;
}

std::string duration(double s) {
    if (s < 1.0) return "under a second";
    if (s < 90.0) return "about " + about(s) + " s";
    if (s < 5400.0) return "about " + about(s / 60.0) + " min";
    if (s < 48.0 * 3600.0) return "about " + about(s / 3600.0) + " h";
    return "about " + about(s / 86400.0) + " days";
}

std::string item_name(const char* member, int k) {
    return k > 0 ? std::string(member) + "(" + std::to_string(k) + ")" : std::string(member);
}

// The value of an item as the file writes it, else as the state holds it.
std::string written(const Tokens& tokens, const std::string& item, double stored) {
    const auto t = tokens.find(item);
    return t != tokens.end() ? t->second : num(stored, 6);
}

// "tolvena.inp statement 30: `coh_ph`(1) = 4.e7 Pa"
std::string where(int stmt, const char* member, int k, const std::string& value, const char* unit) {
    std::string s = param_file_name;
    s += " statement ";
    s += std::to_string(stmt);
    s += ": `";
    s += member;
    s += '`';
    if (k > 0) {
        s += '(';
        s += std::to_string(k);
        s += ')';
    }
    s += " = ";
    s += value;
    if (unit[0] != '\0') {
        s += ' ';
        s += unit;
    }
    return s;
}

// The name of a rheology code; codes above 10 without a name act as the weaker of plastic and
// Maxwell, and any other code applies no law.
const char* code_text(int code) {
    const char* name = code_name(rheol_codes, code);
    if (name != nullptr) return name;
    return code > rheol_code::weaker_above ? "visco-plastic" : "without a law";
}

// A value of the softening table at zero plastic strain, as the plastic law looks it up (a
// point that two segments share takes the later one); the first point when none holds zero.
double table_at_zero(const Arr<double, maxsoft>& value) {
    const auto& sf_aps = rheol.sf_aps;
    double v = value(1);
    for (int n = 1; n + 1 <= rheol.nsegments; ++n)
        if (sf_aps(n) <= 0.0 && 0.0 <= sf_aps(n + 1)) {
            const double len = sf_aps(n + 1) - sf_aps(n);
            v = len > 0.0 ? value(n) + (0.0 - sf_aps(n)) * (value(n + 1) - value(n)) / len : value(n + 1);
        }
    return v;
}

// The phases whose properties some element takes now, or may take later by a rule of the run:
// an element's phase is the nearest listed one (the main phase and the layers' phases), the
// remeshing blends the phases of neighbouring elements and paints phase 1 (above the tracked
// basement, in the injection zone) or 2 (in the injection zone), intrusions paint their phase,
// and the bottom support takes the density of its own phase.
std::set<int> phases_in_use() {
    const auto& phasez = geom_arrays.phasez;
    std::map<int, int> elements;  // phase -> elements
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j) ++elements[iphase(phasez(j, i))];
    std::set<int> used;
    for (const auto& [p, n] : elements) used.insert(p);
    used.insert(rheol.main_phase);
    if (mesh.remesh_on == 1 && !elements.empty()) {
        const int lo = elements.begin()->first, hi = elements.rbegin()->first;
        for (int l = 1; l <= rheol.nlayer; ++l)
            if (rheol.layer_phase(l) > lo && rheol.layer_phase(l) < hi) used.insert(rheol.layer_phase(l));
        if (tracers.surf_on > 0.0 || rheol.inj_phase_mode > 0) used.insert(iphase(1.0));
        if (rheol.inj_phase_mode == 2) used.insert(iphase(2.0));
    }
    if (hooks.intrus_on == 1) used.insert(iphase(intrus.intr_phase));
    if (stress.ibot_support > 0 && stress.ph_bot >= 1 && stress.ph_bot <= rheol.nphase) used.insert(stress.ph_bot);
    return used;
}

// The members of statement 30 of phase p, for a phase that no element takes.
const char* const phase_members[] = {"irheol",  "visc_ref",     "rho0",     "alpha_t", "beta_p",  "creep_n", "creep_a",
                                     "creep_e", "lame_l",       "lame_m",   "coh_ph",  "coh_rnd", "phi_ph",  "phi_rnd",
                                     "psi_ph",  "conductivity", "heat_cap", "melt_ts", "melt_tl", "melt_tk", "melt_fk"};

bool same_phase(int p, int q) {
    const PhaseTab* tabs[] = {&rheol.visc_ref, &rheol.rho0,    &rheol.alpha_t, &rheol.beta_p,  &rheol.creep_n,
                              &rheol.creep_a,  &rheol.creep_e, &rheol.lame_l,  &rheol.lame_m,  &rheol.coh_ph,
                              &rheol.coh_rnd,  &rheol.phi_ph,  &rheol.phi_rnd, &rheol.psi_ph,  &rheol.conductivity,
                              &rheol.heat_cap, &rheol.melt_ts, &rheol.melt_tl, &rheol.melt_tk, &rheol.melt_fk};
    if (rheol.irheol(p) != rheol.irheol(q)) return false;
    for (const PhaseTab* t : tabs)
        if ((*t)(p) != (*t)(q)) return false;
    return true;
}

void phase_use_warnings(const Tokens& tokens, const std::set<int>& used, std::vector<Warning>& out) {
    for (int p = 1; p <= rheol.nphase; ++p) {
        if (used.count(p) != 0) continue;
        const std::string reason = "phase " + std::to_string(p) +
                                   " is given to no element, now or by a rule of the run (layers, inhomogeneities, "
                                   "phasedat.inp, remeshing, intrusions, bottom support)";
        bool copy = false;
        for (int q : used) copy = copy || (q >= 1 && q <= rheol.nphase && same_phase(p, q));
        // a spare copy of a phase in use means nothing by itself; a phase of its own does
        if (!copy)
            out.push_back({{},
                           true,
                           std::string(param_file_name) + " statement 30: the properties of phase " +
                               std::to_string(p) + " have no effect: " + reason});
        for (const char* m : phase_members) {
            const std::string item = item_name(m, p);
            const auto t = tokens.find(item);
            out.push_back(
                {{item},
                 false,
                 where(30, m, p, t != tokens.end() ? t->second : "?", unit_of(m)) + " has no effect: " + reason});
        }
    }
    // the heat capacity of every element is phase 1's
    for (int p = 2; p <= rheol.nphase; ++p) {
        if (used.count(p) == 0) continue;
        const std::string item = item_name("heat_cap", p);
        out.push_back({{item},
                       rheol.heat_cap(p) != rheol.heat_cap(1),
                       where(30, "heat_cap", p, written(tokens, item, rheol.heat_cap(p)), "J/(kg K)") +
                           " has no effect: every element takes the heat capacity of phase 1 (`heat_cap`(1) = " +
                           written(tokens, "heat_cap(1)", rheol.heat_cap(1)) + " J/(kg K))"});
    }
}

// Cohesion, friction and dilation angle of a phase, against what the rheology takes instead.
void strength_warnings(const Tokens& tokens, const std::set<int>& used, std::vector<Warning>& out) {
    struct Member {
        const char* name;
        const PhaseTab* value;
        const PhaseTab* rnd;  // the amplitude that makes the law take the phase's own value
        const Arr<double, maxsoft>* table;
        const char* unit;
        const char* what;
    };
    const Member members[] = {
        {"coh_ph", &rheol.coh_ph, &rheol.coh_rnd, &rheol.sf_coh, "Pa", "cohesion"},
        {"phi_ph", &rheol.phi_ph, &rheol.phi_rnd, &rheol.sf_phi, "degrees", "friction angle"},
        {"psi_ph", &rheol.psi_ph, nullptr, &rheol.sf_psi, "degrees", "dilation angle"},
    };
    for (int p = 1; p <= rheol.nphase; ++p) {
        if (used.count(p) == 0) continue;  // named with the phase
        const int code = rheol.irheol(p);
        for (const Member& m : members) {
            const double v = (*m.value)(p);
            const std::string item = item_name(m.name, p);
            const std::string at = where(30, m.name, p, written(tokens, item, v), m.unit);
            const double from_table = table_at_zero(*m.table);
            // a value that repeats the table's start says the same as the table: named by set only
            const bool differs = rheol.nsegments < 1 || v != from_table;
            if (!rheol_code::uses_plastic(code)) {
                out.push_back({{item},
                               differs,
                               at + " has no effect: phase " + std::to_string(p) + " is " + code_text(code) +
                                   " (code " + std::to_string(code) + ") and never yields"});
                continue;
            }
            if (m.rnd != nullptr && (*m.rnd)(p) > rnd_on) continue;  // the law perturbs this value
            std::string text = at + " has no effect: phase " + std::to_string(p) + " is " + code_text(code) +
                               " (code " + std::to_string(code) + ") and takes its " + m.what +
                               " from the softening table (statement 41: " + num(from_table) + " " + m.unit +
                               " at zero plastic strain)";
            if (m.rnd != nullptr)
                text += std::string("; `") + m.name + "` counts only as the centre of a random " + m.what + ", with `" +
                        (m.rnd == &rheol.coh_rnd ? "coh_rnd" : "phi_rnd") + "`(" + std::to_string(p) + ") above 1e-4";
            out.push_back({{item}, differs, text});
        }
        // the viscosity of a phase comes from its creep law; only the profile of a main phase of
        // code 11 starts from `visc_ref`
        if (!(p == rheol.main_phase && code == rheol_code::visc_profile)) {
            const std::string item = item_name("visc_ref", p);
            out.push_back({{item},
                           false,
                           where(30, "visc_ref", p, written(tokens, item, rheol.visc_ref(p)), "Pa s") +
                               " has no effect: only the main phase's `visc_ref` is used, and only when its code "
                               "is 11 (visc_profile), as the viscosity of the initial profile; the viscosities "
                               "of this model come from each phase's creep law, within `vmin`..`vmax`"});
        }
    }
}

// Heat parameters of a model in which no heat step runs, or in which no stress heats.
void heat_warnings(const Tokens& tokens, std::vector<Warning>& out) {
    const bool heat_only = therm.imode_therm == therm_mode::heat_only;
    if (mesh.itemp_fixed == 1) {
        const std::string reason =
            " has no effect: `itemp_fixed` = 1 holds the temperature at its initial profile, so no heat step runs";
        if (therm.ishear_heat == 1)
            out.push_back({{"ishear_heat", "itemp_fixed"},
                           true,
                           where(18, "ishear_heat", 0, written(tokens, "ishear_heat", 1), "") + reason});
        for (int p = 1; p <= rheol.nphase; ++p) {
            const std::string c = item_name("conductivity", p), h = item_name("heat_cap", p);
            out.push_back(
                {{c},
                 false,
                 where(30, "conductivity", p, written(tokens, c, rheol.conductivity(p)), "W/(m K)") + reason});
            if (p == 1)
                out.push_back(
                    {{h}, false, where(30, "heat_cap", p, written(tokens, h, rheol.heat_cap(p)), "J/(kg K)") + reason});
        }
    } else if (heat_only && therm.ishear_heat == 1) {
        out.push_back({{"ishear_heat", "imode_therm"},
                       true,
                       where(18, "ishear_heat", 0, written(tokens, "ishear_heat", 1), "") +
                           " has no effect: in heat-only mode (`imode_therm` 2) no stress is computed, so nothing "
                           "heats by shearing"});
    }
    if (heat_only && therm.istress_therm > 0)
        out.push_back({{"istress_therm", "imode_therm"},
                       true,
                       where(17, "istress_therm", 0, written(tokens, "istress_therm", therm.istress_therm), "") +
                           " has no effect: in heat-only mode (`imode_therm` 2) no stress is computed"});
}

// Values that pass the reader but are almost surely mistakes.
void mistake_warnings(const Tokens& tokens, std::vector<Warning>& out) {
    const double kyr = 1000.0 * seconds_per_year;
    const std::string run_kyr = written(tokens, "time_max", process.time_max / kyr);
    if (process.time_max <= 0.0)
        out.push_back({{"time_max"},
                       true,
                       where(62, "time_max", 0, run_kyr, "kyr") +
                           ": the run takes no step (it writes the first snapshot and ends)"});
    for (int p = 1; p <= rheol.nphase; ++p)
        if (rheol.coh_ph(p) < 0.0) {
            const std::string item = item_name("coh_ph", p);
            out.push_back(
                {{item},
                 true,
                 where(30, "coh_ph", p, written(tokens, item, rheol.coh_ph(p)), "Pa") + ": a negative cohesion"});
        }
    for (int k = 1; k <= rheol.nsegments; ++k)
        if (rheol.sf_coh(k) < 0.0) {
            const std::string item = item_name("sf_coh", k);
            out.push_back(
                {{item},
                 true,
                 where(41, "sf_coh", k, written(tokens, item, rheol.sf_coh(k)), "Pa") + ": a negative cohesion"});
        }
    if (kolm_ctrl.ivis_present == 1) {
        if (mesh.vmin <= 0.0)
            out.push_back({{"vmin"},
                           true,
                           where(43, "vmin", 0, written(tokens, "vmin", mesh.vmin), "Pa s") +
                               ": a viscosity limit of zero or less lets a viscous element flow without "
                               "resistance (the Maxwell step then stops the run)"});
        if (mesh.vmax <= 0.0)
            out.push_back({{"vmax"},
                           true,
                           where(43, "vmax", 0, written(tokens, "vmax", mesh.vmax), "Pa s") +
                               ": a viscosity limit of zero or less makes every viscosity zero or less"});
    }
    const int main = rheol.main_phase;
    if (rheol.irheol(main) == rheol_code::visc_profile && rheol.visc_ref(main) <= 0.0) {
        const std::string item = item_name("visc_ref", main);
        out.push_back({{item},
                       true,
                       where(30, "visc_ref", main, written(tokens, item, rheol.visc_ref(main)), "Pa s") +
                           ": the initial viscosity profile starts from a viscosity of zero or less"});
    }
    const double limit = speed_limit_m_per_yr / seconds_per_year;
    for (int k = 1; k <= mesh.nbc_seg; ++k) {
        const int code = mesh.bc_type(k);
        if (!bc_code::is_velocity(code) || code == bc_code::none || std::fabs(mesh.bc_coef1(k)) <= limit) continue;
        const std::string item = item_name("bc_coef1", k);
        out.push_back({{item},
                       true,
                       where(13, "bc_coef1", k, written(tokens, item, mesh.bc_coef1(k)), "m/s") + " (" +
                           num(mesh.bc_coef1(k) * seconds_per_year) +
                           " m/yr): a boundary speed over 1 m/yr (plates move a few cm/yr; the file takes m/s)"});
    }
    // a viscous phase whose shortest relaxation time at the start outlasts the run never flows
    if (process.time_max > 0.0 && therm.imode_therm != therm_mode::heat_only) {
        const auto& phasez = geom_arrays.phasez;
        const auto& visc = rheol_arrays.visc;
        std::map<int, double> least;  // phase -> smallest starting viscosity of its elements
        for (int i = 1; i <= mesh.nx - 1; ++i)
            for (int j = 1; j <= mesh.nz - 1; ++j) {
                const int p = iphase(phasez(j, i));
                const auto it = least.find(p);
                if (it == least.end() || visc(j, i) < it->second) least[p] = visc(j, i);
            }
        for (const auto& [p, eta] : least) {
            if (!rheol_code::uses_maxwell(rheol.irheol(p)) || !(rheol.lame_m(p) > 0.0)) continue;
            const double t_maxwell = std::max(eta, maxwell_floor) / rheol.lame_m(p);
            if (!(t_maxwell > process.time_max)) continue;
            const std::string ps = std::to_string(p);
            out.push_back({{"time_max", item_name("lame_m", p), item_name("creep_a", p), item_name("creep_e", p),
                            item_name("creep_n", p), item_name("irheol", p), "vmin", "vmax", "visc_ref(" + ps + ")"},
                           true,
                           std::string(param_file_name) + " statement 30: phase " + ps + " (" +
                               code_text(rheol.irheol(p)) + ") has a shortest Maxwell time of " +
                               num(t_maxwell / kyr, 3) + " kyr at the start (viscosity " + num(eta, 3) +
                               " Pa s over `lame_m`(" + ps + ") = " + num(rheol.lame_m(p), 3) +
                               " Pa), longer than the run (`time_max` = " + run_kyr +
                               " kyr): it deforms elastically, it does not flow"});
        }
    }
}

}  // namespace

std::vector<Warning> model_warnings(const Tokens& tokens) {
    std::vector<Warning> out;
    mistake_warnings(tokens, out);
    const std::set<int> used = phases_in_use();
    phase_use_warnings(tokens, used, out);
    strength_warnings(tokens, used, out);
    heat_warnings(tokens, out);
    return out;
}

std::string run_estimate() {
    if (process.time_max <= 0.0) return "no step";
    if (!(process.dt > 0.0)) return "no estimate of the steps (the first step is not positive)";
    const double steps = std::ceil(process.time_max / process.dt);
    fit_sweep_threads(mesh.nx - 1, mesh.nz - 1, therm.imode_therm != therm_mode::heat_only);
    const int threads = sweep_threads();
    const double elements = static_cast<double>(mesh.nx - 1) * (mesh.nz - 1);
    double per_step = step_fixed_s + elements * element_step_s;
    if (threads > 1)
        per_step =
            step_fixed_s + (threads - 1) * team_wait_s + elements * element_step_s / (thread_efficiency * threads);
    std::string s = "about " + about(steps) + " steps";
    if (kolm_ctrl.dt_mult > 1.0) s += " or fewer (the step grows while the model is in balance)";
    s += ", " + duration(steps * per_step) + " on " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
    // threads that find no free core wait at every barrier for the others to be scheduled
    double load = 0.0;
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::ifstream loadavg("/proc/loadavg");
    if (loadavg >> load && load + threads > cores)
        return s + " of a quiet machine; this one is busy (load " + num(load, 3) + " on " + std::to_string(cores) +
               " cores): expect several times longer";
    return s + " here";
}

}  // namespace tolvena::params_tool
