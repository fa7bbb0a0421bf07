// Diffusion of the top surface and of the bottom boundary against the decay of a sinusoidal
// relief, run by the real program and measured from the snapshots it writes. The grid always
// starts flat, so the relief is written into the saved coordinates of a first short run, which
// the program then continues with the diffusion on. Prints "VALIDATE case | measured |
// expected | error | tolerance"; with TOLVENA_VALIDATE=1 the grid is twice as fine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "io/binfile.hpp"
#include "physics/physics_support.hpp"

namespace tolvena::physics {
namespace {

using testing::Overrides;
using testing::Scratch;

// Mode m of a boundary row whose end nodes copy their inner neighbours: the ends act as a
// mirror half a node spacing beyond the first and the last inner node, so cos(m pi s) with s
// running from 0 at the middle of the first element to 1 at the middle of the last one is an
// exact eigenvector of the discrete diffusion. Values at the nodes 1..nxn of a uniform row.
std::vector<double> mode_shape(int nxn, int m) {
    std::vector<double> phi(static_cast<std::size_t>(nxn));
    for (int i = 2; i <= nxn - 1; ++i)
        phi[static_cast<std::size_t>(i - 1)] = std::cos(m * std::numbers::pi * (i - 1.5) / (nxn - 2));
    phi.front() = phi[1];
    phi.back() = phi[static_cast<std::size_t>(nxn - 2)];
    return phi;
}

// A sinusoidal top surface and bottom boundary, each decaying by diffusion. The model is an
// elastic box without gravity, at rest: only the surface processes move nodes. The scheme
// divides the slope difference by the full span x(i+1) - x(i-1), so the heights diffuse with
// half the given diffusivity K: mode m of wavenumber k = m pi / L decays as exp(-(K/2) k^2 t).
// The top is never lowered below its height before the step's surface processes, so on its
// own it could only fill hollows; a sedimentation rate above the largest diffusive lowering
// of a step lets the full curvature term act, and the top rises uniformly on top of it. The
// bottom diffusion removes its mean increment, so its mean height is kept.
TEST(ValidateSurface, SinusoidalReliefDecaysAtHalfTheDiffusivity) {
    const bool big = validate_mode();
    const int nex = big ? 80 : 40, nez = 2;
    const double width = 20.0e3, depth = 5.0e3, dx = width / nex;
    const double span = width - dx;  // between the middles of the end elements
    const double diff = 1.0e-6;      // m2/s, the examples' surface diffusivity
    struct Row {
        const char* name;
        int j;       // node row: 1 top, nez + 1 bottom
        int m;       // mode
        double amp;  // initial amplitude, m
    };
    const Row rows[] = {{"top", 1, 1, 200.0}, {"bottom", nez + 1, 2, 150.0}};
    auto rate = [&](int m) { return 0.5 * diff * std::pow(m * std::numbers::pi / span, 2); };
    const double fastest = rate(2);
    // 500 steps per e-folding of the faster mode: the explicit step raises the rate by
    // lambda dt / 2 = 0.1 %
    const double dt = 2.0e-3 / fastest;
    const double t_run = 2.0 / rate(1);  // two e-foldings of the top, eight of the bottom
    const double sed_rate = 4.0 * rate(1) * rows[0].amp;

    Scratch s;
    auto model = [&](double kdiff, double sed, double time_kyr, double save_kyr) {
        Overrides o = box(nex, nez, width, depth, 0.0, dt, time_kyr, t_run / sec_kyr / 20.0);
        one_phase(o, nez, 1, 1.0e24, 3000.0, 3.0e10, 3.0e10, 1.0e19, 1.0e24);
        o[12] = std::to_string(3);
        o[13] = segment(1, 1, nez + 1, 10, 0.0) + "\n" + segment(3, 1, nez + 1, 10, 0.0) + "\n" +
                segment(2, 1, nex + 1, 1, 0.0);
        o[49] = num(kdiff) + " " + num(kdiff);
        o[50] = sed > 0.0 ? "1. " + num(sed) : "0. 0.";
        o[67] = num(save_kyr);
        return o;
    };
    // three flat steps and a save after the second
    ASSERT_TRUE(run_model(s, model(0.0, 0.0, 3.0 * dt / sec_kyr, 1.5 * dt / sec_kyr)));
    RunDir r(s.dir);
    const long long save = r.saves();
    ASSERT_EQ(save, 1);
    const double t_save = r.saved_time(save).first;
    auto cord = r.saved("cord.rs", save, 2 * r.nodes());
    for (const Row& w : rows) {
        const auto phi = mode_shape(r.nxn(), w.m);
        for (int i = 1; i <= r.nxn(); ++i)
            cord[static_cast<std::size_t>(r.nodes()) + r.nd(w.j, i)] += static_cast<float>(w.amp * phi[i - 1]);
    }
    ASSERT_NO_FATAL_FAILURE(write_record(s.path("cord.rs"), save, cord.data(), cord.size() * sizeof(float)));

    ASSERT_TRUE(run_model(s, model(diff, sed_rate, (t_save + t_run) / sec_kyr, 0.0)));
    const long long n = r.snapshots();
    ASSERT_GE(n, 20);
    // the continued run's snapshots: the first one written after the save
    long long first = 1;
    while (first <= n && r.time(first) < t_save) ++first;
    ASSERT_LE(first + 10, n);

    for (const Row& w : rows) {
        SCOPED_TRACE(w.name);
        const auto phi = mode_shape(r.nxn(), w.m);
        double pp = 0.0;
        for (int i = 2; i <= r.nxn() - 1; ++i) pp += phi[i - 1] * phi[i - 1];
        // amplitude of the mode in the heights of the row (km in the file), the mean of the
        // inner nodes removed (the mode sums to 0 over them); the rest of the row is what is not
        // that mode; `mean` is the mean over all nodes, which the bottom diffusion keeps
        auto measure = [&](long long rec, double& mean, double& rest) {
            const auto m = r.node("mesh.0", rec);
            std::vector<double> z;
            for (int i = 1; i <= r.nxn(); ++i) z.push_back(1000.0 * m[r.nodes() + r.nd(w.j, i)]);
            double inner = 0.0;
            for (int i = 2; i <= r.nxn() - 1; ++i) inner += z[i - 1] / (r.nxn() - 2);
            mean = 0.0;
            for (int i = 1; i <= r.nxn(); ++i) mean += z[i - 1] / r.nxn();
            double a = 0.0;
            for (int i = 2; i <= r.nxn() - 1; ++i) a += (z[i - 1] - inner) * phi[i - 1] / pp;
            rest = 0.0;
            for (int i = 1; i <= r.nxn(); ++i) rest = std::max(rest, std::fabs(z[i - 1] - inner - a * phi[i - 1]));
            return a;
        };
        // least-squares slope of ln a against time, over the continued run
        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, worst_rest = 0.0, mean_first = 0.0, mean_last = 0.0;
        int k = 0;
        Curve cv{std::string("Sinusoidal relief of the ") + w.name + " decaying by diffusion", "time (kyr)",
                 "amplitude (m)"};
        cv.expected_label = "a0 exp(-(K/2) k^2 t)";
        cv.expected2_label = "a0 exp(-K k^2 t), the given diffusivity";
        for (long long rec = first; rec <= n; ++rec) {
            const double t = r.time(rec) + dt - t_save;
            double mean = 0.0, rest = 0.0;
            const double a = measure(rec, mean, rest);
            if (rec == first) mean_first = mean;
            mean_last = mean;
            worst_rest = std::max(worst_rest, rest / w.amp);
            sx += t;
            sy += std::log(a);
            sxx += t * t;
            sxy += t * std::log(a);
            ++k;
            cv.x.push_back(t / sec_kyr);
            cv.measured.push_back(a);
            cv.expected.push_back(w.amp * std::exp(-rate(w.m) * t));
            cv.expected2.push_back(w.amp * std::exp(-2.0 * rate(w.m) * t));
        }
        curve(std::string("surface_diffusion_") + w.name, cv);
        const double measured = -(k * sxy - sx * sy) / (k * sxx - sx * sx);
        const double err = std::fabs(measured - rate(w.m)) / rate(w.m);
        // the grid lowers the rate by (k dx)^2 / 12 (0.22 % for the bottom mode at 0.5 km,
        // 0.05 % at 0.25 km), the explicit step raises it by lambda dt / 2 (0.1 %)
        report(std::string("surface_diffusion_") + w.name + "_rate_per_Myr", measured * 1e3 * sec_kyr,
               rate(w.m) * 1e3 * sec_kyr, err, 5e-3);
        EXPECT_LT(err, 5e-3);
        // the relief keeps its shape: what is not the mode stays at the rounding of the heights
        EXPECT_LT(worst_rest, 1e-4);
        if (w.j == 1) {
            // the top rises by the sediment and by nothing else
            const double t_span = r.time(n) - r.time(first);
            EXPECT_NEAR(mean_last - mean_first, sed_rate * t_span, 1e-3 * sed_rate * t_span);
        } else {
            EXPECT_NEAR(mean_last, mean_first, 1e-3);  // the bottom keeps its mean height
        }
    }
}

}  // namespace
}  // namespace tolvena::physics
