// The run log and the ends of a run.
// reads: process (nloop, time, sec_year)
#include "driver/log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "driver/state.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

// Every ending goes through end_process, which hands the status to the hook if one is set and
// otherwise exits. sysmsg and check_write come back to the caller only when the writing succeeded.
StopHook stop_hook = nullptr;

[[noreturn]] void end_process(int status) {
    // A hook that returned would fall through to the exit below.
    if (stop_hook != nullptr) stop_hook(status);
    std::exit(status);
}

}  // namespace

void set_stop_hook(StopHook hook) {
    stop_hook = hook;
}

void sysmsg(const std::string& text) {
    std::FILE* f = std::fopen("sys.msg", "a");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot open sys.msg for appending\n");
        end_process(stopcode::failure);
    }
    // Needs process.sec_year set: 3.1558e13 s gives 1 Ma.
    const std::string head =
        "Loops: " + std::to_string(process.nloop) + " Time[Ma]: " + free_real(process.time / process.sec_year / 1.0e6);
    const bool ok = std::fprintf(f, "%s\n%s\n", head.c_str(), text.c_str()) >= 0;
    // Closing flushes the buffered text, so a full disk may show up only here.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        std::fprintf(stderr, "write error on sys.msg\n");
        end_process(stopcode::failure);
    }
}

void stop_numbered(int code) {
    std::fflush(stdout);
    std::fprintf(stderr, "STOP %d\n", code);
    // The system keeps eight bits of an exit status, so 999 reaches the shell as 231.
    end_process(code);
}

void stop_failure() {
    std::fflush(stdout);
    end_process(stopcode::failure);
}

void fatal(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    end_process(stopcode::failure);
}

void check_write(bool ok, const std::string& file) {
    // errno must still be that of the failed write, so call this straight after it.
    if (ok) return;
    // A write beyond the file-size limit fails with EFBIG (SIGXFSZ is ignored for that).
    const char* why = errno == EFBIG ? "file size limit reached" : "disk full?";
    fatal("write error on " + file + " (" + why + "); the run stops");
}

}  // namespace tolvena
