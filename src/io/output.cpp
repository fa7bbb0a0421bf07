// Snapshots of the fields for visualisation: one binary file per quantity, record n holding
// the n-th snapshot in single precision with the row index fastest, and the one-line index
// "_contents.0" that carries the snapshot count from run to run.
// reads: cord, vel, force, e2sr, aps, tri_stress, temp, melt_frac, visc, phasez, rmarker, source,
//        shrheat, the output switches, particles, tracer, surface points
// writes: the ".0" files, "_contents.0"; melt_frac (refreshed by eff_dens for "density.0");
//         at a new start, moves an earlier run's series into "earlier-snapshots-N"
// reads: dt_out, hydro_on, io_aps, io_diss, io_eII, io_hfl, io_mark, io_melt, io_phas, io_pres,
//        io_sII, io_srII, io_src, io_sxx, io_sxz, io_szz, io_temp, io_topo, io_tracer, io_vel,
//        io_visc, keep_last_out, nloop, nsurf, rad_heat0, rho0, sec_year, strain, surf_on, surf_x,
//        surf_z, time, tr_x, tr_z
#include "io/output.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "io/binfile.hpp"
#include "io/finite.hpp"
#include "io/fmt.hpp"
#include "io/index.hpp"
#include "mechanics/props.hpp"
#include "mechanics/srate.hpp"
#include "setup/phase.hpp"
#include "thermal/hydro.hpp"

namespace tolvena {

namespace {

constexpr double m_per_km = 1000.0;
constexpr double cm_per_m = 100.0;
constexpr double kbar_per_pa = sp(1.0e-8f);
constexpr const char* contents_file = "_contents.0";
constexpr const char* output_name = "snapshot";

// One scratch record, large enough for the biggest node field (two components).
float buf[2 * mnz1 * mnx1];

// Reads the last snapshot number from "_contents.0": 0 when the file is missing or holds no
// line, and the series it indexed is gone too. A last line that does not start with a usable
// number, or a series without its index, ends the run, so that the earlier snapshots are not
// overwritten from record 1 on.
int last_snapshot() {
    const auto lines = read_index(contents_file);
    if (lines.empty()) {
        refuse_lost_snapshot_index();
        return 0;
    }
    const IndexLine& last = lines.back();
    const std::string& num = last.items[0];
    const bool integer = num.find_first_not_of("+-0123456789") == std::string::npos &&
                         num.find_first_of("0123456789") != std::string::npos &&
                         num.find_first_of("+-", 1) == std::string::npos;
    if (!integer)
        fatal(std::string(contents_file) + ": the last line does not start with a snapshot number: '" + last.text +
              "'; the run stops rather than overwrite the earlier snapshots");
    if (last.fields == 0 || last.rec < 0 || last.rec == INT_MAX)
        fatal(std::string(contents_file) + ": snapshot number " + num + " is out of range (0 to " +
              std::to_string(INT_MAX - 1) + ")");
    return last.rec;
}

void write_contents(int n) {
    write_index(contents_file, {index_line(n, process.nloop, process.time / process.sec_year / 1.0e6)}, Sync::no);
}

// What a record of a snapshot file holds, which sets its length.
enum class Shape { time, node2, elem, surface, particles, tracer, surf };

std::size_t values_per_record(Shape s) {
    const std::size_t nx = static_cast<std::size_t>(mesh.nx);
    const std::size_t nz = static_cast<std::size_t>(mesh.nz);
    switch (s) {
        case Shape::time:
            return 1;
        case Shape::node2:
            return 2 * nx * nz;
        case Shape::elem:
            return (nx - 1) * (nz - 1);
        case Shape::surface:
            return nx;
        case Shape::particles:
            return 2 * static_cast<std::size_t>(std::max(particles.np, 0));
        case Shape::tracer:
            return 2;
        case Shape::surf:
            return 2 * static_cast<std::size_t>(std::max(tracers.nsurf, 0));
    }
    return 0;
}

// Fills the scratch record with one value per element, row index fastest.
template <typename F>
void fill_elem(F value) {
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    int p = 0;
    for (int i = 1; i <= nx - 1; ++i)
        for (int j = 1; j <= nz - 1; ++j) buf[p++] = static_cast<float>(value(i, j));
}

// Fills the scratch record with an element field as it is.
template <typename A>
void fill_values(const A& a) {
    fill_elem([&](int i, int j) { return a(j, i); });
}

// Fills the scratch record with both components of a node field, scaled.
template <typename A>
void fill_node(const A& a, double scale, bool divide) {
    int p = 0;
    for (int k = 1; k <= 2; ++k)
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j)
                buf[p++] = static_cast<float>(divide ? a(j, i, k) / scale : a(j, i, k) * scale);
}

// Element stress component c averaged over the four triangles.
double mean_stress(int c, int j, int i) {
    const auto& s = all_arrays.tri_stress;
    return (s(c, 1, j, i) + s(c, 2, j, i) + s(c, 3, j, i) + s(c, 4, j, i)) / 4.0;
}

// Node field averaged over the four corners of element (j, i).
template <typename A>
double corner_mean(const A& a, int j, int i) {
    return 0.25 * (a(j, i) + a(j + 1, i) + a(j, i + 1) + a(j + 1, i + 1));
}

double v_scale() {
    return process.sec_year * cm_per_m;
}

// Each model field a snapshot converts, checked to be finite before anything is written.
void check_time() {
    if (!std::isfinite(process.time)) stop_not_finite(output_name, "time", "the model time", process.time);
}
void check_cord() {
    check_nodes2(output_name, "cord", geom_arrays.cord, mesh.nx, mesh.nz);
}
void check_vel() {
    check_nodes2(output_name, "vel", all_arrays.vel, mesh.nx, mesh.nz);
}
void check_force() {
    check_nodes2(output_name, "force", all_arrays.force, mesh.nx, mesh.nz);
}
void check_temp() {
    check_nodes(output_name, "temp", temp_arrays.temp, mesh.nx, mesh.nz);
}
void check_phasez() {
    check_elements(output_name, "phasez", geom_arrays.phasez, mesh.nx, mesh.nz);
}
void check_strain() {
    const auto& strain = all_arrays.strain;
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j)
            for (int c = 1; c <= 3; ++c)
                if (!std::isfinite(strain(c, j, i)))
                    stop_not_finite(output_name, "strain", "component " + std::to_string(c) + " of " + element_at(j, i),
                                    strain(c, j, i));
}
void check_stress() {
    const auto& s = all_arrays.tri_stress;
    for (int i = 1; i <= mesh.nx - 1; ++i)
        for (int j = 1; j <= mesh.nz - 1; ++j)
            for (int t = 1; t <= 4; ++t)
                for (int c = 1; c <= 4; ++c)
                    if (!std::isfinite(s(c, t, j, i)))
                        stop_not_finite(output_name, "tri_stress",
                                        "component " + std::to_string(c) + " of triangle " + std::to_string(t) +
                                            " of " + element_at(j, i),
                                        s(c, t, j, i));
}
template <typename A>
void check_points(const char* field, const A& x, const A& z, int count) {
    for (int k = 1; k <= count; ++k)
        for (const double v : {x(k), z(k)})
            if (!std::isfinite(v)) stop_not_finite(output_name, field, "point " + std::to_string(k), v);
}

bool always() {
    return true;
}

// One snapshot file: its name, its record, when it is written, the model fields checked for
// it, and how its record is filled into the scratch record. In the order of the writes:
// "time.0" comes last, just before the index, so that a snapshot interrupted anywhere leaves
// the index naming the previous one.
struct SnapshotFile {
    const char* name;
    Shape shape;
    bool (*selected)();
    void (*check)();
    void (*fill)();
    bool minus_infinity_allowed = false;  // the file's definition gives minus infinity for a zero
};

const SnapshotFile snapshot_files[] = {
    {"mesh.0", Shape::node2, always, check_cord, [] { fill_node(geom_arrays.cord, m_per_km, true); }},
    {"Nv.0", Shape::node2, always, check_vel, [] { fill_node(all_arrays.vel, v_scale(), false); }},
    {"Nf.0", Shape::node2, always, check_force, [] { fill_node(all_arrays.force, 1.0, false); }},
    {"vx.0", Shape::elem, [] { return inout.io_vel == 1; }, check_vel,
     [] {
         const auto& vel = all_arrays.vel;
         const double s = v_scale();
         fill_elem([&](int i, int j) {
             return 0.25 * (vel(j, i, 1) + vel(j + 1, i, 1) + vel(j, i + 1, 1) + vel(j + 1, i + 1, 1)) * s;
         });
     }},
    {"vz.0", Shape::elem, [] { return inout.io_vel == 1; }, check_vel,
     [] {
         const auto& vel = all_arrays.vel;
         const double s = v_scale();
         fill_elem([&](int i, int j) {
             return 0.25 * (vel(j, i, 2) + vel(j + 1, i, 2) + vel(j, i + 1, 2) + vel(j + 1, i + 1, 2)) * s;
         });
     }},
    {"srII.0", Shape::elem, [] { return inout.io_srII == 1; },
     [] { check_elements(output_name, "e2sr", rheol_arrays.e2sr, mesh.nx, mesh.nz); },
     [] {
         const auto& e2sr = rheol_arrays.e2sr;
         fill_elem([&](int i, int j) { return e2sr(j, i) == 0.0 ? 0.0 : std::log10(e2sr(j, i)); });
     }},
    {"eII.0", Shape::elem, [] { return inout.io_eII == 1; }, check_strain,
     [] { fill_elem([](int i, int j) { return strainii(i, j); }); }},
    {"eI.0", Shape::elem, always, check_strain, [] { fill_elem([](int i, int j) { return straini(i, j); }); }},
    {"aps.0", Shape::elem, [] { return inout.io_aps == 1; },
     [] { check_elements(output_name, "aps", rheol_arrays.aps, mesh.nx, mesh.nz); },
     [] { fill_values(rheol_arrays.aps); }},
    {"sII.0", Shape::elem, [] { return inout.io_sII == 1; }, check_stress,
     [] { fill_elem([](int i, int j) { return stressii(i, j) * kbar_per_pa; }); }},
    {"sxx.0", Shape::elem, [] { return inout.io_sxx == 1; }, check_stress,
     [] { fill_elem([](int i, int j) { return (mean_stress(1, j, i) - stressi(i, j)) * kbar_per_pa; }); }},
    {"szz.0", Shape::elem, [] { return inout.io_szz == 1; }, check_stress,
     [] { fill_elem([](int i, int j) { return (mean_stress(2, j, i) - stressi(i, j)) * kbar_per_pa; }); }},
    {"sxz.0", Shape::elem, [] { return inout.io_sxz == 1; }, check_stress,
     [] { fill_elem([](int i, int j) { return mean_stress(3, j, i) * kbar_per_pa; }); }},
    {"syy.0", Shape::elem, [] { return inout.io_szz == 1; }, check_stress,
     [] { fill_elem([](int i, int j) { return (mean_stress(4, j, i) - stressi(i, j)) * kbar_per_pa; }); }},
    {"pres.0", Shape::elem, [] { return inout.io_pres == 1; }, check_stress,
     [] { fill_elem([](int i, int j) { return stressi(i, j) * kbar_per_pa; }); }},
    {"temp.0", Shape::elem, [] { return inout.io_temp == 1; }, check_temp,
     [] {
         const auto& temp = temp_arrays.temp;
         fill_elem([&](int i, int j) { return corner_mean(temp, j, i); });
     }},
    {"melt.0", Shape::elem, [] { return inout.io_melt == 1; },
     [] { check_elements(output_name, "melt_frac", all_arrays.melt_frac, mesh.nx, mesh.nz); },
     [] { fill_values(all_arrays.melt_frac); }},
    // log10 of a zero viscosity is minus infinity by the file's definition: the viscosity
    // itself is what must be finite
    {"visc.0", Shape::elem, [] { return inout.io_visc == 1; },
     [] { check_elements(output_name, "visc", rheol_arrays.visc, mesh.nx, mesh.nz); },
     [] {
         const auto& visc = rheol_arrays.visc;
         fill_elem([&](int i, int j) { return std::log10(visc(j, i)); });
     },
     true},
    {"phas.0", Shape::elem, [] { return inout.io_phas == 1; }, check_phasez, [] { fill_values(geom_arrays.phasez); }},
    {"mark.0", Shape::elem, [] { return inout.io_mark == 1; },
     [] { check_elements(output_name, "rmarker", geom_arrays.rmarker, mesh.nx, mesh.nz); },
     [] { fill_values(geom_arrays.rmarker); }},
    {"src.0", Shape::elem, [] { return inout.io_src == 1; },
     [] { check_elements(output_name, "source", temp_arrays.source, mesh.nx, mesh.nz); },
     [] { fill_values(temp_arrays.source); }},
    {"cond.0", Shape::elem, [] { return hooks.hydro_on == 1; }, check_temp,
     [] { fill_elem([](int i, int j) { return hydrocond(i, j); }); }},
    // eff_dens also stores each element's melt fraction: "melt.0" above holds the older values
    {"density.0", Shape::elem, always,
     [] {
         check_temp();
         check_phasez();
     },
     [] { fill_elem([](int i, int j) { return eff_dens(i, j); }); }},
    {"diss.0", Shape::elem, [] { return inout.io_diss == 1; },
     [] { check_elements(output_name, "shrheat", temp_arrays.shrheat, mesh.nx, mesh.nz); },
     [] {
         const auto& shrheat = temp_arrays.shrheat;
         const auto& phasez = geom_arrays.phasez;
         const auto& rho0 = rheol.rho0;
         fill_elem([&](int i, int j) { return shrheat(j, i) / (rho0(iphase(phasez(j, i))) * therm.rad_heat0); });
     }},
    // surface heat flow in mW/m2, positive upwards; the last column uses the last element's conductivity
    {"hfl.0", Shape::surface, [] { return inout.io_hfl == 1; },
     [] {
         check_temp();
         check_cord();
     },
     [] {
         const auto& temp = temp_arrays.temp;
         const auto& cord = geom_arrays.cord;
         const int nx = mesh.nx;
         for (int i = 1; i <= nx; ++i) {
             const double k = eff_conduct(std::min(i, nx - 1), 1);
             buf[i - 1] =
                 static_cast<float>(-k * (temp(2, i) - temp(1, i)) / ((cord(2, i, 2) - cord(1, i, 2)) / m_per_km));
         }
     }},
    {"topo.0", Shape::surface, [] { return inout.io_topo == 1; }, check_cord,
     [] {
         const auto& cord = geom_arrays.cord;
         for (int i = 1; i <= mesh.nx; ++i) buf[i - 1] = static_cast<float>(-cord(1, i, 2) / m_per_km);
     }},
    {"particles.0", Shape::particles, [] { return particles.np > 0; },
     [] { check_points("particles", particles.xp, particles.zp, particles.np); },
     [] {
         const int np = particles.np;
         for (int k = 1; k <= np; ++k) {
             buf[k - 1] = static_cast<float>(particles.xp(k) / m_per_km);
             buf[np + k - 1] = static_cast<float>(particles.zp(k) / m_per_km);
         }
     }},
    {"tracer.0", Shape::tracer, [] { return inout.io_tracer > 0; },
     [] {
         for (const double v : {tracers.tr_x, tracers.tr_z})
             if (!std::isfinite(v)) stop_not_finite(output_name, "tracer", "the tracer", v);
     },
     [] {
         buf[0] = static_cast<float>(tracers.tr_x);
         buf[1] = static_cast<float>(tracers.tr_z);
     }},
    {"surf.0", Shape::surf, [] { return tracers.surf_on > 0; },
     [] { check_points("surface points", surface_tracer.surf_x, surface_tracer.surf_z, std::max(tracers.nsurf, 0)); },
     [] {
         const int ns = std::max(tracers.nsurf, 0);
         for (int k = 1; k <= ns; ++k) {
             buf[k - 1] = static_cast<float>(surface_tracer.surf_x(k));
             buf[ns + k - 1] = static_cast<float>(surface_tracer.surf_z(k));
         }
     }},
    {"time.0", Shape::time, always, check_time, [] { buf[0] = static_cast<float>(process.time); }},
};

// Set by a continuation until its first snapshot: that snapshot replaces the ones of the
// earlier run at or after its time (a stop signal can come before the first snapshot is due).
bool cut_at_first = false;

// Cuts the snapshot series back to its last snapshot whose time is before limit, or not after
// it when at_limit is false: the index, and every file this run writes.
void cut_snapshots_after(float limit, bool at_limit) {
    if (inout.keep_last_out == 1) return;
    const int m = last_snapshot();
    const long long held = file_size("time.0") / static_cast<long long>(sizeof(float));
    int k = static_cast<int>(std::min<long long>(m, held));
    std::vector<float> times(static_cast<std::size_t>(std::max(k, 0)));
    if (k < 1 || !read_record("time.0", 1, times.data(), times.size() * sizeof(float))) return;
    const auto kept = [&](float t) { return at_limit ? t < limit : t <= limit; };
    while (k >= 1 && !kept(times[static_cast<std::size_t>(k - 1)])) --k;
    if (k < 1) return;  // no snapshot of this trajectory's past: nothing to cut back to
    const float t = times[static_cast<std::size_t>(k - 1)];
    // The index first, so that an interruption leaves records beyond it, never an index beyond
    // the records. The step of an earlier snapshot is recorded nowhere: its line carries the
    // step of the restored save, which is its own when both were written in the same step.
    if (k < m) write_index(contents_file, {index_line(k, process.nloop, t / process.sec_year / 1.0e6)}, Sync::no);
    for (const SnapshotFile& f : snapshot_files)
        if (f.selected()) cut_file(f.name, k * static_cast<long long>(values_per_record(f.shape) * sizeof(float)));
}

// The place of value p of a record, for messages.
std::string record_place(Shape s, std::size_t p) {
    const std::size_t nz = static_cast<std::size_t>(mesh.nz);
    const std::size_t nodes = nz * static_cast<std::size_t>(mesh.nx);
    const auto at = [](std::size_t v) { return static_cast<int>(v); };
    switch (s) {
        case Shape::time:
            return "the model time";
        case Shape::node2:
            return (p < nodes ? "x of " : "z of ") + node_at(at(p % nodes % nz + 1), at(p % nodes / nz + 1));
        case Shape::elem:
            return element_at(at(p % (nz - 1) + 1), at(p / (nz - 1) + 1));
        case Shape::surface:
            return "node column i=" + std::to_string(p + 1);
        case Shape::particles:
            return (p < values_per_record(s) / 2 ? "x of particle " : "z of particle ") +
                   std::to_string(p % (values_per_record(s) / 2) + 1);
        case Shape::tracer:
            return p == 0 ? "x of the tracer" : "z of the tracer";
        case Shape::surf:
            return (p < values_per_record(s) / 2 ? "x of surface point " : "z of surface point ") +
                   std::to_string(p % (values_per_record(s) / 2) + 1);
    }
    return {};
}

// The values as they go into the file: a derived value (a heat flow, a density, a stress in
// kbar) or a conversion to single precision can overflow where the model field does not.
void check_record(const SnapshotFile& f, const std::vector<float>& rec) {
    for (std::size_t p = 0; p < rec.size(); ++p) {
        const float v = rec[p];
        if (std::isfinite(v) || (f.minus_infinity_allowed && v == -INFINITY)) continue;
        stop_not_finite(output_name, std::string(f.name) + " in single precision", record_place(f.shape, p), v);
    }
}

}  // namespace

void outkolm() {
    if (cut_at_first) {
        cut_snapshots_after(static_cast<float>(process.time), true);
        cut_at_first = false;
    }
    const int n = inout.keep_last_out == 1 ? 1 : last_snapshot() + 1;
    for (const SnapshotFile& f : snapshot_files)
        if (f.selected()) f.check();
    // Every record is converted and checked before the first is written: a snapshot is written
    // and listed whole, with finite values only, or not at all.
    std::vector<std::vector<float>> recs;
    for (const SnapshotFile& f : snapshot_files) {
        if (!f.selected()) continue;
        f.fill();
        recs.emplace_back(buf, buf + values_per_record(f.shape));
        check_record(f, recs.back());
    }
    std::size_t r = 0;
    for (const SnapshotFile& f : snapshot_files) {
        if (!f.selected()) continue;
        write_record(f.name, n, recs[r].data(), recs[r].size() * sizeof(float));
        ++r;
    }
    write_contents(n);
}

namespace {

// The snapshot files of a series that are here and hold something, whatever the switches
// of the run that wrote them.
std::vector<std::string> series_files() {
    std::vector<std::string> found;
    for (const SnapshotFile& f : snapshot_files)
        if (file_size(f.name) > 0) found.emplace_back(f.name);
    return found;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

// Tells the log, and standard output unless progress lines are off, what was done.
void report(const std::string& text) {
    sysmsg(text);
    if (!parts_quiet()) std::printf("%s\n", text.c_str());
}

}  // namespace

void refuse_lost_snapshot_index() {
    if (inout.keep_last_out == 1) return;  // every snapshot is record 1: nothing is lost
    if (!read_index(contents_file).empty()) return;
    const auto found = series_files();
    if (found.empty()) return;
    const long long held = std::max(file_size("time.0"), 0LL) / static_cast<long long>(sizeof(float));
    const std::string text =
        "the snapshots " + listed(found) + " are here, but their index " + contents_file +
        " is missing or empty, and the next snapshot would be written over them from record 1 (time.0 holds " +
        std::to_string(held) + " snapshots). Restore " + contents_file +
        " (one line: the number of the last snapshot, its step and its time in Myr) to go on with the series, or "
        "move the snapshot files into another directory to begin a new one; the run stops";
    sysmsg(text);
    fatal("tolvena: " + text);
}

void set_aside_snapshots() {
    auto found = series_files();
    if (file_size(contents_file) >= 0) found.emplace_back(contents_file);
    if (found.empty()) return;
    std::string dir;
    for (int k = 1; dir.empty() || file_size(dir) >= 0; ++k) dir = "earlier-snapshots-" + std::to_string(k);
    if (mkdir(dir.c_str(), 0777) != 0)
        fatal("cannot make the directory " + dir + " for the snapshots of an earlier run (" + std::strerror(errno) +
              "); the run stops before its first snapshot");
    for (const std::string& f : found)
        if (std::rename(f.c_str(), (dir + "/" + f).c_str()) != 0)
            fatal("cannot move " + f + " into " + dir + " (" + std::strerror(errno) +
                  "); the run stops before its first snapshot");
    // The grid size and byte order that describe the files, when the series fits this run's
    // grid (the start has already rewritten them for this run).
    const long long mesh_bytes = file_size(dir + "/mesh.0");
    const long long mesh_rec = static_cast<long long>(values_per_record(Shape::node2) * sizeof(float));
    const bool same_grid = mesh_bytes > 0 && mesh_bytes % mesh_rec == 0;
    if (same_grid)
        for (const char* side : {"nxnz.0", "platform.s"}) {
            std::ifstream in(side, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            if (in) write_file_atomic(dir + "/" + side, text.str());
        }
    report("a new start: the snapshot series of an earlier run (" + listed(found) + ") was moved into " + dir +
           (same_grid ? ", with nxnz.0 and platform.s"
                      : ", without nxnz.0 and platform.s (its records do not fit this run's grid)") +
           "; the new series begins at snapshot 1");
}

std::vector<std::string> snapshot_outputs() {
    std::vector<std::string> names;
    for (const SnapshotFile& f : snapshot_files)
        if (f.selected()) names.emplace_back(f.name);
    names.emplace_back(contents_file);
    return names;
}

void trim_snapshots(double time) {
    // The continuation's snapshots come one interval apart from the restored time on, each
    // taking the place of the earlier run's snapshot nearest to it: the first, one interval
    // after the restored time, replaces the snapshot within half an interval of that time,
    // and a snapshot before it is kept (the one a step after a save is not lost). Without
    // snapshots in the loop a continuation writes none but at a stop signal.
    cut_snapshots_after(static_cast<float>(time + 0.5 * inout.dt_out), false);
    cut_at_first = true;
}

}  // namespace tolvena
