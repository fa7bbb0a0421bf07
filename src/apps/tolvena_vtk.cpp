// tolvena-vtk: converts the snapshots of a run directory into VTK XML files for ParaView and
// other VTK readers: one structured grid per snapshot (the deformed mesh upright in km, node
// fields as point data, element fields as cell data, the model time as TimeValue), point sets
// for the particles, tracer and surface points, a line for the topography, and one .pvd time
// collection per series. It reads the run's files only and writes into the folder vtk/.
// Beside the files' own topo (depth, km) and pres (mean stress, kbar, negative in compression)
// it writes the forms a user reads more easily: elevation (km, positive up) and pressure (MPa,
// positive in compression).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/tolvena_vtk/run_files.hpp"
#include "apps/tolvena_vtk/vtk_xml.hpp"
#include "driver/version.hpp"

namespace tolvena::vtk {
namespace {

constexpr double sec_myr = 3.1558e7 * 1.0e6;  // seconds in a million years, as the program counts them
constexpr double m_per_km = 1000.0;
constexpr float mpa_per_kbar = 100.0f;

const char* usage =
    "usage: tolvena-vtk [RUNDIR] [-o DIR]\n"
    "Converts the snapshots of a tolvena run (default: the current directory) into VTK XML files\n"
    "in DIR (default RUNDIR/vtk): run.pvd with one structured grid per snapshot, and particles.pvd,\n"
    "tracer.pvd, surf.pvd and topography.pvd for the point series the run wrote. Open run.pvd in\n"
    "ParaView to play the run. Snapshots converted before and unchanged are not rewritten.\n"
    "Where the model time goes back (a new start beside an earlier run's snapshots), run.pvd\n"
    "lists the latest run's snapshots and run-1.pvd, run-2.pvd, ... the earlier runs'.\n"
    "example:\n"
    "  tolvena-vtk /scratch/rift-01 && paraview /scratch/rift-01/vtk/run.pvd\n";

std::string array_name(const FieldFile& f) {
    return f.unit.empty() ? f.name : f.name + " [" + f.unit + "]";
}

// Node array (x half, then z half; row index fastest) as VTK points or vectors: column index
// fastest, the model's z as VTK y, scaled.
std::vector<float> node_vectors(const std::vector<float>& v, int nx, int nz, double scale) {
    const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(nz);
    std::vector<float> out(3 * n);
    std::size_t p = 0;
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            const std::size_t k =
                static_cast<std::size_t>(i) * static_cast<std::size_t>(nz) + static_cast<std::size_t>(j);
            out[p++] = static_cast<float>(v[k] * scale);
            out[p++] = static_cast<float>(v[n + k] * scale);
            out[p++] = 0.0f;
        }
    return out;
}

// Every value times factor.
std::vector<float> scaled(std::vector<float> v, float factor) {
    for (float& a : v) a *= factor;
    return v;
}

// Element array (row index fastest) in VTK cell order (column index fastest).
std::vector<float> cells(const std::vector<float>& v, int nx, int nz) {
    const int ni = nx - 1, nj = nz - 1;
    std::vector<float> out(v.size());
    std::size_t p = 0;
    for (int j = 0; j < nj; ++j)
        for (int i = 0; i < ni; ++i)
            out[p++] = v[static_cast<std::size_t>(i) * static_cast<std::size_t>(nj) + static_cast<std::size_t>(j)];
    return out;
}

// x half then z half of a point record, as VTK points in km.
std::vector<float> point_xyz(const std::vector<float>& v, double scale) {
    const std::size_t n = v.size() / 2;
    std::vector<float> out(3 * n);
    for (std::size_t k = 0; k < n; ++k) {
        out[3 * k] = static_cast<float>(v[k] * scale);
        out[3 * k + 1] = static_cast<float>(v[n + k] * scale);
        out[3 * k + 2] = 0.0f;
    }
    return out;
}

struct Counts {
    int written = 0;
    int unchanged = 0;
};

// Writes contents to file through a temporary name, unless the file holds them already.
void put_file(const std::string& file, const std::string& contents, Counts& counts) {
    {
        std::ifstream old(file, std::ios::binary);
        if (old) {
            std::ostringstream s;
            s << old.rdbuf();
            if (s.str() == contents) {
                ++counts.unchanged;
                return;
            }
        }
    }
    const std::string tmp = file + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) throw RunError(tmp + ": cannot open for writing: " + std::strerror(errno));
    bool ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(tmp.c_str());
        throw RunError(tmp + ": write error (disk full?)");
    }
    if (std::rename(tmp.c_str(), file.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw RunError(file + ": cannot rename " + tmp + " to it: " + std::strerror(errno));
    }
    ++counts.written;
}

std::string numbered(const std::string& series, int rec, const char* ext) {
    char b[32];
    std::snprintf(b, sizeof b, "_%04d.", rec);
    return series + b + ext;
}

// The collection of part k of a series (0-based) of nparts: SERIES.pvd for the last (the latest
// run's snapshots), SERIES-1.pvd ... for the earlier ones.
std::string collection_name(const std::string& series, std::size_t k, std::size_t nparts) {
    return k + 1 == nparts ? series + ".pvd" : series + "-" + std::to_string(k + 1) + ".pvd";
}

// Removes the numbered files of a series beyond the snapshots the run now has (a new start
// or keep_last_out shortened the files), and the collections of series or parts no longer
// written.
void remove_stale(const std::string& out, int nsnap, const std::vector<std::string>& series, std::size_t nparts) {
    const std::vector<std::string> own{"run", "particles", "tracer", "surf", "topography"};
    for (const auto& e : std::filesystem::directory_iterator(out)) {
        // SERIES.pvd or SERIES-K.pvd, or SERIES_NNNN.vts / .vtp with four or more digits
        const std::string ext = e.path().extension().string();
        std::string stem = e.path().stem().string();
        long long number = -1;
        long long part = 0;
        const auto split = [&](char sep, std::size_t min_digits, long long& value) {
            const std::size_t u = stem.rfind(sep);
            if (u == std::string::npos || stem.size() - u - 1 < min_digits) return false;
            const std::string digits = stem.substr(u + 1);
            if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 12) return false;
            value = std::stoll(digits);
            stem = stem.substr(0, u);
            return true;
        };
        if (ext == ".vts" || ext == ".vtp") {
            if (!split('_', 4, number)) continue;
        } else if (ext == ".pvd") {
            if (std::find(own.begin(), own.end(), stem) == own.end() && !split('-', 1, part)) continue;
        } else {
            continue;
        }
        if (std::find(own.begin(), own.end(), stem) == own.end()) continue;
        const bool present = std::find(series.begin(), series.end(), stem) != series.end();
        if (!present || number > nsnap || part >= static_cast<long long>(nparts)) std::filesystem::remove(e.path());
    }
}

int convert(const std::string& dir, const std::string& out) {
    const RunFiles run = open_run(dir);
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (!std::filesystem::is_directory(out)) throw RunError(out + ": cannot make the output folder");

    const int nx = run.nx, nz = run.nz;
    const FieldFile mesh{"mesh", Kind::node2, "km", 2LL * nx * nz};
    const FieldFile* topo = nullptr;
    const FieldFile* hfl = nullptr;
    std::vector<const FieldFile*> point_series;
    for (const auto& f : run.files) {
        if (f.name == "topo") topo = &f;
        if (f.name == "hfl") hfl = &f;
        if (f.kind == Kind::points) point_series.push_back(&f);
    }
    std::vector<std::string> series{"run"};
    for (const auto* f : point_series) series.push_back(f->name);
    if (topo || hfl) series.push_back("topography");

    // The snapshots in parts of increasing model time: a new start beside an earlier run's
    // snapshots continues their numbering from time 0, and one collection must not go back.
    std::vector<std::size_t> part_of(static_cast<std::size_t>(run.nsnap));
    std::vector<std::pair<int, int>> parts{{1, 1}};  // first and last snapshot of each
    for (int rec = 2; rec <= run.nsnap; ++rec) {
        const std::size_t k = static_cast<std::size_t>(rec - 1);
        if (!(run.time_s[k] > run.time_s[k - 1])) parts.push_back({rec, rec});
        parts.back().second = rec;
        part_of[k] = parts.size() - 1;
    }

    Counts counts;
    std::map<std::string, std::vector<std::vector<std::pair<double, std::string>>>> lists;
    for (const auto& s : series) lists[s].resize(parts.size());
    for (int rec = 1; rec <= run.nsnap; ++rec) {
        const std::size_t part = part_of[static_cast<std::size_t>(rec - 1)];
        const double t_myr = run.time_s[static_cast<std::size_t>(rec - 1)] / sec_myr;
        const Array time = float64_array("TimeValue", {t_myr});
        const std::vector<float> xz = read_values(run, mesh, rec);

        DataSet grid;
        grid.points = float32_array("Points", 3, node_vectors(xz, nx, nz, 1.0));
        grid.field_data.push_back(time);
        for (const auto& f : run.files) {
            if (f.kind == Kind::node2) {
                grid.point_data.push_back(
                    float32_array(array_name(f), 3, node_vectors(read_values(run, f, rec), nx, nz, 1.0)));
                if (f.name == "Nv") grid.vectors = array_name(f);
            } else if (f.kind == Kind::element) {
                const std::vector<float> v = cells(read_values(run, f, rec), nx, nz);
                grid.cell_data.push_back(float32_array(array_name(f), 1, v));
                // the mean stress is negative in compression: pressure is its negative, in MPa
                if (f.name == "pres")
                    grid.cell_data.push_back(float32_array("pressure [MPa]", 1, scaled(v, -mpa_per_kbar)));
            }
        }
        const std::string gname = numbered("run", rec, "vts");
        put_file(out + "/" + gname, structured_grid(grid, nx, nz), counts);
        lists["run"][part].push_back({t_myr, gname});

        for (const auto* f : point_series) {
            DataSet pts;
            const double scale = f->unit == "m" ? 1.0 / m_per_km : 1.0;
            std::vector<float> v = read_values(run, *f, rec);
            // A record of particles or surface points that is zero throughout was never written:
            // the first snapshot of a run comes before the markers are seeded, and the file
            // holds zeros there. It becomes an empty point set rather than points at the corner.
            if (f->name != "tracer" && std::all_of(v.begin(), v.end(), [](float a) { return a == 0.0f; })) v.clear();
            pts.points = float32_array("Points", 3, point_xyz(v, scale));
            pts.field_data.push_back(time);
            const std::string pname = numbered(f->name, rec, "vtp");
            put_file(out + "/" + pname, poly_data(pts, false), counts);
            lists[f->name][part].push_back({t_myr, pname});
        }
        if (topo || hfl) {
            // the top row of nodes as a line, with the surface fields of each node column
            std::vector<float> top(2 * static_cast<std::size_t>(nx));
            for (int i = 0; i < nx; ++i) {
                const std::size_t k = static_cast<std::size_t>(i) * static_cast<std::size_t>(nz);
                top[static_cast<std::size_t>(i)] = xz[k];
                top[static_cast<std::size_t>(nx + i)] =
                    xz[static_cast<std::size_t>(nx) * static_cast<std::size_t>(nz) + k];
            }
            DataSet line;
            line.points = float32_array("Points", 3, point_xyz(top, 1.0));
            line.field_data.push_back(time);
            for (const auto* f : {topo, hfl}) {
                if (!f) continue;
                const std::vector<float> v = read_values(run, *f, rec);
                line.point_data.push_back(float32_array(array_name(*f), 1, v));
                // topo is the depth of the top surface: elevation, positive up, is its negative
                if (f == topo) line.point_data.push_back(float32_array("elevation [km]", 1, scaled(v, -1.0f)));
            }
            const std::string lname = numbered("topography", rec, "vtp");
            put_file(out + "/" + lname, poly_data(line, true), counts);
            lists["topography"][part].push_back({t_myr, lname});
        }
    }
    for (const auto& s : series)
        for (std::size_t k = 0; k < parts.size(); ++k)
            put_file(out + "/" + collection_name(s, k, parts.size()), collection(lists[s][k]), counts);
    remove_stale(out, run.nsnap, series, parts.size());

    const auto myr = [&](int rec) { return run.time_s[static_cast<std::size_t>(rec - 1)] / sec_myr; };
    const auto [first, last] = parts.back();
    std::printf("%s/run.pvd: %d snapshot%s, %.4g to %.4g Myr; %d files written, %d unchanged\n", out.c_str(),
                last - first + 1, last == first ? "" : "s", myr(first), myr(last), counts.written, counts.unchanged);
    std::fflush(stdout);
    for (const auto& n : run.notes) std::fprintf(stderr, "tolvena-vtk: note: %s\n", n.c_str());
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        const int next = parts[k + 1].first;
        std::fprintf(stderr,
                     "tolvena-vtk: note: %s/time.0: the model time goes back at snapshot %d (%.4g to %.4g Myr): %s "
                     "holds snapshots %d to %d, an earlier run's\n",
                     dir.c_str(), next, myr(next - 1), myr(next), collection_name("run", k, parts.size()).c_str(),
                     parts[k].first, parts[k].second);
    }
    return 0;
}

}  // namespace
}  // namespace tolvena::vtk

int main(int argc, char** argv) {
    std::string dir = ".";
    std::string out;
    bool have_dir = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--help" || a == "-h") {
            std::fputs(tolvena::vtk::usage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::fputs(tolvena::version_text("tolvena-vtk").c_str(), stdout);
            return 0;
        }
        if (a == "-o" || a == "--output") {
            if (k + 1 >= argc) {
                std::fprintf(stderr, "tolvena-vtk: %s needs a folder name\n", a.c_str());
                return 1;
            }
            out = argv[++k];
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "tolvena-vtk: unknown option %s\n%s", a.c_str(), tolvena::vtk::usage);
            return 1;
        } else if (have_dir) {
            std::fprintf(stderr, "tolvena-vtk: one run directory only (%s and %s given)\n", dir.c_str(), a.c_str());
            return 1;
        } else {
            dir = a;
            have_dir = true;
        }
    }
    if (out.empty()) out = dir + "/vtk";
    try {
        return tolvena::vtk::convert(dir, out);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "tolvena-vtk: %s\n", e.what());
        return 1;
    }
}
