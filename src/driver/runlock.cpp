// The run lock of the working directory.
// writes: "tolvena.lock" (the holder's process id)
#include "driver/runlock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "driver/log.hpp"

namespace tolvena {

namespace {

constexpr int pid_tries = 50;           // reads of the holder's id while it is still being written
constexpr useconds_t pid_wait = 10000;  // microseconds between them

// The process id that the holder wrote; a holder that has just taken the lock may not have
// written it yet.
std::string holder_pid(int fd) {
    for (int t = 0; t < pid_tries; ++t) {
        char buf[32] = {};
        const ssize_t got = pread(fd, buf, sizeof buf - 1, 0);
        std::string s = got > 0 ? std::string(buf, static_cast<std::size_t>(got)) : std::string();
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) return s;
        usleep(pid_wait);
    }
    return "unknown";
}

}  // namespace

void take_run_lock() {
    const std::string where = working_dir() + "/" + lock_file;
    const int fd = open(lock_file, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fatal("tolvena: cannot open the lock file " + where + ": " + std::strerror(errno) + "; the run stops");
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            fatal("tolvena: another run (process " + holder_pid(fd) + ") is running in the directory " + working_dir() +
                  "; this run stops and leaves its files alone");
        fatal("tolvena: cannot lock " + where + ": " + std::strerror(errno) + "; the run stops");
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    const bool ok = ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    check_write(ok, lock_file);
    // The descriptor stays open for the life of the process: closing it would release the lock.
}

}  // namespace tolvena
