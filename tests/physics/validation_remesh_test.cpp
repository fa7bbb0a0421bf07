// The area of the grid through a remeshing, in each of the three remeshing modes, against the
// area of the region that the mode's new outline keeps. A stretched and necked layer is
// saved once, then continued for one step without remeshing and, from the same save, for one
// step that remeshes in mode 1, 3 and 11: the step before the remeshing is the same in every
// continuation, so the difference of the areas is the remeshing alone. Prints "VALIDATE case
// | measured | expected | error | tolerance"; with TOLVENA_VALIDATE=1 the grid is twice as fine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "physics/physics_support.hpp"

namespace tolvena::physics {
namespace {

using testing::Overrides;
using testing::Scratch;

// One boundary row of the grid (x, z in m), left to right.
struct Row {
    std::vector<double> x, z;
};

Row boundary_row(const RunDir& r, const std::vector<float>& mesh, int j) {
    Row w;
    for (int i = 1; i <= r.nxn(); ++i) {
        w.x.push_back(1000.0 * mesh[r.nd(j, i)]);
        w.z.push_back(1000.0 * mesh[static_cast<std::size_t>(r.nodes()) + r.nd(j, i)]);
    }
    return w;
}

// Area of the grid, m2: the polygon of its boundary nodes (top row, right side, bottom row,
// left side).
double grid_area(const RunDir& r, const std::vector<float>& mesh) {
    std::vector<double> x, z;
    auto add = [&](int j, int i) {
        x.push_back(1000.0 * mesh[r.nd(j, i)]);
        z.push_back(1000.0 * mesh[static_cast<std::size_t>(r.nodes()) + r.nd(j, i)]);
    };
    for (int i = 1; i <= r.nxn(); ++i) add(1, i);
    for (int j = 2; j <= r.nzn(); ++j) add(j, r.nxn());
    for (int i = r.nxn() - 1; i >= 1; --i) add(r.nzn(), i);
    for (int j = r.nzn() - 1; j >= 2; --j) add(j, 1);
    double a = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const std::size_t l = (k + 1) % x.size();
        a += x[k] * z[l] - x[l] * z[k];
    }
    return 0.5 * std::fabs(a);
}

// Height of a boundary row at x: linear between its nodes, its end heights beyond its ends.
double height_at(const Row& w, double x) {
    if (x <= w.x.front()) return w.z.front();
    if (x >= w.x.back()) return w.z.back();
    std::size_t s = 1;
    while (s + 1 < w.x.size() && w.x[s] < x) ++s;
    return w.z[s - 1] + (x - w.x[s - 1]) * (w.z[s] - w.z[s - 1]) / (w.x[s] - w.x[s - 1]);
}

// Area between two boundary outlines sampled at n evenly spaced nodes from xa to xb, each
// linear between the nodes (trapezoids): the area of a grid with vertical sides whose top and
// bottom rows are those samples.
double sampled_area(const Row& top, const Row& bottom, double xa, double xb, int n, double flat_bottom, bool flat) {
    double a = 0.0;
    const double dx = (xb - xa) / (n - 1);
    auto h = [&](int k) {
        const double x = xa + k * dx;
        return height_at(top, x) - (flat ? flat_bottom : height_at(bottom, x));
    };
    for (int k = 0; k < n - 1; ++k) a += 0.5 * (h(k) + h(k + 1)) * dx;
    return a;
}

// A layer 40 km wide and 10 km thick under gravity, Newtonian, 1e22 Pa s at 0 deg C and 100
// times weaker in a column held 300 deg C warmer at its centre, pulled at 2 cm/yr on each side
// over a base that rests on the lithostatic pressure of its first column (ibot_support 2) of
// a substratum 300 kg/m3 denser. After 100 kyr the box is 10 % wider and the warm column has
// necked: the surface has sunk and the base has risen under it. The new grid of each mode:
//   mode 1  spans each row between its own end nodes, top and bottom re-sampled: no material
//           leaves; the sides stay vertical (every node of a side moves at its speed), so only
//           the corners that the evenly spaced new nodes cut off the bent top and base differ;
//   mode 11 spans the initial width x0 .. x0 + width, top and bottom re-sampled: the strips of
//           the layer that have moved beyond the initial width leave;
//   mode 3  as 11, and the base is put back at the initial depth: the strips leave, and the
//           space between the risen base and the initial depth is filled.
// Each mode must keep exactly the area of the region its outline keeps, sampled at the new
// nodes; mode 1 must keep the whole area.
TEST(ValidateRemesh, EachModeKeepsTheAreaItsOutlineKeeps) {
    const bool big = validate_mode();
    const int nex = big ? 40 : 20, nez = big ? 10 : 5;
    const double width = 40.0e3, depth = 10.0e3, g = 10.0, rho = 3000.0, G = 3.0e10;
    const double v = 0.02 / sec_year;  // 2 cm/yr on each side
    // the Maxwell step limit is frac_maxw vmin / G: with vmin at the weak column's 1e20 Pa s and
    // frac_maxw 0.5 the fixed step of 1e9 s holds, a = dt G / (2 eta) = 0.15
    const double dt = 1.0e9;
    const double t_end = 100.0 * sec_kyr;
    // n = 1, eta = 0.25 / (0.75 A) exp(E / (R T)) 1e6: 1e22 Pa s at 0 deg C and an activation
    // energy that makes 300 deg C a hundredfold weaker
    const double R = 8.31447982788086, t0 = 273.0, t1 = 573.0;
    const double e_act = std::log(100.0) * R / (1.0 / t0 - 1.0 / t1);
    const double a_creep = 1.0e6 * std::exp(e_act / (R * t0)) / (3.0 * 1.0e22);

    Scratch deformed;
    auto model = [&](double time_kyr, double dt_out_kyr, double save_kyr) {
        Overrides o = box(nex, nez, width, depth, g, dt, time_kyr, dt_out_kyr);
        one_phase(o, nez, 3, 1.0e24, rho, G, G, 1.0e20, 1.0e24);
        o[30] = creep_phase_line(3, 1.0, a_creep, e_act, rho, G, G);
        // the warm column: the node columns of the central 8 km, every row
        const int w = nex / 5, first = nex / 2 - w / 2 + 1;
        o[23] = "300. " + std::to_string(first) + " " + std::to_string(first + w) + " 1 " + std::to_string(nez + 1);
        o[58] = "0.5 0.5";
        o[14] = "2 0. 1 300. 0.";
        o[12] = std::to_string(2);
        o[13] = segment(1, 1, nez + 1, 10, -v) + "\n" + segment(3, 1, nez + 1, 10, v);
        o[67] = num(save_kyr);
        return o;
    };
    ASSERT_TRUE(
        run_model(deformed, model(t_end / sec_kyr, t_end / sec_kyr / 4.0, t_end / sec_kyr - 1.5 * dt / sec_kyr)));
    const RunDir r0(deformed.dir);
    const long long save = r0.saves();
    ASSERT_GE(save, 1);
    const double t_save = r0.saved_time(save).first;

    // one step from the save, remeshing (mode 1, 3 or 11: the angle test at every step with a
    // limit above every angle, and in mode 11 also the width criterion) or not (mode 0)
    auto one_step = [&](int mode, Scratch& s) {
        for (const auto& f : std::filesystem::directory_iterator(deformed.dir))
            std::filesystem::copy_file(f.path(), std::filesystem::path(s.dir) / f.path().filename());
        Overrides o = model((t_save + 1.5 * dt) / sec_kyr, 0.5 * dt / sec_kyr, 0.0);
        o[47] = mode == 0 ? "0 3 1 89." : "1 " + std::to_string(mode) + " 1 89.";
        o[48] = "1.";
        return run_model(s, o);
    };
    Scratch plain;
    ASSERT_TRUE(one_step(0, plain));
    const RunDir rp(plain.dir);
    const long long np = rp.snapshots();
    const auto before = rp.node("mesh.0", np);
    ASSERT_GT(rp.time(np), t_save);
    const double area_before = grid_area(rp, before);
    const Row top = boundary_row(rp, before, 1), bottom = boundary_row(rp, before, nez + 1);
    // the layer has widened by 10 % (to within a step of the side speeds) and necked
    ASSERT_NEAR(top.x.back() - top.x.front(), width + 2.0 * v * rp.time(np), 4.0 * v * dt);
    const double sag = *std::max_element(top.z.begin(), top.z.end()) - *std::min_element(top.z.begin(), top.z.end());
    const double rise = *std::max_element(bottom.z.begin(), bottom.z.end()) + depth;
    EXPECT_GT(sag, 10.0);
    EXPECT_GT(rise, 10.0);

    struct Case {
        int mode;
        const char* name;
    };
    const Case cases[] = {{1, "mode 1"}, {3, "mode 3"}, {11, "mode 11"}};
    Curve cv{"Area of the grid through one remeshing", "remeshing mode", "area change (% of the area before)"};
    cv.expected_label = "the region the mode's outline keeps, sampled at the new nodes";
    cv.expected2_label = "no material leaves";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        ASSERT_TRUE(one_step(c.mode, s));
        const RunDir r(s.dir);
        const long long n = r.snapshots();
        ASSERT_GT(r.time(n), t_save);
        const auto after = r.node("mesh.0", n);
        const double area_after = grid_area(r, after);
        ASSERT_GT(std::fabs(after[r.nd(2, 2)] - before[rp.nd(2, 2)]), 1e-4) << "the grid was not rebuilt";
        const double xa = c.mode == 1 ? top.x.front() : 0.0, xb = c.mode == 1 ? top.x.back() : width;
        const double kept = sampled_area(top, bottom, xa, xb, nex + 1, -depth, c.mode == 3);
        const double change = (area_after - area_before) / area_before, expected = (kept - area_before) / area_before;
        const double err = std::fabs(area_after - kept) / area_before;
        // the snapshots hold km as 4-byte reals: heights to a millimetre, areas to about 1e-6
        report(std::string("remesh_area_change_") + c.name, change, expected, err, 5e-6);
        EXPECT_LT(err, 5e-6);
        if (c.mode == 1) {
            // no material leaves through the outline: all that differs are the corners that
            // the evenly spaced new nodes cut off the bent top and base, a loss of the second
            // order in the node spacing (3e-4 of the area here, a quarter of it on the grid of
            // half the spacing)
            report("remesh_area_kept_mode_1_km2", area_after / 1e6, area_before / 1e6, std::fabs(change), 1e-3);
            EXPECT_LT(std::fabs(change), 1e-3);
        }
        cv.x.push_back(c.mode);
        cv.measured.push_back(100.0 * change);
        cv.expected.push_back(100.0 * expected);
        cv.expected2.push_back(0.0);
    }
    curve("remesh_area", cv);
}

}  // namespace
}  // namespace tolvena::physics
