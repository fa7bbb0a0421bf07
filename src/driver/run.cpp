// The start of a run and one pass of its time loop: new start or continuation, the loop body
// with its progress lines, snapshots, saves and remeshing; the program and the Python module
// both run these.
// reads/writes: process, inout; writes "area.dat", "forc.0", progress lines on standard output
// reads: box_depth, box_width, cord, imode_therm, inj_cnt, itemp_fixed, part_per_el, remesh_on,
//        surf_on, tr_on, tri_stress
// writes: max_de_trace, max_dvol; area, cord (z of the top row) and rates_ahead when the caller sets
//         the surface heights
#include "driver/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "driver/log.hpp"
#include "driver/runlock.hpp"
#include "driver/state.hpp"
#include "driver/step.hpp"
#include "driver/threads.hpp"
#include "input/codes.hpp"
#include "input/params.hpp"
#include "io/binfile.hpp"
#include "io/fmt.hpp"
#include "io/output.hpp"
#include "io/restart.hpp"
#include "io/writable.hpp"
#include "markers/particles.hpp"
#include "markers/tracers.hpp"
#include "mechanics/srate.hpp"
#include "remesh/remesh.hpp"
#include "remesh/test_mesh.hpp"
#include "setup/areas.hpp"
#include "surface/surf.hpp"
#include "thermal/therm.hpp"

namespace tolvena {

namespace {

constexpr int steps_per_diag = 1000;  // steps between the "nloop, time" and "area.dat" lines
constexpr int sample_column = 100;    // element column of the "out" sample value
constexpr std::size_t forc_reclen = 28;

// "area.dat" stays open for the whole run; its first line replaces the earlier content.
std::FILE* area_file = nullptr;
bool area_first = true;

// The time since the last progress line, snapshot and save, s, and the next "forc.0" record.
double acc_print = 0.0;
double acc_out = 0.0;
double acc_save = 0.0;
int forc_rec = 1;

void open_area() {
    area_file = std::fopen("area.dat", "r+");
    if (area_file == nullptr) area_file = std::fopen("area.dat", "w");
    if (area_file == nullptr) fatal("cannot open area.dat for writing (" + os_reason(errno) + ")");
}

void write_area_line() {
    const double rel = total_area(0) / std::fabs(mesh.box_width * mesh.box_depth) - 1.0;
    if (!std::isfinite(rel)) stop_diverged("the area change of the grid", rel);  // no NaN line in area.dat
    const std::string line =
        fmt("(i6,1x,e9.2,1x,e9.2,1x,e9.2)", {process.nloop, rel, temporary.max_de_trace, temporary.max_dvol}) + "\n";
    bool ok = true;
    if (area_first) {
        ok = std::fflush(area_file) == 0 && ftruncate(fileno(area_file), 0) == 0;
        std::rewind(area_file);
        area_first = false;
    }
    ok = ok && std::fputs(line.c_str(), area_file) >= 0 && std::fflush(area_file) == 0;
    check_write(ok, "area.dat");
}

double mean_sxx(int j, int i) {
    const auto& s = all_arrays.tri_stress;
    return (s(1, 1, j, i) + s(1, 2, j, i) + s(1, 3, j, i) + s(1, 4, j, i)) / 4.0;
}

// Boundary-force record: depth-integrated deviatoric horizontal stress on the left and right.
void write_forc_record(int rec) {
    const auto& cord = geom_arrays.cord;
    const int nx = mesh.nx;
    double sum_left = 0.0;
    double sum_right = 0.0;
    for (int j = 1; j <= mesh.nz - 1; ++j) {
        sum_left += std::fabs(cord(j + 1, 1, 2) - cord(j, 1, 2)) * std::fabs(mean_sxx(j, 1) - stressi(1, j));
        sum_right += std::fabs(cord(j + 1, nx - 1, 2) - cord(j, nx - 1, 2)) *
                     std::fabs(mean_sxx(j, nx - 1) - stressi(nx - 1, j));
    }
    const std::string r =
        fmt("(f6.2,1x,e10.2,1x,e10.2)", {process.time / process.sec_year / 1.0e6, sum_left, sum_right});
    write_record("forc.0", rec, r.data(), forc_reclen);
}

// The signal that asked the run to stop, 0 while none has come.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int sig) {
    stop_signal = sig;
}

// SIGTERM (what a scheduler sends some seconds before the wall-time limit) and SIGINT end the
// run after the step in progress, with a save and a snapshot; a second SIGINT ends it at once.
void catch_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
}

void close_area() {
    check_write(std::fclose(area_file) == 0, "area.dat");
    check_write(std::fflush(stdout) == 0 && std::ferror(stdout) == 0, "standard output");
}

// The end of a run stopped by a signal, once the save and the snapshot of its last step are written.
[[noreturn]] void stop_on_signal(int sig) {
    close_area();
    const std::string msg = "stopped by signal " + std::to_string(sig) + " at time " +
                            free_real(process.time / process.sec_year / 1.0e6) + " Myr (step " +
                            std::to_string(process.nloop) +
                            "); a save and a snapshot of that step were written: start the run again to continue";
    sysmsg(msg);
    std::fprintf(stderr, "tolvena: %s\n", msg.c_str());
    stop_numbered(stopcode::stopped_by_signal);
}

void say(const std::string& text) {
    if (parts_quiet())
        sysmsg(text);
    else
        std::printf("%s\n", text.c_str());
}

}  // namespace

void start_run(const Options& opt, bool catch_signals) {
    enter_run_dir(opt.run_dir);
    process.sec_year = seconds_per_year;
    if (opt.exit_zero) set_exit_zero();
    leave_finished_run_alone();
    if (opt.progress_every > 0.0) keep_stdout_for_progress(opt.progress_every);
    if (catch_signals) catch_stop_signals();
    // A file-size limit makes the write that crosses it fail, which the write checks report,
    // instead of killing the run (or the Python process stepping it) with the file cut short.
    std::signal(SIGXFSZ, SIG_IGN);
    // One run per directory: a second run (a requeued job overlapping the first) would
    // continue from records the first is still writing.
    take_run_lock();
    start_log();
    open_area();
    note_saved_grid();  // before the parameters rewrite "nxnz.0"
    read_params();
    fit_sweep_threads(mesh.nx - 1, mesh.nz - 1, therm.imode_therm != therm_mode::heat_only);
    const std::string threads = "running on " + std::to_string(sweep_threads()) + " threads";
    std::printf("tolvena %s\n", threads.c_str());
    check_outputs_writable();
    process.restarted = access("_contents.rs", F_OK) == 0 ? 1 : 0;

    if (process.restarted == 1) {
        refuse_lost_snapshot_index();
        rskolm();
        log_run_start();
        if (parts_quiet())
            sysmsg("you CONTINUE the execution");
        else
            std::printf("you CONTINUE from   %d step\n", process.nloop + 1);
    } else {
        refuse_orphan_records();
        set_aside_restart_choice();
        set_aside_snapshots();
        log_run_start();
        say("you have NEW start conditions");
        setkolm();
        outkolm();
    }
    sysmsg(threads);
    process.ifresh = 1;
    if (tracers.tr_on > 0) init_tracer();
    if (tracers.surf_on > 0) init_surf();
    if (particles.part_per_el > 0) particle_seed();
    // The snapshots that the continuation will write again are cut, so that the series goes on
    // in increasing time with none twice and none lost.
    if (process.restarted == 1) trim_snapshots(process.time);
}

void run_step() {
    ++process.nloop;
    ++process.mstep;
    if (process.nloop % steps_per_diag == 0)
        std::printf("%s\n", fmt("(a19,i12,f10.3)", {std::string("nloop, time (kyr)="), process.nloop,
                                                    process.time / process.sec_year / 1000.0})
                                .c_str());
    if (inout.dt_print != 0.0 && acc_print > inout.dt_print) {
        progress_line(fmt("(i7,A,i7,A,f9.6,A,f9.6,A,i7)",
                          {process.nloop, std::string("'s step."), process.mstep, std::string("'s mstep Time[My]="),
                           process.time / process.sec_year / 1.0e6, std::string(", dt="), process.dt / process.sec_year,
                           std::string(" inj_cnt="), mesh.inj_cnt}));
        acc_print = 0.0;
        if (inout.io_forc == 1) write_forc_record(forc_rec++);
    }
    kolm_();
    // A step that is not a positive finite number would stall the loop or, as NaN,
    // end it as if the run had reached its end time.
    if (!(process.dt > 0.0) || !std::isfinite(process.dt)) {
        sysmsg("Time step is not a positive number: dt = " + free_real(process.dt));
        fatal("tolvena: the time step is not a positive number (dt = " + free_real(process.dt) + "); the run stops");
    }
    if (particles.part_per_el > 0) particle_move();
    if (process.ifresh == 1) process.ifresh = 0;
    if (mesh.remesh_on == 1 && therm.imode_therm != therm_mode::heat_only && itest_mesh() == 1) {
        if (mesh.itemp_fixed != 1) ko_therm();
        re_mesh();
        if (tracers.tr_on > 0) remesh_tracer();
        if (tracers.surf_on > 0) remesh_surf();
        process.ifresh = 1;
    }
    // A stop signal is taken here, after the step in progress: the snapshot and the save
    // of this step are written whether due or not, and a continuation goes on from them.
    const int stopping = stop_signal;
    if ((inout.dt_out != 0.0 && acc_out > inout.dt_out) || stopping != 0) {
        const int col = std::min(sample_column, mesh.nx - 1);
        std::printf("%d out %s\n", process.nloop, free_real(mean_sxx(1, col)).c_str());
        outkolm();
        acc_out = 0.0;
    }
    if ((inout.dt_save != 0.0 && acc_save > inout.dt_save) || stopping != 0) {
        savekolm();
        acc_save = 0.0;
    }
    if (process.nloop % steps_per_diag == 0) {
        write_area_line();
        temporary.max_de_trace = 0.0;
        temporary.max_dvol = 0.0;
    }
    if (stopping != 0) stop_on_signal(stopping);
    process.time += process.dt;
    acc_print += process.dt;
    acc_out += process.dt;
    acc_save += process.dt;
    report_progress();
}

std::string set_top_heights(const double* z) {
    auto& cord = geom_arrays.cord;
    auto& area = geom_arrays.area;
    const int nx = mesh.nx;
    // twice the areas of the four triangles of top element i with top heights zl, zr, in the
    // corner order of init_areas
    const auto top_dets = [&](int i, double zl, double zr, double(&d)[4]) {
        const double x[4] = {cord(1, i, 1), cord(2, i, 1), cord(1, i + 1, 1), cord(2, i + 1, 1)};
        const double zc[4] = {zl, cord(2, i, 2), zr, cord(2, i + 1, 2)};
        d[0] = tri_det(x[0], zc[0], x[1], zc[1], x[2], zc[2]);
        d[1] = tri_det(x[1], zc[1], x[3], zc[3], x[2], zc[2]);
        d[2] = tri_det(x[0], zc[0], x[1], zc[1], x[3], zc[3]);
        d[3] = tri_det(x[0], zc[0], x[3], zc[3], x[2], zc[2]);
    };
    for (int i = 1; i <= nx; ++i)
        if (!std::isfinite(z[i - 1]))
            return "the height of top node " + std::to_string(i) + " is not a finite number (" + free_real(z[i - 1]) +
                   ")";
    const int ncol = mesh.nz >= 2 ? nx - 1 : 0;
    for (int i = 1; i <= ncol; ++i) {
        double d[4];
        top_dets(i, z[i - 1], z[i], d);
        for (const double v : d)
            if (!(v > 0.0))
                return "the heights of top nodes " + std::to_string(i) + " and " + std::to_string(i + 1) + " (" +
                       free_real(z[i - 1]) + ", " + free_real(z[i]) + " m) would invert element (1, " +
                       std::to_string(i) + ")";
    }
    for (int i = 1; i <= nx; ++i) cord(1, i, 2) = z[i - 1];
    for (int i = 1; i <= ncol; ++i) {
        double d[4];
        top_dets(i, cord(1, i, 2), cord(1, i + 1, 2), d);
        for (int k = 1; k <= 4; ++k) area(k, 1, i) = 1.0 / d[k - 1];
    }
    // the rates the last grid motion formed ahead stand for the grid before the change
    rates_ahead.step = -1;
    return "";
}

void close_run() {
    close_area();
}

}  // namespace tolvena
