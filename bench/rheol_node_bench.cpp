// Timing of the rheology sweep ko_rheol and of the nodal force sweep ko_node alone on the
// largest grid (600 x 200 elements) of 200 m x 200 m elements, slightly distorted. The phase
// takes the weaker of plastic and Maxwell (code 12: both laws on every triangle), with mixed
// mean stress on; reported as element-steps (node-steps) per second.
//
//   cmake --build build -j2 --target tolvena_bench && build/tolvena_bench --benchmark_filter='Rheol|Node'
#include <benchmark/benchmark.h>

#include <cmath>

#include "driver/state.hpp"
#include "mechanics/node.hpp"
#include "mechanics/rheol.hpp"

namespace {

using namespace tolvena;

// Fills the grid, stresses, strain rates and one phase's constants directly, without the parameter
// reader. Both benchmarks call it before timing, because the sweeps change the shared arrays and
// the second would otherwise start from what the first left behind.
void setup_model() {
    reset_state();
    mesh.nx = mnx1;
    mesh.nz = mnz1;
    auto& cord = geom_arrays.cord;
    for (int i = 1; i <= mnx1; ++i)
        for (int j = 1; j <= mnz1; ++j) {
            // The shifts reach 20 m in x and 10 m in z, but neighbouring nodes differ by at most
            // about 2 m and 0.7 m, so on 200 m sides no triangle comes near to folding over.
            cord(j, i, 1) = 200.0 * (i - 1) + 20.0 * std::sin(0.1 * j);
            cord(j, i, 2) = -200.0 * (j - 1) + 10.0 * std::cos(0.07 * i);
            all_arrays.vel(j, i, 1) = 1e-10 * std::sin(0.01 * i);
            all_arrays.vel(j, i, 2) = -1e-11 * std::cos(0.02 * j);
            all_arrays.mass_real(j, i) = 1.1e8;
            all_arrays.mass_inert(j, i) = 1.0e12;
        }
    auto& area = geom_arrays.area;
    // Gives one over twice the signed area, so the order of the corners matters. For the first
    // triangle of an undistorted element the corners are (0, 0), (0, -200) and (200, 0), which
    // gives 0 * 0 - 200 * (-200) = 40000 and so 2.5e-5. Swapping two corners would turn the sign.
    auto inv2a = [&](int ja, int ia, int jb, int ib, int jc, int ic) {
        const double xa = cord(ja, ia, 1), za = cord(ja, ia, 2);
        const double xb = cord(jb, ib, 1), zb = cord(jb, ib, 2);
        const double xc = cord(jc, ic, 1), zc = cord(jc, ic, 2);
        return 1.0 / ((xb - xa) * (zc - za) - (xc - xa) * (zb - za));
    };
    for (int i = 1; i <= mnx; ++i)
        for (int j = 1; j <= mnz; ++j) {
            // Triangles 1 and 2 split the element along one diagonal, 3 and 4 along the other, so
            // the two pairs each cover it once. The node indices reach i + 1 and j + 1, which is
            // why these loops stop at mnx and mnz.
            area(1, j, i) = inv2a(j, i, j + 1, i, j, i + 1);
            area(2, j, i) = inv2a(j + 1, i, j + 1, i + 1, j, i + 1);
            area(3, j, i) = inv2a(j, i, j + 1, i, j + 1, i + 1);
            area(4, j, i) = inv2a(j, i, j + 1, i + 1, j, i + 1);
            geom_arrays.phasez(j, i) = 1.0;
            rheol_arrays.visc(j, i) = 1.0e22;
            const double depth = 200.0 * j;
            for (int k = 1; k <= 4; ++k) {
                all_arrays.tri_stress(1, k, j, i) = -2.0e4 * depth - 1.0e7 * std::sin(0.05 * i);
                all_arrays.tri_stress(2, k, j, i) = -3.0e4 * depth;
                all_arrays.tri_stress(3, k, j, i) = 3.0e6;
                all_arrays.tri_stress(4, k, j, i) = -2.5e4 * depth;
                // The first two components cancel in every triangle (-3e-15 and 3e-15 for k = 3),
                // while their size differs among the four triangles of an element.
                all_arrays.tri_srate(1, k, j, i) = -1.0e-15 * k;
                all_arrays.tri_srate(2, k, j, i) = 1.0e-15 * k;
                all_arrays.tri_srate(3, k, j, i) = 2.0e-16;
                geom_arrays.dvol(k, j, i) = 1.0e-7;
            }
        }
    // Phase number 1 has to agree with the 1.0 put in phasez above, since the constants below are
    // filled for index 1 only.
    rheol.main_phase = 1;
    rheol.irheol(1) = 12;
    rheol.lame_l(1) = 3.0e10;
    rheol.lame_m(1) = 3.0e10;
    rheol.coh_ph(1) = 4.0e7;
    rheol.phi_ph(1) = 30.0;
    rheol.tens_max = 1.0e9;
    rheol.nsegments = 2;
    rheol.sf_aps(2) = 1.0e9;
    rheol.sf_phi(1) = rheol.sf_phi(2) = 30.0;
    rheol.sf_coh(1) = 4.0e7;
    rheol.sf_coh(2) = 1.0e7;
    kolm_ctrl.ndim_stress = 2;
    kolm_ctrl.mix_stress = 1;
    // The interval lies far above nloop, which is set to 1 below and is not advanced in the timed
    // loops.
    kolm_ctrl.nvisc_upd = 1000000;
    kolm_ctrl.dt_stable = 1.0e10;
    kolm_ctrl.damp_coef = 0.8;
    mesh.inj_nsteps = 1;
    stress.g = 10.0;
    process.dt = 1.0e10;
    process.nloop = 1;
}

void BM_RheolSweep(benchmark::State& state) {
    setup_model();
    for (auto _ : state) {
        // The stresses are not put back between iterations, so each sweep starts from the result
        // of the one before.
        ko_rheol();
        benchmark::DoNotOptimize(all_arrays.tri_stress.ptr());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(mnx) * mnz);
}
BENCHMARK(BM_RheolSweep)->Unit(benchmark::kMillisecond);

void BM_NodeSweep(benchmark::State& state) {
    setup_model();
    for (auto _ : state) {
        ko_node();
        benchmark::DoNotOptimize(all_arrays.vel.ptr());
    }
    // Counts nodes, one more than the elements in each direction: 601 * 201 = 120801 for each
    // iteration, against 120000 elements in the rheology figure.
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(mnx1) * mnz1);
}
BENCHMARK(BM_NodeSweep)->Unit(benchmark::kMillisecond);

}  // namespace
