// Save and restart: one record per save in a set of fixed-length binary files (one file per
// field that carries history) indexed by the text file "_contents.rs", and the continuation of
// a run from one of those records with the rebuild of everything derived from them.
// reads/writes: process (time, dt, nloop), cord, vel, strain, tri_stress, temp, temp0, phasez,
//               aps, source, rmarker, pisos, time_therm; phases from "phasedat.inp" when irphase > 0
#include "io/restart.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/freefmt.hpp"
#include "io/binfile.hpp"
#include "io/fmt.hpp"
#include "mechanics/masses.hpp"
#include "mechanics/rheol.hpp"
#include "setup/areas.hpp"
#include "setup/bc.hpp"
#include "setup/phase.hpp"

namespace tolvena {

namespace {

const std::string index_file = "_contents.rs";
const std::string choice_file = "restart.rec";
const std::string pisos_file = "pisos.rs";
constexpr int keep_last = 1;          // keep_last_save: every save is record 1
constexpr int bot_support_fixed = 2;  // ibot_support: pisos fixed at set-up, read back
constexpr std::size_t time_reclen = 2 * sizeof(double);

// One record file: its name and how many 4-byte values a record holds per node and per element.
struct RecordFile {
    const char* name;
    int per_node;
    int per_elem;
};

// In the order of the writes; "time.rs" (two 8-byte reals) comes first.
constexpr RecordFile field_files[] = {
    {"cord.rs", 2, 0},   {"vel.rs", 2, 0}, {"strain.rs", 0, 3}, {"stress.rs", 0, 16}, {"temp.rs", 1, 0},
    {"phasez.rs", 0, 1}, {"aps.rs", 0, 1}, {"source.rs", 0, 1}, {"rmarker.rs", 0, 1},
};

std::size_t record_length(const RecordFile& f) {
    const std::size_t nodes = static_cast<std::size_t>(mesh.nz) * static_cast<std::size_t>(mesh.nx);
    const std::size_t elems = static_cast<std::size_t>(mesh.nz - 1) * static_cast<std::size_t>(mesh.nx - 1);
    return sizeof(float) *
           (static_cast<std::size_t>(f.per_node) * nodes + static_cast<std::size_t>(f.per_elem) * elems);
}

// ---- conversion of the fields to and from their 4-byte records (row index fastest) ----

void pack_nodes2(const NodeArr2<double>& a, std::vector<float>& buf) {
    buf.clear();
    for (int k = 1; k <= 2; ++k)
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j) buf.push_back(static_cast<float>(a(j, i, k)));
}

void unpack_nodes2(NodeArr2<double>& a, const std::vector<float>& buf) {
    std::size_t p = 0;
    for (int k = 1; k <= 2; ++k)
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j) a(j, i, k) = static_cast<double>(buf[p++]);
}

void pack_nodes(const NodeArr<double>& a, std::vector<float>& buf) {
    buf.clear();
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) buf.push_back(static_cast<float>(a(j, i)));
}

void unpack_nodes(NodeArr<double>& a, const std::vector<float>& buf) {
    std::size_t p = 0;
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) a(j, i) = static_cast<double>(buf[p++]);
}

void pack_elems(const ElemArr<double>& a, std::vector<float>& buf) {
    buf.clear();
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j) buf.push_back(static_cast<float>(a(j, i)));
}

void unpack_elems(ElemArr<double>& a, const std::vector<float>& buf) {
    std::size_t p = 0;
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j) a(j, i) = static_cast<double>(buf[p++]);
}

void pack_strain(std::vector<float>& buf) {
    const auto& strain = all_arrays.strain;
    buf.clear();
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j)
            for (int c = 1; c <= 3; ++c) buf.push_back(static_cast<float>(strain(c, j, i)));
}

void unpack_strain(const std::vector<float>& buf) {
    auto& strain = all_arrays.strain;
    std::size_t p = 0;
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j)
            for (int c = 1; c <= 3; ++c) strain(c, j, i) = static_cast<double>(buf[p++]);
}

void pack_stress(std::vector<float>& buf) {
    const auto& tri_stress = all_arrays.tri_stress;
    buf.clear();
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j)
            for (int t = 1; t <= 4; ++t)
                for (int c = 1; c <= 4; ++c) buf.push_back(static_cast<float>(tri_stress(c, t, j, i)));
}

void unpack_stress(const std::vector<float>& buf) {
    auto& tri_stress = all_arrays.tri_stress;
    std::size_t p = 0;
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j)
            for (int t = 1; t <= 4; ++t)
                for (int c = 1; c <= 4; ++c) tri_stress(c, t, j, i) = static_cast<double>(buf[p++]);
}

// Writes record rec and drops the records after it, which the index no longer names: the file
// length then always tells the record length of the grid that wrote it.
void write_last_record(const char* file, long long rec, const void* bytes, std::size_t len) {
    write_record(file, rec, bytes, len);
    const long long end = rec * static_cast<long long>(len);
    if (file_size(file) > end) check_write(::truncate(file, static_cast<off_t>(end)) == 0, file);
}

void write_floats(const char* file, long long rec, const std::vector<float>& buf) {
    write_last_record(file, rec, buf.data(), buf.size() * sizeof(float));
}

// Reads record rec of a field file; its presence and length were checked beforehand.
void read_floats(const RecordFile& f, long long rec, std::vector<float>& buf) {
    buf.resize(record_length(f) / sizeof(float));
    if (!read_record(f.name, rec, buf.data(), record_length(f)))
        fatal(std::string("cannot read record ") + std::to_string(rec) + " of " + f.name);
}

// ---- the index ----

struct IndexLine {
    int rec;
    int nloop;
};

std::string read_text(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fatal("cannot open " + file + " for reading");
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) fatal("cannot read " + file);
    return ss.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool blank(const std::string& s) {
    return s.find_first_not_of(" \t\r") == std::string::npos;
}

// The record number and step number at the start of an index line.
IndexLine parse_index_line(const std::string& line, std::size_t lineno) {
    std::istringstream in(line);
    std::string a, b;
    in >> a >> b;
    IndexLine l{};
    if (!parse_int(a, l.rec) || !parse_int(b, l.nloop))
        fatal(index_file + " line " + std::to_string(lineno) + ": expected a record number and a step number, found '" +
              line + "'");
    return l;
}

// A field that its fixed width cannot hold is written in full, so the line stays readable.
std::string fixed_or_full(const std::string& format, const FmtItem& v, const std::string& full) {
    const std::string s = fmt(format, {v});
    return s.find('*') == std::string::npos ? s : full;
}

std::string index_line(int rec, int nloop, double time_myr) {
    char full_time[64];
    std::snprintf(full_time, sizeof full_time, "%.2f", time_myr);
    return fixed_or_full("(i4)", rec, std::to_string(rec)) + " " + fixed_or_full("(i8)", nloop, std::to_string(nloop)) +
           " " + fixed_or_full("(f6.2)", time_myr, full_time) + "\n";
}

// ---- checks made before any field is read ----

// Every record file must hold record n at the record length of the current grid. A run
// interrupted in the middle of a save may leave one file with a partial record beyond the
// last complete save; files written for another grid leave several.
void check_record_files(int n) {
    const std::string grid = "the grid of " + std::to_string(mesh.nx) + " x " + std::to_string(mesh.nz) + " nodes";
    std::vector<std::pair<std::string, std::size_t>> files{{"time.rs", time_reclen}};
    for (const auto& f : field_files) files.emplace_back(f.name, record_length(f));
    std::string first_partial;
    int partial = 0;
    for (const auto& [name, len] : files) {
        const long long size = file_size(name);
        const long long need = static_cast<long long>(n) * static_cast<long long>(len);
        if (size < 0) fatal("cannot continue: the restart file " + name + " is missing");
        if (size < need)
            fatal("cannot continue from record " + std::to_string(n) + ": " + name + " holds " + std::to_string(size) +
                  " bytes, but the record ends at byte " + std::to_string(need) + " (records of " +
                  std::to_string(len) + " bytes for " + grid + ")");
        if (size % static_cast<long long>(len) != 0) {
            if (partial == 0)
                first_partial = name + " holds " + std::to_string(size) + " bytes, not a whole number of records of " +
                                std::to_string(len) + " bytes";
            ++partial;
        }
    }
    if (partial > 1)
        fatal("cannot continue: " + first_partial + " (" + grid + "); the restart files were written for another grid");
}

}  // namespace

void savekolm() {
    // Record number from the index; the index line itself is written after all records.
    int n = 1;
    std::string kept;  // index text kept before the new line
    if (inout.keep_last_save != keep_last && access(index_file.c_str(), F_OK) == 0) {
        const auto lines = split_lines(read_text(index_file));
        for (std::size_t k = lines.size(); k-- > 0;) {
            if (blank(lines[k])) continue;
            n = parse_index_line(lines[k], k + 1).rec + 1;
            if (n < 2)
                fatal(index_file + " line " + std::to_string(k + 1) + ": record number " + std::to_string(n - 1) +
                      ", records start at 1");
            for (const auto& l : lines) kept += l + "\n";
            break;
        }
    }

    const double td[2] = {process.time, process.dt};
    write_last_record("time.rs", n, td, time_reclen);

    std::vector<float> buf;
    pack_nodes2(geom_arrays.cord, buf);
    write_floats("cord.rs", n, buf);
    pack_nodes2(all_arrays.vel, buf);
    write_floats("vel.rs", n, buf);
    pack_strain(buf);
    write_floats("strain.rs", n, buf);
    pack_stress(buf);
    write_floats("stress.rs", n, buf);
    pack_nodes(temp_arrays.temp, buf);
    write_floats("temp.rs", n, buf);
    pack_elems(geom_arrays.phasez, buf);
    write_floats("phasez.rs", n, buf);
    pack_elems(rheol_arrays.aps, buf);
    write_floats("aps.rs", n, buf);
    pack_elems(temp_arrays.source, buf);
    write_floats("source.rs", n, buf);
    pack_elems(geom_arrays.rmarker, buf);
    write_floats("rmarker.rs", n, buf);

    write_file_atomic(index_file, kept + index_line(n, process.nloop, process.time / process.sec_year / 1.0e6));
}

void rskolm() {
    // 1-2. The restart line: the one named by "restart.rec", else the last.
    const auto lines = split_lines(read_text(index_file));
    IndexLine chosen{};
    bool found = false;
    std::string cut_index;  // the index up to the chosen line, when later lines are dropped
    if (access(choice_file.c_str(), F_OK) == 0) {
        FreeReader r;
        free_open_or_fail(r, choice_file);
        int w = 0;
        read_statement(r, 0, {item(w, "record number")});
        std::string head;
        std::size_t head_lines = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            head += lines[k] + "\n";
            ++head_lines;
            if (blank(lines[k])) continue;
            const IndexLine l = parse_index_line(lines[k], k + 1);
            if (l.rec == w) {
                chosen = l;
                found = true;
                break;
            }
        }
        if (!found) {
            sysmsg("RESTART: could not find record number given in RESTART.REC in _CONTENTS.RS");
            stop_failure();
        }
        if (head_lines < lines.size()) cut_index = head;
    } else {
        for (std::size_t k = lines.size(); k-- > 0;) {
            if (blank(lines[k])) continue;
            chosen = parse_index_line(lines[k], k + 1);
            found = true;
            break;
        }
        if (!found) fatal("cannot continue: " + index_file + " holds no record line");
    }
    const int n = chosen.rec;
    if (n < 1) fatal("cannot continue: " + index_file + " names record " + std::to_string(n) + ", records start at 1");
    check_record_files(n);
    // The later lines are dropped only once the records are known to be there, so that a
    // continuation refused for a missing or short file leaves the index as it was.
    if (!cut_index.empty()) write_file_atomic(index_file, cut_index);
    process.nloop = chosen.nloop;

    // 3. Time and step, read back exactly.
    double td[2] = {0.0, 0.0};
    if (!read_record("time.rs", n, td, time_reclen)) fatal("cannot read record " + std::to_string(n) + " of time.rs");
    process.time = td[0];
    process.dt = td[1];
    therm.time_therm = process.time;

    // 4. Grid, velocities, strain, stresses, temperatures, phases.
    std::vector<float> buf;
    const auto& files = field_files;
    read_floats(files[0], n, buf);
    unpack_nodes2(geom_arrays.cord, buf);
    read_floats(files[1], n, buf);
    unpack_nodes2(all_arrays.vel, buf);
    read_floats(files[2], n, buf);
    unpack_strain(buf);
    read_floats(files[3], n, buf);
    unpack_stress(buf);
    read_floats(files[4], n, buf);
    unpack_nodes(temp_arrays.temp, buf);
    temp_arrays.temp0 = temp_arrays.temp;  // no thermal stress before the first heat update
    read_floats(files[5], n, buf);
    unpack_elems(geom_arrays.phasez, buf);

    // 5-6. Phases from the phase file when asked for, and the viscous flag.
    if (inout.irphase > 0) read_phasedat();
    set_ivis_present();

    // 7. Markers, plastic strain, heat sources.
    read_floats(files[8], n, buf);
    unpack_elems(geom_arrays.rmarker, buf);
    read_floats(files[6], n, buf);
    unpack_elems(rheol_arrays.aps, buf);
    read_floats(files[7], n, buf);
    unpack_elems(temp_arrays.source, buf);

    // 8. Bottom reference pressure fixed at set-up.
    if (stress.ibot_support == bot_support_fixed) {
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
}

}  // namespace tolvena
