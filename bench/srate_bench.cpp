// Timing of the strain-rate sweep ko_srate alone on the largest grid (600 x 200 elements) of
// 200 m x 200 m elements, slightly distorted, with a smooth velocity field and mixed
// discretisation on; reported as element-steps per second.
//
//   cmake --build build -j2 --target tolvena_bench && build/tolvena_bench --benchmark_filter=Srate
#include <benchmark/benchmark.h>

#include <cmath>

#include "driver/state.hpp"
#include "mechanics/srate.hpp"

namespace {

using namespace tolvena;

// Prepares only what the strain-rate sweep is timed on: coordinates, velocities, inverse areas and
// a uniform stress. The areas are worked out from the coordinates, so the node loop has to come
// first.
void setup_grid() {
    reset_state();
    mesh.nx = mnx1;
    mesh.nz = mnz1;
    auto& cord = geom_arrays.cord;
    auto& vel = all_arrays.vel;
    for (int i = 1; i <= mnx1; ++i)
        for (int j = 1; j <= mnz1; ++j) {
            const double x = 200.0 * (i - 1) + 20.0 * std::sin(0.1 * j);
            const double z = -200.0 * (j - 1) + 10.0 * std::cos(0.07 * i);
            cord(j, i, 1) = x;
            cord(j, i, 2) = z;
            // Stretches the section sideways: about -5e-11 at x = 0 and 5e-11 at x = 120e3, with a
            // small ripple in depth. The vertical part grows from 0 at the top to 2e-11 at z =
            // -40e3, so material rises as the section widens.
            vel(j, i, 1) = 1e-10 * (x / 120e3 - 0.5) + 1e-12 * std::sin(z / 4e3);
            vel(j, i, 2) = -2e-11 * z / 40e3;
        }
    auto& area = geom_arrays.area;
    auto inv2a = [&](int ja, int ia, int jb, int ib, int jc, int ic) {
        const double xa = cord(ja, ia, 1), za = cord(ja, ia, 2);
        const double xb = cord(jb, ib, 1), zb = cord(jb, ib, 2);
        const double xc = cord(jc, ic, 1), zc = cord(jc, ic, 2);
        return 1.0 / ((xb - xa) * (zc - za) - (xc - xa) * (zb - za));
    };
    for (int i = 1; i <= mnx; ++i)
        for (int j = 1; j <= mnz; ++j) {
            // The corner order keeps all four values positive, about 2.5e-5 for a 200 m element.
            area(1, j, i) = inv2a(j, i, j + 1, i, j, i + 1);
            area(2, j, i) = inv2a(j + 1, i, j + 1, i + 1, j, i + 1);
            area(3, j, i) = inv2a(j, i, j + 1, i, j + 1, i + 1);
            area(4, j, i) = inv2a(j, i, j + 1, i + 1, j, i + 1);
            for (int k = 1; k <= 4; ++k) {
                all_arrays.tri_stress(1, k, j, i) = -1e7;
                all_arrays.tri_stress(2, k, j, i) = -2e7;
                all_arrays.tri_stress(3, k, j, i) = 3e6;
            }
        }
    kolm_ctrl.mix_srate = 1;
    process.dt = 1e10;
    process.navg_sr = 10;
    process.ifresh = 1;
}

void BM_SrateSweep(benchmark::State& state) {
    setup_grid();
    // The first call runs with ifresh set, as the first step after a set-up does, and stays
    // outside the timing. The flag is then cleared so that the timed calls run as later steps.
    ko_srate();
    process.ifresh = 0;
    for (auto _ : state) {
        ko_srate();
        benchmark::DoNotOptimize(all_arrays.tri_srate.data[0]);
    }
    // The counter holds the total of element-steps, and kIsRate divides it by the measured time:
    // 10 iterations in 0.02 s are 1.2e6 element-steps, shown as 6e7 per second.
    state.counters["element_steps_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * mnx * mnz, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SrateSweep)->Unit(benchmark::kMillisecond);

}  // namespace
