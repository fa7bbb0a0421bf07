// Timing of the mechanical step on the largest grid (600 x 200 elements): one whole kolm_
// step and each hot sweep on its own, reported as element-steps per second.
//
// The model: a 120 km x 40 km section, an elasto-plastic upper layer with strain softening
// (code 6) over a power-law creep layer (code 12), a weak seed, pulled apart by prescribed
// horizontal velocities on both sides over a roller bottom. It is built once, through the
// parameter reader and the new-start sequence, in a scratch directory (the set-up writes a few
// side files there).
//
//   cmake --build build -j2 --target tolvena_bench && build/tolvena_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/state.hpp"
#include "driver/step.hpp"
#include "input/params.hpp"
#include "mechanics/node.hpp"
#include "mechanics/rheol.hpp"
#include "mechanics/srate.hpp"
#include "surface/move.hpp"

namespace {

using namespace tolvena;

constexpr int elements = 600 * 200;

const char* const model_inp = R"(; step benchmark: 600 x 200 elements, elasto-plastic crust over power-law creep
; 1  nx nz
600 200
; 2  x0 z0
0. 0.
; 3  box_width box_depth
120.e3 -40.e3
; 4  nzone_x
0
; 6  nzone_z
0
; 8  part_per_el
0
; 9  tr_on tr_x0 tr_z0
0. 60.e3 -5.e3
; 10 surf_on nsurf
0. 100
; 11 iforce_bc ilitho_sides
0. 0.
; 12 nbc_seg
4
; 13 side n1 n2 code c1..c9
1 1 201 10 -1.584e-10 0. 0. 0. 0. 0. 0. 0. 0.
3 1 201 10  1.584e-10 0. 0. 0. 0. 0. 0. 0. 0.
2 1 601 1 0. 0. 0. 0. 0. 0. 0. 0. 0.
4 1 601 40 0. 0. 0. 0. 0. 0. 0. 0. 0.
; 14 ibot_support pisos ph_bot drho_bot spare
0 0. 1 0. 0.
; 15 g
10.
; 16 imode_therm
0
; 17 istress_therm
0
; 18 ishear_heat
0
; 19 t_top
0.
; 20 t_bot
1000.
; 21 rad_heat0 rad_depth
0. 10.
; 22 itemp_bc bot_bc
1 1000.
; 23 temp_pert ipert1 ipert2 jpert1 jpert2
0. 1 1 1 1
; 24 irtemp
0
; 25 tempfile
none
; 26 unused real
0.
; 27 itemp_fixed temp_base
0 1300.
; 28 eight unused integers
0 0 0 0 0 0 0 0
; 29 nphase
2
; 30 irheol visc_ref rho0 alpha_t beta_p creep_n creep_a creep_e lame_l lame_m coh coh_rnd phi phi_rnd psi cond cp ts tl tk fk
6 1.e24 2800. 3.e-5 0. 3.05 1.25e-1 2.76e5 3.e10 3.e10 4.e7 0. 30. 0. 0. 2.5 1000. 650. 1200. 750. 0.1
12 1.e24 3300. 3.e-5 0. 3.05 1.25e-1 2.76e5 3.e10 3.e10 4.e7 0. 30. 0. 0. 2.5 1000. 1100. 1500. 1200. 0.1
; 31 irphase
0
; 32 phasefile
none
; 33 main_phase
1
; 34 nlayer
2
; 35 layer_top layer_bot layer_phase
1 60 1
61 200 2
; 36 ninhom
1
; 37 i1 i2 j1 j2 phase geom inhom_aps
300 301 50 60 1 4 0.5
; 38 tens_max
1.e9
; 39 spare_soft
0
; 40 nsegments
2
; 41 aps phi psi coh
0.  30. 0. 4.e7
1.  10. 0. 4.e6
; 42 t_heal
0.
; 43 vmin vmax ivisc_prof visc_grad
1.e19 1.e24 0 0.
; 44 igeotherm geo_x0 geo_base geo_amp geo_width
0 60.e3 -40.e3 0. 20.e3
; 45 ny_inject inj_shape iinj1 iinj2 jinj1 jinj2 xlatheat Tcinj
0 0 20 20 1 5 0. 0.
; 46 Tsol Tliq rate_brittle rate_ductile inj_nsteps inj_wait inj_cnt inj_phase_mode imove_inject ipulse pulse_start pulse_length pulse_rate pulse_rate2
1000. 1200. 0. 0. 1 0. 0 0 0. 0 0. 0. 0. 0.
; 47 remesh_on remesh_mode angle_freq angle_rem
0 3 100 10.
; 48 shorten_rem
1.
; 49 diff_top diff_bot
1.e-6 0.
; 50 sed_switch sed_rate
0. 0.
; 51 imass_scale
2
; 52 dt_fix frac_final frac_start
0. 5.e-1 5.e-1
; 53 mass_freq
10
; 54 dtmass_freq
10
; 55 nvisc_upd
10
; 56 navg_sr
10
; 57 dt_mult bal_low bal_high
1. 0.001 0.01
; 58 frac_el frac_maxw
0.5 0.1
; 59 nskip_bal
0
; 60 move_grid_on ndim_stress
1 2
; 61 damp_coef mix_srate mix_stress
0.8 1 1
; 62 time_max
1000.
; 63 dt_print
0.
; 64 dt_out
0.
; 65 io flags
0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
; 66 keep_last_out
0
; 67 dt_save
0.
; 68 keep_last_save
0
)";

std::string scratch_dir;

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch_dir, ec);
}

// Builds the model once, in a scratch directory that stays the working directory until the
// program ends and is then removed.
void build_model() {
    static bool built = false;
    if (built) return;
    built = true;
    scratch_dir = (std::filesystem::temp_directory_path() / "tolvena-bench-XXXXXX").string();
    if (mkdtemp(scratch_dir.data()) == nullptr || chdir(scratch_dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot create a scratch directory for the benchmark\n");
        std::exit(1);
    }
    std::atexit(remove_scratch);
    std::FILE* f = std::fopen("tolvena.inp", "w");
    if (f == nullptr || std::fputs(model_inp, f) < 0 || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write the benchmark parameter file\n");
        std::exit(1);
    }
    process.sec_year = 3.1558e7;
    read_params();
    setkolm();
    // a few steps so that the strain rates, stresses and velocities are not all zero
    for (int k = 0; k < 10; ++k) {
        ++process.nloop;
        kolm_();
        process.time += process.dt;
    }
}

template <void (*Sweep)()>
void run(benchmark::State& state) {
    build_model();
    for (auto _ : state) {
        Sweep();
        benchmark::ClobberMemory();
    }
    state.counters["element_steps/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * elements, benchmark::Counter::kIsRate);
}

// One whole step, counted like the main loop counts it.
void step() {
    ++process.nloop;
    kolm_();
    process.time += process.dt;
}

void BM_kolm(benchmark::State& s) {
    run<step>(s);
}
void BM_ko_srate(benchmark::State& s) {
    run<ko_srate>(s);
}
void BM_ko_rheol(benchmark::State& s) {
    run<ko_rheol>(s);
}
void BM_ko_node(benchmark::State& s) {
    run<ko_node>(s);
}
void BM_ko_move(benchmark::State& s) {
    run<ko_move>(s);
}

BENCHMARK(BM_kolm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ko_srate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ko_rheol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ko_node)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ko_move)->Unit(benchmark::kMillisecond);

}  // namespace
