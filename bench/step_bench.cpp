// Timing of the step on the largest grid (600 x 200 elements): one whole kolm_ step and each
// per-step sweep on its own, at 1, 2, 4, 8 and every core's threads. Each figure is reported
// as element-steps per second, as the bytes per element the sweep moves (from the arrays it
// touches) and the bandwidth that makes, and as a fraction of a triad's bandwidth measured in
// the same process at the same thread count, the machine's practical limit.
//
// The model: a 120 km x 40 km section, an elasto-plastic upper layer with strain softening
// (code 6) over a power-law creep layer (code 12), a weak seed, pulled apart by prescribed
// horizontal velocities on both sides over a roller bottom. It is built once, through the
// parameter reader and the new-start sequence, in a scratch directory (the set-up writes a few
// side files there), and run for warm_steps steps; every benchmark starts from that state and
// returns to it every restore_every iterations, so that no figure depends on what ran before
// it, and the step counter advances as in a run (the viscosity refresh every tenth step).
//
//   cmake --build build --target tolvena_bench && build/tolvena_bench
//   build/tolvena_bench --benchmark_filter='kolm|triad'     (whole step and bandwidth only)
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/state.hpp"
#include "driver/step.hpp"
#include "input/params.hpp"
#include "mechanics/masses.hpp"
#include "mechanics/node.hpp"
#include "mechanics/rheol.hpp"
#include "mechanics/srate.hpp"
#include "surface/move.hpp"
#include "thermal/therm.hpp"

namespace {

using namespace tolvena;

constexpr int elements = 600 * 200;
constexpr int warm_steps = 300;    // steps run before the state is kept
constexpr int restore_every = 50;  // iterations between two returns to the kept state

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

// The records a step reads or writes, kept after the warm-up.
struct Kept {
    Mesh mesh;
    KolmCtrl kolm_ctrl;
    Process process;
    Therm therm;
    AllArrays all_arrays;
    GeomArrays geom_arrays;
    TempArrays temp_arrays;
    RheolArrays rheol_arrays;
    Boundc boundc;
    Temporary temporary;
    RatesAhead rates_ahead;
};
std::unique_ptr<Kept> kept;

void keep_state() {
    kept = std::make_unique<Kept>();
    kept->mesh = mesh;
    kept->kolm_ctrl = kolm_ctrl;
    kept->process = process;
    kept->therm = therm;
    kept->all_arrays = all_arrays;
    kept->geom_arrays = geom_arrays;
    kept->temp_arrays = temp_arrays;
    kept->rheol_arrays = rheol_arrays;
    kept->boundc = boundc;
    kept->temporary = temporary;
    kept->rates_ahead = rates_ahead;
}

void restore_state() {
    mesh = kept->mesh;
    kolm_ctrl = kept->kolm_ctrl;
    process = kept->process;
    therm = kept->therm;
    all_arrays = kept->all_arrays;
    geom_arrays = kept->geom_arrays;
    temp_arrays = kept->temp_arrays;
    rheol_arrays = kept->rheol_arrays;
    boundc = kept->boundc;
    temporary = kept->temporary;
    rates_ahead = kept->rates_ahead;
}

// One whole step, counted like the main loop counts it.
void step() {
    ++process.nloop;
    ++process.mstep;
    kolm_();
    process.time += process.dt;
}

// Builds the model once, in a scratch directory that stays the working directory until the
// program ends and is then removed, and keeps its state after the warm-up.
void build_model() {
    if (kept) return;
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
    process.ifresh = 1;
    for (int k = 0; k < warm_steps; ++k) {
        step();
        process.ifresh = 0;
    }
    keep_state();
}

// Bandwidth of the triad a = b + s c over arrays far larger than the caches, GB/s, counting
// the two streams read and the one written; measured once per thread count.
std::map<int, double> triad_gbs;

double measure_triad(int threads) {
    constexpr std::size_t n = std::size_t{1} << 24;  // 128 MB per array
    constexpr int repeats = 10;
    std::vector<double> a(n, 0.0), b(n, 1.0), c(n, 2.0);
    double best = 0.0;
    omp_set_num_threads(threads);
    for (int r = 0; r < repeats; ++r) {
        const double t0 = omp_get_wtime();
#pragma omp parallel for schedule(static)
        for (std::size_t k = 0; k < n; ++k) a[k] = b[k] + 3.0 * c[k];
        const double t = omp_get_wtime() - t0;
        benchmark::DoNotOptimize(a.data());
        best = std::max(best, 3.0 * sizeof(double) * static_cast<double>(n) / t / 1.0e9);
    }
    return best;
}

double triad_at(int threads) {
    auto it = triad_gbs.find(threads);
    if (it == triad_gbs.end()) it = triad_gbs.emplace(threads, measure_triad(threads)).first;
    return it->second;
}

void BM_triad(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) state.counters["GB/s"] = measure_triad(threads);
    triad_gbs[threads] = state.counters["GB/s"];
}

// Bytes per element each sweep moves: every array it touches, once per element (a node array
// counts one node per element), read and written counted apart; doubles are 8 bytes, the
// integer law mode 4. Caches are not credited, so this is the traffic of a sweep whose data
// come from memory, the figure that matters on the large grid. Nor are the fetches a normal
// store makes of the line it writes (the grid motion streams its rates and area changes past
// them on a large model).
//   srate: read cord 2, vel 2, area 4, tri_stress 16, se2sr 1, sshrheat 1; write tri_srate 12,
//          se2sr 1, sshrheat 1 (the whole sweep, as a fresh step takes it: the ko_srate benchmark)
//   srate in a running step, the rates formed by the grid motion of the step before: read rate,
//          heat_ratio, heat_form, se2sr, sshrheat 1 each; write se2sr, sshrheat 1 each
//   rheol: read tri_stress 16, tri_srate 12, strain 3, area 4, dvol 4, phasez, temp, temp0,
//          aps, visc 1 each, irh_mode; write tri_stress 16, strain 3, aps 1, irh_mode
//   node:  read tri_stress 16, cord 2, vel 2, bc_fixed 2 (int), bc_vel 2, mass_real, mass_inert;
//          write force 2, force_abs 2, vel 2
//   move:  read cord 2, vel 2, area 4, tri_stress 16, strain 3; write cord 2, area 4, dvol 4,
//          tri_stress 16, strain 3, and the next step's rates: tri_srate 12, rate, heat_ratio,
//          heat_form 1 each
//   masses: read phasez, temp, tri_stress 16, element shares, area 4 (node pass); write
//          melt_frac, element shares, mass_real
//   dt_mass: read cord 2, area 4, phasez, temp, element shares, area 4 (node pass); write
//          element shares, mass_inert
//   therm: read phasez, shrheat, source, cord 2, temp 2 (kept as temp0, then stepped), area 2,
//          the new temperatures; write temp0, the new temperatures, temp
constexpr double b_srate = 8.0 * (26 + 14);
constexpr double b_srate_ahead = 8.0 * (5 + 2);
constexpr double b_rheol = 8.0 * (16 + 12 + 3 + 4 + 4 + 5 + 16 + 3 + 1) + 4.0 * 2;
constexpr double b_node = 8.0 * (16 + 2 + 2 + 2 + 2 + 6) + 4.0 * 2;
constexpr double b_move = 8.0 * (27 + 44);
constexpr double b_masses = 8.0 * (1 + 1 + 16 + 1 + 4 + 1 + 1 + 1);
constexpr double b_dt_mass = 8.0 * (2 + 4 + 1 + 1 + 1 + 4 + 1 + 1);
constexpr double b_therm = 8.0 * (1 + 1 + 1 + 2 + 2 + 2 + 1 + 1 + 1 + 1);
// the whole step: the four sweeps of every step, masses and step limits every tenth
constexpr double b_kolm = b_srate_ahead + b_rheol + b_node + b_move + (b_masses + b_dt_mass) / 10.0;

template <void (*Sweep)(), const double* Bytes>
void run(benchmark::State& state) {
    build_model();
    const int threads = static_cast<int>(state.range(0));
    const double triad = triad_at(threads);
    omp_set_num_threads(threads);
    restore_state();
    int since = 0;
    double paused = 0.0;
    const double start = omp_get_wtime();
    for (auto _ : state) {
        if (++since == restore_every) {
            state.PauseTiming();
            const double p0 = omp_get_wtime();
            restore_state();
            since = 0;
            paused += omp_get_wtime() - p0;
            state.ResumeTiming();
        }
        if (Sweep != step) ++process.nloop;  // the step counter runs as in a run
        Sweep();
        benchmark::ClobberMemory();
    }
    const double seconds = omp_get_wtime() - start - paused;
    const double rate = static_cast<double>(state.iterations()) * elements / seconds;
    state.counters["element_steps/s"] = rate;
    state.counters["bytes/element"] = *Bytes;
    state.counters["GB/s"] = rate * *Bytes / 1.0e9;
    state.counters["triad_GB/s"] = triad;
    state.counters["of_triad"] = rate * *Bytes / 1.0e9 / triad;
}

void masses_sweep() {
    rmasses();
}
void dt_mass_sweep() {
    dt_mass();
}

// The thread counts of every benchmark: 1, 2, 4, 8 and all cores, as far as the machine has them.
void thread_counts(benchmark::internal::Benchmark* b) {
    const int cores = omp_get_num_procs();
    for (int t : {1, 2, 4, 8}) {
        if (t < cores) b->Arg(t);
    }
    b->Arg(cores);
    b->ArgName("threads");
}

BENCHMARK(BM_triad)->Apply(thread_counts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(run<step, &b_kolm>)->Name("kolm")->Apply(thread_counts)->Unit(benchmark::kMillisecond);
BENCHMARK(run<ko_srate, &b_srate>)->Name("ko_srate")->Apply(thread_counts)->Unit(benchmark::kMillisecond);
BENCHMARK(run<ko_rheol, &b_rheol>)->Name("ko_rheol")->Apply(thread_counts)->Unit(benchmark::kMillisecond);
BENCHMARK(run<ko_node, &b_node>)->Name("ko_node")->Apply(thread_counts)->Unit(benchmark::kMillisecond);
BENCHMARK(run<ko_move, &b_move>)->Name("ko_move")->Apply(thread_counts)->Unit(benchmark::kMillisecond);
BENCHMARK(run<masses_sweep, &b_masses>)->Name("rmasses")->Apply(thread_counts)->Unit(benchmark::kMillisecond);
BENCHMARK(run<dt_mass_sweep, &b_dt_mass>)->Name("dt_mass")->Apply(thread_counts)->Unit(benchmark::kMillisecond);
BENCHMARK(run<ko_therm, &b_therm>)->Name("ko_therm")->Apply(thread_counts)->Unit(benchmark::kMillisecond);

}  // namespace
