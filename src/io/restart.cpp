// Save and restart: one record per save in a set of fixed-length binary files (one file per
// field that carries history) indexed by the text file "_contents.rs", and the continuation of
// a run from one of those records with the rebuild of everything derived from them.
// reads/writes: process (time, dt, nloop), cord, vel, strain, tri_stress, temp, temp0, phasez,
//               aps, source, rmarker, pisos, time_therm; phases from "phasedat.inp" when irphase > 0;
//               "_contents.rs", "restart.rec" (renamed "restart.rec.used" once used, or
//               "restart.rec.unused" by a new start), "nxnz.0" (the grid of the saves, put back
//               when a continuation is refused for another grid)
// reads: ibot_support, ivis_present, keep_last_save
#include "io/restart.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/codes.hpp"
#include "input/freefmt.hpp"
#include "io/binfile.hpp"
#include "io/finite.hpp"
#include "io/index.hpp"
#include "mechanics/masses.hpp"
#include "mechanics/rheol.hpp"
#include "setup/areas.hpp"
#include "setup/bc.hpp"
#include "setup/phase.hpp"

namespace tolvena {

namespace {

const std::string index_file = "_contents.rs";
const std::string choice_file = "restart.rec";
const std::string used_choice_file = "restart.rec.used";
const std::string unused_choice_file = "restart.rec.unused";
const std::string pisos_file = "pisos.rs";
const std::string time_file = "time.rs";
const std::string grid_file = "nxnz.0";
constexpr const char* output_name = "save";
constexpr int keep_last = 1;  // keep_last_save: only the latest save is kept, in records 1 and 2 by turns
constexpr std::size_t time_reclen = 2 * sizeof(double);

// Where the values of a record sit: node arrays of two components (all x, then all z), node
// arrays, element arrays, and element arrays of several components, component fastest
// (strain: xx, zz, xz; stress: sxx, szz, sxz, syy of triangle 1, then of triangles 2, 3, 4).
enum class Layout { node_xz, node, element, element_strain, element_stress };

int values_per_place(Layout l) {
    switch (l) {
        case Layout::node_xz:
            return 2;
        case Layout::node:
        case Layout::element:
            return 1;
        case Layout::element_strain:
            return 3;
        case Layout::element_stress:
            return 16;
    }
    return 0;
}

bool on_nodes(Layout l) {
    return l == Layout::node_xz || l == Layout::node;
}

// The place of value p of a record, for messages.
std::string place(Layout l, std::size_t p) {
    const std::size_t nz = static_cast<std::size_t>(mesh.nz);
    const std::size_t nodes = nz * static_cast<std::size_t>(mesh.nx);
    const auto node = [&](std::size_t r) {
        return node_at(static_cast<int>(r % nz + 1), static_cast<int>(r / nz + 1));
    };
    const auto elem = [&](std::size_t e) {
        return element_at(static_cast<int>(e % (nz - 1) + 1), static_cast<int>(e / (nz - 1) + 1));
    };
    switch (l) {
        case Layout::node_xz:
            return (p < nodes ? "x of " : "z of ") + node(p % nodes);
        case Layout::node:
            return node(p);
        case Layout::element:
            return elem(p);
        case Layout::element_strain:
            return "component " + std::to_string(p % 3 + 1) + " of " + elem(p / 3);
        case Layout::element_stress:
            return "component " + std::to_string(p % 4 + 1) + " of triangle " + std::to_string(p % 16 / 4 + 1) +
                   " of " + elem(p / 16);
    }
    return {};
}

// Which way a record is copied.
enum class Way { to_record, from_record };

// Copies between a state array and its 4-byte record, value by value in record order (each
// visits the values); a copy to the record rounds to nearest.
template <typename Each>
void copy(std::vector<float>& rec, Way way, Each each) {
    if (way == Way::to_record) {
        rec.clear();
        each([&](double& v) { rec.push_back(static_cast<float>(v)); });
    } else {
        std::size_t p = 0;
        each([&](double& v) { v = static_cast<double>(rec[p++]); });
    }
}

template <typename A, typename F>
void nodes_xz(A& a, F f) {
    for (int k = 1; k <= 2; ++k)
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j) f(a(j, i, k));
}

template <typename A, typename F>
void nodes(A& a, F f) {
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) f(a(j, i));
}

template <typename A, typename F>
void elements(A& a, F f) {
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j) f(a(j, i));
}

template <typename F>
void strain_values(F f) {
    auto& strain = all_arrays.strain;
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j)
            for (int c = 1; c <= 3; ++c) f(strain(c, j, i));
}

template <typename F>
void stress_values(F f) {
    auto& tri_stress = all_arrays.tri_stress;
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j)
            for (int t = 1; t <= 4; ++t)
                for (int c = 1; c <= 4; ++c) f(tri_stress(c, t, j, i));
}

// One saved array: its record file, the state member it holds, the layout of its record and
// its copy. A save writes every entry and a continuation reads every entry back, in this
// order ("time.rs", two 8-byte reals, comes first): an array added here is both saved and
// restored.
struct SavedArray {
    const char* file;
    const char* field;
    Layout layout;
    void (*copy)(std::vector<float>& rec, Way way);
};

const SavedArray saved_arrays[] = {
    {"cord.rs", "cord", Layout::node_xz,
     [](std::vector<float>& r, Way w) { copy(r, w, [](auto f) { nodes_xz(geom_arrays.cord, f); }); }},
    {"vel.rs", "vel", Layout::node_xz,
     [](std::vector<float>& r, Way w) { copy(r, w, [](auto f) { nodes_xz(all_arrays.vel, f); }); }},
    {"strain.rs", "strain", Layout::element_strain,
     [](std::vector<float>& r, Way w) { copy(r, w, [](auto f) { strain_values(f); }); }},
    {"stress.rs", "tri_stress", Layout::element_stress,
     [](std::vector<float>& r, Way w) { copy(r, w, [](auto f) { stress_values(f); }); }},
    {"temp.rs", "temp", Layout::node,
     [](std::vector<float>& r, Way w) { copy(r, w, [](auto f) { nodes(temp_arrays.temp, f); }); }},
    {"phasez.rs", "phasez", Layout::element,
     [](std::vector<float>& r, Way w) { copy(r, w, [](auto f) { elements(geom_arrays.phasez, f); }); }},
    {"aps.rs", "aps", Layout::element,
     [](std::vector<float>& r, Way w) { copy(r, w, [](auto f) { elements(rheol_arrays.aps, f); }); }},
    {"source.rs", "source", Layout::element,
     [](std::vector<float>& r, Way w) { copy(r, w, [](auto f) { elements(temp_arrays.source, f); }); }},
    {"rmarker.rs", "rmarker", Layout::element,
     [](std::vector<float>& r, Way w) { copy(r, w, [](auto f) { elements(geom_arrays.rmarker, f); }); }},
};

std::size_t record_length(Layout l) {
    const std::size_t nx = static_cast<std::size_t>(mesh.nx);
    const std::size_t nz = static_cast<std::size_t>(mesh.nz);
    const std::size_t places = on_nodes(l) ? nx * nz : (nx - 1) * (nz - 1);
    return sizeof(float) * static_cast<std::size_t>(values_per_place(l)) * places;
}

// Every record file with its record length, "time.rs" first.
std::vector<std::pair<std::string, long long>> record_files() {
    std::vector<std::pair<std::string, long long>> files{{time_file, static_cast<long long>(time_reclen)}};
    for (const auto& a : saved_arrays) files.emplace_back(a.file, static_cast<long long>(record_length(a.layout)));
    return files;
}

// ---- the index ----

[[noreturn]] void torn_line(const std::string& index, const IndexLine& l) {
    fatal(index + " line " + std::to_string(l.lineno) +
          ": expected a record number, a step number and a time, found '" + l.text + "'");
}

// ---- checks made before any field is read ----

// The grid the saves of this directory were written for, as "nxnz.0" held it before this start
// rewrote it: element columns and rows, 0 when it is not known, and the file's text.
int saved_columns = 0;
int saved_rows = 0;
std::string saved_grid_text;

// A continuation must run on the grid of its saves: a grid of other node counts does not fit
// the record lengths, and one of the same counts in other rows and columns (nx and nz swapped)
// fits them but would read every field in the wrong places.
void check_saved_grid() {
    if (saved_columns == 0) return;
    const int columns = mesh.nx - 1;
    const int rows = mesh.nz - 1;
    if (columns == saved_columns && rows == saved_rows) return;
    // "nxnz.0" goes on describing the saves and the snapshots, so that the next start can
    // tell again.
    write_file_atomic(grid_file, saved_grid_text);
    const std::string saved = std::to_string(saved_columns) + " x " + std::to_string(saved_rows);
    fatal("cannot continue: the saves were written for a grid of " + saved + " elements; tolvena.inp asks for " +
          std::to_string(columns) + " x " + std::to_string(rows) + ". Give statement 1 of tolvena.inp the grid of " +
          "the saves (" + std::to_string(saved_columns) + " " + std::to_string(saved_rows) +
          ") to continue them, or start the changed model in a new directory");
}

// Saves are numbered and made in order, so the records and the steps of the index increase
// from line to line. An index edited out of that order would choose a record by a number
// that later saves reuse, and list it twice with different steps.
void check_index_order(const std::vector<IndexLine>& lines) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const IndexLine& l = lines[k];
        if (!l.whole()) torn_line(index_file, l);
        if (k == 0) continue;
        const IndexLine& p = lines[k - 1];
        if (l.rec <= p.rec || l.nloop <= p.nloop)
            fatal("cannot continue: " + index_file + " line " + std::to_string(l.lineno) + ": record " +
                  std::to_string(l.rec) + " at step " + std::to_string(l.nloop) + " follows record " +
                  std::to_string(p.rec) + " at step " + std::to_string(p.nloop) + " on line " +
                  std::to_string(p.lineno) + "; the records and the steps of " + index_file +
                  " must increase from line to line, in the order the saves were made");
    }
}

// Every record file must hold record n completely at the record length of the current grid;
// what follows it (records of later saves, or part of a record when a save was interrupted)
// is left for the next save to overwrite. The refusal names the last record that every file
// holds, so that "restart.rec" can choose it. Files of which not one ends on a whole record
// were written for another grid.
void check_record_files(int n, const std::vector<IndexLine>& lines) {
    const std::string grid = "the grid of " + std::to_string(mesh.nx) + " x " + std::to_string(mesh.nz) + " nodes";
    const auto files = record_files();
    long long complete = -1;  // records that every file holds completely
    int partial = 0;
    for (const auto& [name, len] : files) {
        const long long size = file_size(name);
        if (size < 0) fatal("cannot continue: the restart file " + name + " is missing");
        complete = complete < 0 ? size / len : std::min(complete, size / len);
        if (name != time_file && size % len != 0) ++partial;
    }
    for (const auto& [name, len] : files) {
        const long long size = file_size(name);
        const long long need = static_cast<long long>(n) * len;
        if (size >= need) continue;
        int usable = 0;  // the last record of the index that every file holds
        for (const IndexLine& l : lines)
            if (l.fields >= 1 && l.rec >= 1 && l.rec <= complete && l.rec < n) usable = std::max(usable, l.rec);
        // With the grid of the saves known to be this one, a short file is damage, and an
        // earlier record may still be whole; without "nxnz.0" it may as well be another grid.
        const std::string held = "; record " + std::to_string(usable) + " is the last that every restart file holds";
        const std::string choose = "write " + std::to_string(usable) + " into " + choice_file + " to continue from it";
        const std::string way_out =
            usable == 0         ? "; no record of " + index_file + " is held by every restart file"
            : saved_columns > 0 ? held + ": " + choose
                                : held + " at the record lengths of this grid: if the saves were written for it, " +
                                      choose + " (without " + grid_file + " the grid of the saves is not known)";
        fatal("cannot continue from record " + std::to_string(n) + ": " + name + " holds " + std::to_string(size) +
              " bytes, but the record ends at byte " + std::to_string(need) + " (records of " + std::to_string(len) +
              " bytes for " + grid + ")" + way_out);
    }
    if (partial == static_cast<int>(files.size()) - 1) {
        const auto& [name, len] = files[1];
        fatal("cannot continue: " + name + " holds " + std::to_string(file_size(name)) +
              " bytes, not a whole number of records of " + std::to_string(len) + " bytes (" + grid +
              "); the restart files were written for another grid");
    }
}

}  // namespace

void note_saved_grid() {
    saved_columns = saved_rows = 0;
    saved_grid_text.clear();
    if (access(index_file.c_str(), F_OK) != 0) return;
    std::ifstream in(grid_file, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    std::istringstream items(text.str());
    int columns = 0;
    int rows = 0;
    if (!(items >> columns >> rows) || columns < 1 || rows < 1) return;
    saved_columns = columns;
    saved_rows = rows;
    saved_grid_text = text.str();
}

int read_restart_choice(const std::string& path) {
    FreeReader r;
    free_open_or_fail(r, path);
    int w = 0;
    read_statement(r, 0, {item(w, "record number")});
    return w;
}

IndexLine choose_restart_line(const std::vector<IndexLine>& lines, const int* chosen, const std::string& index) {
    if (chosen != nullptr) {
        for (const IndexLine& l : lines) {
            if (!l.whole()) torn_line(index, l);
            if (l.rec == *chosen) return l;
        }
        sysmsg("RESTART: could not find record number given in RESTART.REC in _CONTENTS.RS");
        std::string listed = lines.empty() ? " lists no record" : " lists the records";
        for (const IndexLine& l : lines) {
            listed += ' ';
            listed += std::to_string(l.rec);
        }
        fatal("cannot continue: " + choice_file + " names record " + std::to_string(*chosen) + ", but " + index +
              listed + ": write one of them into " + choice_file + ", or remove it to continue from the last save");
    }
    if (lines.empty()) fatal("cannot continue: " + index + " holds no record line");
    if (!lines.back().whole()) torn_line(index, lines.back());
    return lines.back();
}

void refuse_orphan_records() {
    std::string found;
    for (const auto& [name, len] : record_files())
        if (file_size(name) > 0) found += (found.empty() ? "" : ", ") + name;
    if (found.empty()) return;
    const std::string text = "cannot make a new start: the restart files " + found +
                             " of an earlier run are here, but their index " + index_file +
                             " is missing, and the first save would cut them. Restore " + index_file +
                             " to continue from them, or remove them to start afresh";
    sysmsg(text);
    fatal("tolvena: " + text);
}

void set_aside_restart_choice() {
    if (access(choice_file.c_str(), F_OK) != 0) return;
    if (std::rename(choice_file.c_str(), unused_choice_file.c_str()) != 0)
        fatal("cannot rename " + choice_file + " to " + unused_choice_file + "; remove it before a new start");
    const std::string text = "a new start: " + choice_file + " names a record to continue from, but there is no " +
                             index_file + " and no save to continue from; it was renamed " + unused_choice_file +
                             ", so that no later continuation goes back to that record";
    sysmsg(text);
    if (!parts_quiet()) std::printf("%s\n", text.c_str());
}

std::vector<std::string> save_outputs() {
    std::vector<std::string> names;
    for (const auto& [name, len] : record_files()) names.push_back(name);
    names.push_back(index_file);
    return names;
}

void savekolm() {
    // Record number from the index; the index line itself is written after all records.
    // Keeping only the last save alternates between records 1 and 2, so that the record the
    // index names is never written over: a run killed in the middle of a save leaves that
    // record whole, and the index moves to the new one only once it is complete.
    int n = 1;
    std::vector<IndexLine> lines;
    const bool keep_one = inout.keep_last_save == keep_last;
    if (keep_one) {
        const auto named = read_index(index_file);
        if (!named.empty() && named.back().whole() && named.back().rec == 1) n = 2;
    } else {
        lines = read_index(index_file);
        if (!lines.empty()) {
            const IndexLine& last = lines.back();
            if (!last.whole()) torn_line(index_file, last);
            if (last.rec < 1 || last.rec == INT_MAX)
                fatal(index_file + " line " + std::to_string(last.lineno) + ": record number " +
                      std::to_string(last.rec) + " leaves no number for the next save (records run from 1 to " +
                      std::to_string(INT_MAX) + ")");
            n = last.rec + 1;
        }
    }

    // Every record is built and checked before the first is written: a save never holds a
    // value that is not finite.
    const double td[2] = {process.time, process.dt};
    if (!std::isfinite(process.time)) stop_not_finite(output_name, "time", "the model time", process.time);
    if (!std::isfinite(process.dt)) stop_not_finite(output_name, "dt", "the time step", process.dt);
    std::vector<std::vector<float>> recs(std::size(saved_arrays));
    for (std::size_t a = 0; a < std::size(saved_arrays); ++a) {
        saved_arrays[a].copy(recs[a], Way::to_record);
        for (std::size_t p = 0; p < recs[a].size(); ++p)
            if (!std::isfinite(recs[a][p]))
                stop_not_finite(output_name, saved_arrays[a].field, place(saved_arrays[a].layout, p), recs[a][p]);
    }

    // Each record on disk before the index names it. A series of saves drops the records
    // beyond the new one (those of a trajectory left by a continuation from "restart.rec");
    // the alternating pair keeps the other record, which the index still names.
    const auto put = [&](const std::string& file, const void* bytes, std::size_t len) {
        if (keep_one)
            write_record(file, n, bytes, len, Sync::yes);
        else
            write_last_record(file, n, bytes, len, Sync::yes);
    };
    put(time_file, td, time_reclen);
    for (std::size_t a = 0; a < std::size(saved_arrays); ++a)
        put(saved_arrays[a].file, recs[a].data(), recs[a].size() * sizeof(float));

    lines.push_back(index_line(n, process.nloop, process.time / process.sec_year / 1.0e6));
    write_index(index_file, lines, Sync::yes);
    // Once the index names record 1 or 2, records beyond the pair (left by saves made while
    // every save was kept) are no longer needed.
    if (keep_one)
        for (const auto& [name, len] : record_files()) cut_file(name, 2 * len);
}

void rskolm() {
    check_saved_grid();
    // 1-2. The restart line: the one named by "restart.rec", else the last.
    auto lines = read_index(index_file);
    check_index_order(lines);
    const bool by_choice = access(choice_file.c_str(), F_OK) == 0;
    int w = 0;
    if (by_choice) w = read_restart_choice(choice_file);
    const IndexLine chosen = choose_restart_line(lines, by_choice ? &w : nullptr, index_file);
    const int n = chosen.rec;
    if (n < 1) fatal("cannot continue: " + index_file + " names record " + std::to_string(n) + ", records start at 1");
    check_record_files(n, lines);
    // The later lines are dropped only once the records are known to be there, so that a
    // continuation refused for a missing or short file leaves the index as it was.
    if (by_choice && chosen.lineno != lines.back().lineno) {
        while (lines.back().lineno != chosen.lineno) lines.pop_back();
        write_index(index_file, lines, Sync::yes);
    }
    process.nloop = chosen.nloop;

    // 3. Time and step, read back exactly.
    double td[2] = {0.0, 0.0};
    if (!read_record(time_file, n, td, time_reclen)) fatal("cannot read record " + std::to_string(n) + " of time.rs");
    process.time = td[0];
    process.dt = td[1];
    therm.time_therm = process.time;

    // 4, 7. Every saved array.
    std::vector<float> rec;
    for (const SavedArray& a : saved_arrays) {
        rec.resize(record_length(a.layout) / sizeof(float));
        if (!read_record(a.file, n, rec.data(), rec.size() * sizeof(float)))
            fatal("cannot read record " + std::to_string(n) + " of " + a.file);
        a.copy(rec, Way::from_record);
    }
    temp_arrays.temp0 = temp_arrays.temp;  // no thermal stress before the first heat update

    // 5-6. Phases from the phase file when asked for, and the viscous flag.
    if (inout.irphase > 0) read_phasedat();
    set_ivis_present();

    // 8. Bottom reference pressure fixed at set-up.
    if (stress.ibot_support == bottom_support::litho_pressure) {
        FreeReader r;
        free_open_or_fail(r, pisos_file);
        read_statement(r, 0, {item(stress.pisos, "pisos")});
    }

    // 9. Derived state.
    init_areas();                                  // triangle geometry
    rmasses();                                     // masses and melt fractions
    if (kolm_ctrl.ivis_present == 1) init_visc();  // viscosities are not saved
    init_bc();                                     // boundary conditions from the parameters
    dt_mass();                                     // step limits; dt stays as read

    // A choice left in place would send every later continuation back to the same record and
    // cut the saves made since.
    if (by_choice) {
        if (std::rename(choice_file.c_str(), used_choice_file.c_str()) != 0)
            fatal("cannot rename " + choice_file + " to " + used_choice_file +
                  "; remove it before the next continuation");
        sysmsg("RESTART: continued from record " + std::to_string(n) + " named in " + choice_file + ", renamed " +
               used_choice_file);
    }
}

}  // namespace tolvena
