// The initial temperature field and the radiogenic heat sources: a lithosphere whose base may
// carry a Gaussian or triangular anomaly, the cooling half-space of a spreading ridge, or a
// field read from a file; a perturbation box on top.
// reads: cord, igeotherm, geo_*, temp_base, t_top, t_bot, rad_heat0, rad_depth, temp_pert,
//        ipert*, jpert*, irtemp, tempfile, boundary segments, conductivity/heat_cap/rho0 of phase 1, nloop
// writes: temp, source, "temp0.dat"
// reads: bc_coef1, bc_side, geo_amp, geo_base, geo_width, geo_x0, ipert1, ipert2, jpert1, jpert2,
//        nbc_seg
#include "setup/temp.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/codes.hpp"
#include "input/freefmt.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

const char* const profile_file = "temp0.dat";
constexpr const char* profile_format = "(f5.1,1x,f6.1,1x,f6.1,1x,f6.1)";

constexpr int banner_every = 100;  // steps between banners
constexpr int banner_last = 999;   // no banner after this step

// Below the base the gradient is that of the lithosphere divided by this fraction.
constexpr double below_base_frac = sp(0.15f);
// Youngest age of the ridge half-space, s: keeps the profile finite at the axis.
constexpr double erf_min_age = sp(1.0e11f);
constexpr double m_to_km = sp(0.001f);

// Shallow correction of a file-given field: a column hotter than shallow_limit at node row
// shallow_rows gets rows 1..shallow_rows set to shallow_grad * row.
constexpr int shallow_rows = 16;
constexpr double shallow_limit = 450.0;
constexpr float shallow_grad = 28.125f;

// Largest |c1| of the boundary segments on the left, right and top sides: the spreading rate.
double spreading_rate() {
    double v = 0.0;
    for (int l = 1; l <= mesh.nbc_seg; ++l) {
        const int side = mesh.bc_side(l);
        if (side == 1 || side == 3 || side == 4) v = std::max(v, std::fabs(mesh.bc_coef1(l)));
    }
    return v;
}

// Base offset of the thermal lithosphere below the column top at horizontal position x.
double base_offset(double x) {
    const double base = mesh.geo_base;
    switch (mesh.igeotherm) {
        case geotherm::gauss: {
            const double u = (x - mesh.geo_x0) / mesh.geo_width;
            return base + mesh.geo_amp * std::exp(-(u * u));
        }
        case geotherm::triangle: {
            const double w = std::fabs(mesh.geo_x0 - x);
            return w < mesh.geo_width ? base + mesh.geo_amp * (1.0 - w / mesh.geo_width) : base;
        }
        case geotherm::flat:
        default:
            return base;  // other options are rejected when the parameters are read
    }
}

void column_profiles(double v) {
    const auto& cord = geom_arrays.cord;
    auto& temp = temp_arrays.temp;
    const double t_top = therm.t_top;
    const double t_bot = therm.t_bot;
    const double temp_base = mesh.temp_base;
    const bool erf = mesh.igeotherm == geotherm::erf;
    const double kappa = erf ? rheol.conductivity(1) / rheol.heat_cap(1) / rheol.rho0(1) : 0.0;
    for (int i = 1; i <= mesh.nx; ++i) {
        const double ztop = cord(1, i, 2);
        for (int j = 1; j <= mesh.nz; ++j) {
            const double x = cord(j, i, 1);
            const double z = cord(j, i, 2);
            double t;
            if (erf) {
                const double age = std::max(std::fabs(x) / v, erf_min_age);
                t = t_bot - t_bot * std::erfc(std::fabs(z) / (2.0 * std::sqrt(kappa * age)));
            } else {
                const double d = z - ztop;
                const double h = base_offset(x);
                if (d >= h)
                    t = t_top + (temp_base - t_top) * d / h;
                else
                    t = temp_base + (d - h) * (temp_base - t_top) / (below_base_frac * h);
            }
            temp(j, i) = t > t_bot ? t_bot : t;  // every option is limited to t_bot
        }
    }
}

// One value of the temperature file, one read per value: the first value of the next line that
// has one, the rest of that line skipped. False when the value is not a number.
bool read_one(FreeReader& r, double& v) {
    for (;;) {
        if (r.next >= r.lines.size())
            fatal(r.file + " line " + std::to_string(r.lines.size()) + ": end of file while expecting a temperature");
        const std::string& s = r.lines[r.next++];
        const std::size_t b = s.find_first_not_of(" \t\r");
        if (b == std::string::npos) continue;         // a blank line: the read goes on
        if (s[b] == ',' || s[b] == '/') return true;  // a null value leaves the node unchanged
        std::size_t e = s.find_first_of(" \t\r,/", b);
        std::string tok = s.substr(b, e == std::string::npos ? std::string::npos : e - b);
        const std::size_t star = tok.find('*');
        if (star != std::string::npos) {
            int count = 0;
            if (!parse_int(tok.substr(0, star), count) || count < 1) return false;
            tok = tok.substr(star + 1);
            if (tok.empty()) return true;
        }
        return parse_real(tok, v);
    }
}

void read_temp_file() {
    auto& temp = temp_arrays.temp;
    FreeReader r;
    if (!free_open(r, name20_trim(inout.tempfile))) {
        sysmsg("INIT_TEMP: Cannot open file with temperatures initial distrib!");
        stop_numbered(stopcode::temp_file);
    }
    for (int i = 1; i <= mesh.nx; ++i) {
        for (int j = 1; j <= mesh.nz; ++j) {
            if (!read_one(r, temp(j, i))) {
                sysmsg("INIT_TEMP: Error reading file with temperatures initial distrib!");
                stop_numbered(stopcode::temp_file);
            }
        }
    }
    for (int i = 1; i <= mesh.nx; ++i) {
        if (temp(shallow_rows, i) > shallow_limit)
            for (int k = 1; k <= shallow_rows; ++k) temp(k, i) = sp(shallow_grad * static_cast<float>(k));
    }
}

// Depth (km) and temperature of the first column, one line per node.
void write_profile() {
    const auto& cord = geom_arrays.cord;
    const auto& temp = temp_arrays.temp;
    std::FILE* f = std::fopen(profile_file, "w");
    check_write(f != nullptr, profile_file);
    bool ok = true;
    for (int j = 1; j <= mesh.nz; ++j) {
        // + 0.0 writes the depth of a top node at z = 0 as 0.0, not as -0.0
        const double depth = -cord(j, 1, 2) * m_to_km + 0.0;
        std::string line = fmt(profile_format, {depth, temp(j, 1)});
        // only the first two fields are filled; the blank before the first empty one is not written
        line.erase(line.find_last_not_of(' ') + 1);
        ok = ok && std::fprintf(f, "%s\n", line.c_str()) >= 0;
    }
    ok = std::fclose(f) == 0 && ok;
    check_write(ok, profile_file);
}

}  // namespace

void init_temp() {
    const auto& cord = geom_arrays.cord;
    auto& temp = temp_arrays.temp;
    auto& source = temp_arrays.source;
    const int nloop = process.nloop;

    if (nloop % banner_every == 0 && nloop <= banner_last) std::printf(">>>>>>>> INIT_TEMP <<<<<<<<<< %d\n", nloop);

    double v = 0.0;
    if (mesh.igeotherm == geotherm::erf) {
        if (nloop <= 1) std::printf(">> Initial Error Function Temperature Profile << \n");
        v = spreading_rate();
        if (v == 0.0) {
            failure_line("igeotherm=10 for error function temperature profile requires a ");
            stop_failure("kinematically driven-spreading rate.  Stopping in INIT_TEMP");
        }
    }

    if (inout.irtemp > 0)
        read_temp_file();
    else
        column_profiles(v);

    write_profile();

    // radiogenic heat production from the mid-height of each row of the first column
    for (int j = 1; j <= mesh.nz - 1; ++j) {
        const double zc = 0.5 * (cord(j, 1, 2) + cord(j + 1, 1, 2));
        const double q = therm.rad_heat0 * std::exp(zc / (1000.0 * therm.rad_depth));
        for (int i = 1; i <= mesh.nx - 1; ++i) source(j, i) = q;
    }

    if (therm.temp_pert > 0.0) {
        // the parameter reader rejects a box off the grid; this keeps the sum inside the arrays
        if (therm.ipert1 <= therm.ipert2 && therm.jpert1 <= therm.jpert2 &&
            (therm.ipert1 < 1 || therm.ipert2 > mesh.nx || therm.jpert1 < 1 || therm.jpert2 > mesh.nz))
            fatal("tolvena.inp: perturbation box columns " + std::to_string(therm.ipert1) + ".." +
                  std::to_string(therm.ipert2) + ", rows " + std::to_string(therm.jpert1) + ".." +
                  std::to_string(therm.jpert2) + " outside the grid of " + std::to_string(mesh.nx) + " x " +
                  std::to_string(mesh.nz) + " nodes");
        for (int i = therm.ipert1; i <= therm.ipert2; ++i)
            for (int j = therm.jpert1; j <= therm.jpert2; ++j) temp(j, i) += therm.temp_pert;
    }
}

}  // namespace tolvena
