// The run log, the ends of a run, and the progress reports of --progress.
// reads: process (nloop, time, sec_year, time_max, restarted), inout (dt_print)
#include "driver/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver/state.hpp"
#include "driver/threads.hpp"
#include "driver/version.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

using Clock = std::chrono::steady_clock;

// Every ending goes through end_process, which hands the status to the hook if one is set and
// otherwise exits. sysmsg and check_write come back to the caller only when the writing succeeded.
StopHook stop_hook = nullptr;

// The run's records: written from start_log on, and the end record once.
bool log_open = false;
bool end_recorded = false;
Clock::time_point wall_start;

// The model at log_run_start, from which the rates of this program's run count.
bool run_started = false;
Clock::time_point run_wall_start;
int run_nloop0 = 0;
double run_time0 = 0.0;

int normal_end_status = stopcode::normal_end;

// --progress: the real standard output and the time of the next report.
std::FILE* progress_out = nullptr;
double progress_every = 0.0;
Clock::time_point next_report;

constexpr double seconds_per_hour = 3600.0;

double myr(double seconds) {
    return seconds / process.sec_year / 1.0e6;
}

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Wall time as H:MM:SS, with the days in front when there are any.
std::string hms(double seconds) {
    long long s = std::llround(std::max(seconds, 0.0));
    const long long d = s / 86400;
    s %= 86400;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return (d > 0 ? std::to_string(d) + " d " : std::string()) + buf;
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

// Model time per wall-clock hour of this program's run (Myr), NaN before its model time moved.
double myr_per_hour(double wall) {
    const double dt = myr(process.time - run_time0);
    return run_started && wall > 0.0 && dt > 0.0 ? dt / (wall / seconds_per_hour) : NAN;
}

// "exit status N after H:MM:SS of wall time (S s); K steps and T Myr in this run: R steps and
// M Myr of model time per wall-clock hour"
std::string end_text(int status) {
    const double wall = seconds_since(wall_start);
    std::string s = "end: exit status " + std::to_string(status) + " after " + hms(wall) + " of wall time (" +
                    short_real(wall, 6) + " s)";
    if (run_started) {
        const double run_wall = seconds_since(run_wall_start);
        const int steps = process.nloop - run_nloop0;
        s += "; " + std::to_string(steps) + " steps and " + short_real(myr(process.time - run_time0), 6) +
             " Myr in this run";
        if (run_wall > 0.0 && steps > 0)
            s += ": " + std::to_string(std::llround(steps / (run_wall / seconds_per_hour))) + " steps and " +
                 short_real(myr_per_hour(run_wall), 4) + " Myr of model time per wall-clock hour";
    }
    return s;
}

// One progress report: step, model time, share of time_max, rate and, before the end, the
// wall time to the end.
std::string progress_text(bool last = false) {
    const double t = myr(process.time);
    const double t_max = myr(process.time_max);
    const double rate = myr_per_hour(seconds_since(run_wall_start));
    std::string s = "step " + std::to_string(process.nloop) + ", " + short_real(t, 6) + " Myr";
    if (t_max > 0.0)
        s += ", " + fmt("(f5.1)", {std::min(100.0, 100.0 * t / t_max)}) + " % of " + short_real(t_max, 6) + " Myr";
    if (std::isnan(rate)) return s + ", speed not known yet";
    s += ", " + short_real(rate, 4) + " Myr per hour";
    if (!last && t < t_max) s += ", " + hms((t_max - t) / rate * seconds_per_hour) + " to the end";
    return s;
}

void write_progress(const std::string& text) {
    const bool ok = std::fprintf(progress_out, "%s\n", text.c_str()) >= 0 && std::fflush(progress_out) == 0;
    check_write(ok, "standard output");
}

// The end record of the log, once, when the run's records are open; under --progress the
// last report too, for the ends that the run reached (normal end, stop by a signal).
void record_end(int status) {
    if (!log_open || end_recorded) return;
    end_recorded = true;
    if (progress_out != nullptr && (status == normal_end_status || status == stopcode::stopped_by_signal)) {
        write_progress(progress_text(true) +
                       (status == stopcode::stopped_by_signal ? ", stopped after " : ", ended after ") +
                       hms(seconds_since(wall_start)) + " of wall time");
    }
    sysmsg(end_text(status));
}

[[noreturn]] void end_process(int status) {
    record_end(status);
    if (stop_hook != nullptr) stop_hook(status);
    std::exit(status);
}

}  // namespace

void set_stop_hook(StopHook hook) {
    stop_hook = hook;
}

std::string working_dir() {
    char buf[4096];
    return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
}

std::string os_reason(int err) {
    std::string s = std::strerror(err);
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

void sysmsg(const std::string& text) {
    std::FILE* f = std::fopen("sys.msg", "a");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open sys.msg for appending (%s)\n", os_reason(errno).c_str());
        log_open = false;  // the log cannot take its end record
        end_process(stopcode::failure);
    }
    const std::string head = "Loops: " + std::to_string(process.nloop) + " Time[Ma]: " + free_real(myr(process.time));
    const bool ok = std::fprintf(f, "%s\n%s\n", head.c_str(), text.c_str()) >= 0;
    const int write_err = errno;
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        std::fprintf(stderr, "write error on sys.msg (%s)\n", os_reason(ok ? errno : write_err).c_str());
        log_open = false;
        end_process(stopcode::failure);
    }
}

void start_log() {
    wall_start = Clock::now();
    log_open = true;
    sysmsg(version_line() + " started " + utc_now() + " in " + working_dir());
}

void log_run_start() {
    run_started = true;
    run_wall_start = Clock::now();
    run_nloop0 = process.nloop;
    run_time0 = process.time;
    const std::string what = std::string(process.restarted == 1 ? "continuation" : "new start") + " to time_max " +
                             short_real(myr(process.time_max), 10) + " Myr, " + std::to_string(sweep_threads()) +
                             " threads, vector instructions " + vector_instructions();
    sysmsg(run_start_mark + what);
    if (progress_out != nullptr) {
        write_progress("tolvena: " + what);
        next_report =
            run_wall_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(progress_every));
    }
}

[[noreturn]] void normal_end() {
    record_end(normal_end_status);
    sysmsg(normal_end_mark);
    stop_numbered(stopcode::normal_end);
}

void set_exit_zero() {
    normal_end_status = 0;
}

void keep_stdout_for_progress(double every) {
    std::fflush(stdout);
    const int keep = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (keep < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0)
        fatal("tolvena: cannot set standard output aside for the progress reports (" + os_reason(errno) + ")");
    close(null);
    progress_out = fdopen(keep, "w");
    if (progress_out == nullptr) fatal("tolvena: cannot write the progress reports (" + os_reason(errno) + ")");
    std::setvbuf(progress_out, nullptr, _IOLBF, 0);
    progress_every = every;
}

bool parts_quiet() {
    return inout.dt_print == 0.0 || progress_out != nullptr;
}

void progress_line(const std::string& text) {
    if (progress_out != nullptr)
        sysmsg(text);
    else
        std::printf("%s\n", text.c_str());
}

void report_progress() {
    if (progress_out == nullptr) return;
    const Clock::time_point now = Clock::now();
    if (now < next_report) return;
    next_report = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(progress_every));
    write_progress(progress_text());
}

void failure_line(const std::string& text) {
    std::FILE* to = progress_out != nullptr ? stderr : stdout;
    std::fprintf(to, "%s\n", text.c_str());
    if (log_open) sysmsg(text);
}

void stop_numbered(int code) {
    std::fflush(stdout);
    std::fprintf(stderr, "STOP %d\n", code);
    end_process(code == stopcode::normal_end ? normal_end_status : code);
}

void stop_failure() {
    std::fflush(stdout);
    end_process(stopcode::failure);
}

void stop_failure(const std::string& message) {
    failure_line(message);
    stop_failure();
}

void fatal(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    if (log_open) sysmsg(message);
    end_process(stopcode::failure);
}

void check_write(bool ok, const std::string& file) {
    if (ok) return;
    const int err = errno;
    // A write beyond the file-size limit fails with EFBIG (SIGXFSZ is ignored for that).
    const std::string why = err == EFBIG ? "file size limit reached" : err != 0 ? os_reason(err) : "disk full?";
    fatal("write error on " + file + " (" + why + "); the run stops");
}

}  // namespace tolvena
