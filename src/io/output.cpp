// Snapshots of the fields for visualisation: one binary file per quantity, record n holding
// the n-th snapshot in single precision with the row index fastest, and the one-line index
// "_contents.0" that carries the snapshot count from run to run.
// reads: cord, vel, force, e2sr, aps, tri_stress, temp, melt_frac, visc, phasez, rmarker, source,
//        shrheat, the output switches, particles, tracer, surface points
// writes: the ".0" files, "_contents.0"; melt_frac (refreshed by eff_dens for "density.0")
#include "io/output.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "io/binfile.hpp"
#include "io/fmt.hpp"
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

// One scratch record, large enough for the biggest node field (two components).
float buf[2 * mnz1 * mnx1];

// Reads the last snapshot number from "_contents.0": 0 when the file is missing or holds no
// line. A last line that does not start with a usable number ends the run, so that the
// earlier snapshots are not overwritten from record 1 on.
int last_snapshot() {
    if (file_size(contents_file) < 0) return 0;
    std::ifstream f(contents_file);
    if (!f)
        fatal(std::string("cannot read ") + contents_file +
              "; the run stops rather than overwrite the earlier snapshots");
    std::string line;
    std::string last;
    bool any = false;
    while (std::getline(f, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        last = line;
        any = true;
    }
    if (!any) return 0;
    std::size_t p = last.find_first_not_of(" \t");
    std::size_t q = p;
    if (q < last.size() && (last[q] == '+' || last[q] == '-')) ++q;
    const std::size_t start = q;
    while (q < last.size() && std::isdigit(static_cast<unsigned char>(last[q]))) ++q;
    const bool ends_value =
        q == last.size() || last[q] == ' ' || last[q] == ',' || last[q] == '\t' || last[q] == '\r' || last[q] == '/';
    if (q == start || !ends_value)
        fatal(std::string(contents_file) + ": the last line does not start with a snapshot number: '" + last +
              "'; the run stops rather than overwrite the earlier snapshots");
    const std::string num = last.substr(p, q - p);
    long long m = 0;
    try {
        m = std::stoll(num);
    } catch (...) {
        m = -1;
    }
    if (m < 0 || m >= INT_MAX)
        fatal(std::string(contents_file) + ": snapshot number " + num + " is out of range (0 to " +
              std::to_string(INT_MAX - 1) + ")");
    return static_cast<int>(m);
}

// A fixed field, or the value at its full width when it is too wide for the field, so that the
// line can always be read back.
std::string field(const char* format, const FmtItem& v, const std::string& wide) {
    const std::string s = fmt(format, {v});
    return s.find('*') == std::string::npos ? s : wide;
}

void write_contents(int n) {
    const double t_myr = process.time / process.sec_year / 1.0e6;
    char wide_t[64];
    std::snprintf(wide_t, sizeof wide_t, "%.2f", t_myr);
    const std::string line = field("(i4)", n, std::to_string(n)) + " " +
                             field("(i8)", process.nloop, std::to_string(process.nloop)) + " " +
                             field("(f6.2)", t_myr, wide_t) + "\n";
    write_file_atomic(contents_file, line);
}

// Writes the first count values of the scratch record as record n of file.
void put(const char* file, int n, int count) {
    write_record(file, n, buf, static_cast<std::size_t>(count) * sizeof(float));
}

// Fills the scratch record with one value per element, row index fastest, and writes it.
template <typename F>
void put_elem(const char* file, int n, F value) {
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    int p = 0;
    for (int i = 1; i <= nx - 1; ++i)
        for (int j = 1; j <= nz - 1; ++j) buf[p++] = static_cast<float>(value(i, j));
    put(file, n, p);
}

// Fills the scratch record with both components of a node field, scaled, and writes it.
template <typename A>
void put_node(const char* file, int n, const A& a, double scale, bool divide) {
    int p = 0;
    for (int k = 1; k <= 2; ++k)
        for (int i = 1; i <= mesh.nx; ++i)
            for (int j = 1; j <= mesh.nz; ++j)
                buf[p++] = static_cast<float>(divide ? a(j, i, k) / scale : a(j, i, k) * scale);
    put(file, n, p);
}

// Element stress component c averaged over the four triangles.
double mean_stress(int c, int j, int i) {
    const auto& s = all_arrays.tri_stress;
    return (s(c, 1, j, i) + s(c, 2, j, i) + s(c, 3, j, i) + s(c, 4, j, i)) / 4.0;
}

// Node field k averaged over the four corners of element (j, i).
template <typename A>
double corner_mean(const A& a, int j, int i) {
    return 0.25 * (a(j, i) + a(j + 1, i) + a(j, i + 1) + a(j + 1, i + 1));
}

}  // namespace

void outkolm() {
    const auto& cord = geom_arrays.cord;
    const auto& vel = all_arrays.vel;
    const auto& force = all_arrays.force;
    const auto& temp = temp_arrays.temp;
    const auto& e2sr = rheol_arrays.e2sr;
    const auto& aps = rheol_arrays.aps;
    const auto& visc = rheol_arrays.visc;
    const auto& melt_frac = all_arrays.melt_frac;
    const auto& phasez = geom_arrays.phasez;
    const auto& rmarker = geom_arrays.rmarker;
    const auto& source = temp_arrays.source;
    const auto& shrheat = temp_arrays.shrheat;
    const auto& rho0 = rheol.rho0;
    const Inout& io = inout;
    const int nx = mesh.nx;
    const double v_scale = process.sec_year * cm_per_m;

    const int n = io.keep_last_out == 1 ? 1 : last_snapshot() + 1;
    write_contents(n);

    buf[0] = static_cast<float>(process.time);
    put("time.0", n, 1);
    put_node("mesh.0", n, cord, m_per_km, true);
    put_node("Nv.0", n, vel, v_scale, false);
    put_node("Nf.0", n, force, 1.0, false);

    if (io.io_vel == 1) {
        put_elem("vx.0", n, [&](int i, int j) {
            return 0.25 * (vel(j, i, 1) + vel(j + 1, i, 1) + vel(j, i + 1, 1) + vel(j + 1, i + 1, 1)) * v_scale;
        });
        put_elem("vz.0", n, [&](int i, int j) {
            return 0.25 * (vel(j, i, 2) + vel(j + 1, i, 2) + vel(j, i + 1, 2) + vel(j + 1, i + 1, 2)) * v_scale;
        });
    }
    if (io.io_srII == 1)
        put_elem("srII.0", n, [&](int i, int j) { return e2sr(j, i) == 0.0 ? 0.0 : std::log10(e2sr(j, i)); });
    if (io.io_eII == 1) put_elem("eII.0", n, [](int i, int j) { return strainii(i, j); });
    put_elem("eI.0", n, [](int i, int j) { return straini(i, j); });
    if (io.io_aps == 1) put_elem("aps.0", n, [&](int i, int j) { return aps(j, i); });
    if (io.io_sII == 1) put_elem("sII.0", n, [](int i, int j) { return stressii(i, j) * kbar_per_pa; });
    if (io.io_sxx == 1)
        put_elem("sxx.0", n, [](int i, int j) { return (mean_stress(1, j, i) - stressi(i, j)) * kbar_per_pa; });
    if (io.io_szz == 1)
        put_elem("szz.0", n, [](int i, int j) { return (mean_stress(2, j, i) - stressi(i, j)) * kbar_per_pa; });
    if (io.io_sxz == 1) put_elem("sxz.0", n, [](int i, int j) { return mean_stress(3, j, i) * kbar_per_pa; });
    if (io.io_szz == 1)
        put_elem("syy.0", n, [](int i, int j) { return (mean_stress(4, j, i) - stressi(i, j)) * kbar_per_pa; });
    if (io.io_pres == 1) put_elem("pres.0", n, [](int i, int j) { return stressi(i, j) * kbar_per_pa; });
    if (io.io_temp == 1) put_elem("temp.0", n, [&](int i, int j) { return corner_mean(temp, j, i); });
    if (io.io_melt == 1) put_elem("melt.0", n, [&](int i, int j) { return melt_frac(j, i); });
    if (io.io_visc == 1) put_elem("visc.0", n, [&](int i, int j) { return std::log10(visc(j, i)); });
    if (io.io_phas == 1) put_elem("phas.0", n, [&](int i, int j) { return phasez(j, i); });
    if (io.io_mark == 1) put_elem("mark.0", n, [&](int i, int j) { return rmarker(j, i); });
    if (io.io_src == 1) put_elem("src.0", n, [&](int i, int j) { return source(j, i); });
    if (hooks.hydro_on == 1) put_elem("cond.0", n, [](int i, int j) { return hydrocond(i, j); });
    // eff_dens also stores each element's melt fraction: "melt.0" above holds the older values
    put_elem("density.0", n, [](int i, int j) { return eff_dens(i, j); });
    if (io.io_diss == 1)
        put_elem("diss.0", n,
                 [&](int i, int j) { return shrheat(j, i) / (rho0(iphase(phasez(j, i))) * therm.rad_heat0); });

    if (io.io_hfl == 1) {
        // surface heat flow in mW/m2, positive upwards; the last column uses the last element's conductivity
        for (int i = 1; i <= nx; ++i) {
            const double k = eff_conduct(std::min(i, nx - 1), 1);
            buf[i - 1] =
                static_cast<float>(-k * (temp(2, i) - temp(1, i)) / ((cord(2, i, 2) - cord(1, i, 2)) / m_per_km));
        }
        put("hfl.0", n, nx);
    }
    if (io.io_topo == 1) {
        for (int i = 1; i <= nx; ++i) buf[i - 1] = static_cast<float>(-cord(1, i, 2) / m_per_km);
        put("topo.0", n, nx);
    }
    const int np = particles.np;
    if (np > 0) {
        for (int k = 1; k <= np; ++k) {
            buf[k - 1] = static_cast<float>(particles.xp(k) / m_per_km);
            buf[np + k - 1] = static_cast<float>(particles.zp(k) / m_per_km);
        }
        put("particles.0", n, 2 * np);
    }
    if (io.io_tracer > 0) {
        buf[0] = static_cast<float>(tracers.tr_x);
        buf[1] = static_cast<float>(tracers.tr_z);
        put("tracer.0", n, 2);
    }
    const int ns = std::max(tracers.nsurf, 0);
    if (tracers.surf_on > 0) {
        for (int k = 1; k <= ns; ++k) {
            buf[k - 1] = static_cast<float>(surface_tracer.surf_x(k));
            buf[ns + k - 1] = static_cast<float>(surface_tracer.surf_z(k));
        }
        put("surf.0", n, 2 * ns);
    }
}

}  // namespace tolvena
