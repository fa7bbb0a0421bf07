// The mesh quality test that decides when the grid must be rebuilt: the change of the model
// width (mode 11), the spread of the top-row element widths, and, every angle_freq steps, the
// smallest interior angle of all triangles.
// reads: cord, remesh_mode, shorten_rem, box_width, angle_rem, angle_freq, ny_inject, nloop, dt_print
// writes: angle_min, mstep (angle request in verbose mode); messages to standard output or "sys.msg"
#include "remesh/test_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/codes.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

constexpr double spread_limit = 5.0;                 // largest dxmax/dxmin of the top row
constexpr double spread_limit_dike = 10.0;           // the same with two-sided dike injection
constexpr double huge_width = 1.0e20;                // starting values of the width search
constexpr double angle_start = 180.0;                // starting smallest angle, degrees
constexpr double rad2deg = 180.0 / sp(3.14159265f);  // 180 over pi in single precision

// Angle at vertex b of the triangle a, b, c, degrees; 0 when an edge at b has no length.
inline double angle_at(double ax, double az, double bx, double bz, double cx, double cz) {
    const double ux = ax - bx, uz = az - bz, vx = cx - bx, vz = cz - bz;
    const double lu = std::sqrt(ux * ux + uz * uz);
    const double lv = std::sqrt(vx * vx + vz * vz);
    if (lu == 0.0 || lv == 0.0) return 0.0;
    // Rounding can push the cosine of a flat triangle just past 1.
    return std::acos(std::clamp((ux * vx + uz * vz) / (lu * lv), -1.0, 1.0)) * rad2deg;
}

// Smallest angle of the triangle p, q, r (corners in the order of the triangle).
inline double min_angle(const double* p, const double* q, const double* r) {
    const double ab = angle_at(p[0], p[1], q[0], q[1], r[0], r[1]);  // at the second corner
    const double ac = angle_at(q[0], q[1], r[0], r[1], p[0], p[1]);  // at the third corner
    // A degenerate edge leaves the triangle without a defined angle: it counts as 0.
    if (ab == 0.0 || ac == 0.0) return 0.0;
    return std::min({180.0 - ab - ac, ab, ac});
}

void say(const std::string& quiet_text, const std::string& verbose_text) {
    if (parts_quiet())
        sysmsg(quiet_text);
    else
        std::printf("%s\n", verbose_text.c_str());
}

}  // namespace

int itest_mesh() {
    const auto& cord = geom_arrays.cord;
    const int nx = mesh.nx;
    const int nz = mesh.nz;

    // 1. Change of the top-row width (mode 11 only).
    if (mesh.remesh_mode == remesh_mode::shortening) {
        const double change = std::fabs(cord(1, nx, 1) - cord(1, 1, 1) - mesh.box_width);
        const double allowed = mesh.shorten_rem * mesh.box_width / (nx - 1);
        if (change > allowed) {
            say("TEST_MESH: Remeshing due to shortening required",
                "Remeshing due to shortening required: " + free_real(change));
            return 1;
        }
    }

    // 2. Spread of the top-row element widths; a folded row has a negative width.
    double dxmin = huge_width;
    double dxmax = -huge_width;
    for (int i = 1; i <= nx - 1; ++i) {
        const double w = cord(1, i + 1, 1) - cord(1, i, 1);
        dxmin = std::min(dxmin, w);
        dxmax = std::max(dxmax, w);
    }
    if (nx > 1) {
        const double limit = mesh.ny_inject == dike_mode::two_sided ? spread_limit_dike : spread_limit;
        const bool spread = dxmin == 0.0 ? dxmax > 0.0 : dxmax / dxmin > limit;
        if (dxmin < 0.0 || spread) {
            say("TEST_MESH: Remeshing due dxmax/dxmin criteria required",
                "Remeshing due dxmax/dxmin criteria required: " + free_real(dxmin) + " " + free_real(dxmax));
            return 1;
        }
    }

    // 3. The angle test runs every angle_freq steps only; no step of the loop (nloop >= 1) is a
    // multiple of an interval of 0.
    if (mesh.angle_freq == 0 || process.nloop % mesh.angle_freq != 0) return 0;

    // 4. Smallest angle over the four triangles of every element.
    double amin = angle_start;
    int jmin = 0;
    int imin = 0;
    for (int i = 1; i <= nx - 1; ++i) {
        for (int j = 1; j <= nz - 1; ++j) {
            const double p1[2] = {cord(j, i, 1), cord(j, i, 2)};
            const double p2[2] = {cord(j + 1, i, 1), cord(j + 1, i, 2)};
            const double p3[2] = {cord(j, i + 1, 1), cord(j, i + 1, 2)};
            const double p4[2] = {cord(j + 1, i + 1, 1), cord(j + 1, i + 1, 2)};
            const double t[4] = {min_angle(p1, p2, p3), min_angle(p2, p4, p3), min_angle(p1, p2, p4),
                                 min_angle(p1, p4, p3)};
            for (double a : t) {
                if (a < amin) {
                    amin = a;
                    jmin = j;
                    imin = i;
                }
            }
        }
    }
    mesh.angle_min = amin;
    if (!parts_quiet())
        std::printf("%s\n", fmt("(A,F5.2,A,I3,A,I3)", {std::string("        min.angle="), amin, std::string(" j="),
                                                       jmin, std::string(" i="), imin})
                                .c_str());
    if (amin <= mesh.angle_rem) {
        say("TEST_MESH: Remeshing due to angle required.", "Remeshing due to angle required.");
        if (inout.dt_print != 0.0) process.mstep = 0;
        return 1;
    }
    return 0;
}

}  // namespace tolvena
