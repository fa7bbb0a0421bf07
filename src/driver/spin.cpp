// How long the OpenMP threads of the sweeps spin when they wait for the next sweep or for a
// slower thread at a sweep's end, before they sleep. Linked into the simulator only.
//
// The runtime spins for a few milliseconds by default. On a machine whose cores other work
// keeps busy, a thread of the team is often preempted; the others then spin for it, taking the
// cores that it (and the other work) waits for, at every barrier of the step. Spinning for
// 10000 rounds (default_spin, about 0.1 ms) still bridges the short serial parts between the
// sweeps of a step, and a longer wait sleeps.
//
// The runtime reads its settings from the environment once, as it is loaded, before main runs.
// So when the user has set neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT, the program starts
// itself again, with the same arguments and GOMP_SPINCOUNT added to its environment, before
// anything else has run: from the executable's pre-initialisation array, which runs before
// every library's initialisation. A variable the user sets is always obeyed. When the program
// cannot start itself again, it goes on with the runtime's default.
#include <alloca.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace tolvena {
namespace {

constexpr const char* default_spin = "GOMP_SPINCOUNT=10000";

bool names_wait(const char* entry) {
    return std::strncmp(entry, "OMP_WAIT_POLICY=", 16) == 0 || std::strncmp(entry, "GOMP_SPINCOUNT=", 15) == 0;
}

void start_with_default_spin(int, char** argv, char** envp) {
    if (argv == nullptr || envp == nullptr) return;
    int n = 0;
    for (; envp[n] != nullptr; ++n)
        if (names_wait(envp[n])) return;
    char self[PATH_MAX];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0 || len >= static_cast<ssize_t>(sizeof self) - 1) return;  // none, or cut short
    self[len] = '\0';
    // The C library is not initialised yet: the new environment lives on this stack frame.
    auto** env = static_cast<char**>(alloca((n + 2) * sizeof(char*)));
    for (int k = 0; k < n; ++k) env[k] = envp[k];
    env[n] = const_cast<char*>(default_spin);
    env[n + 1] = nullptr;
    execve(self, argv, env);
}

}  // namespace
}  // namespace tolvena

__attribute__((section(".preinit_array"),
               used)) static void (*const tolvena_spin)(int, char**, char**) = tolvena::start_with_default_spin;
