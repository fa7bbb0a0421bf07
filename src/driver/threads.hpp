// The number of threads the per-step sweeps run on.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace tolvena {

// Threads of the sweeps: OMP_NUM_THREADS, every core when it is not set, 1 in a build without
// OpenMP. Every sweep gives the same bits at any count.
inline int sweep_threads() {
#ifdef _OPENMP
    return omp_get_max_threads();
#else
    return 1;
#endif
}

// Inside a parallel region: this thread's number and the team's size (0 and 1 without OpenMP).
inline int team_thread() {
#ifdef _OPENMP
    return omp_get_thread_num();
#else
    return 0;
#endif
}

inline int team_size() {
#ifdef _OPENMP
    return omp_get_num_threads();
#else
    return 1;
#endif
}

// The columns of one sweep, dealt among the threads of a parallel region. Each thread starts on
// its part of a static split (the split of `omp for schedule(static)`, so that a thread mostly
// meets the columns it touched in the sweep before) and, its own done, takes the columns still
// waiting in the other threads' parts. A thread that the machine slows down then holds up the
// others for about one column, not for the rest of its part. For sweeps whose columns are
// independent and whose results are folded exactly: who takes which column changes no result.
struct ColumnShares {
    static constexpr int max_team = 256;  // threads beyond these take no columns
    struct alignas(64) Share {            // one cache line each: the threads take from them at once
        std::atomic<int> next;
        int end;
    };
    Share share[max_team];
};

// Calls body(i) once for every column i of first..last, spread over the team as ColumnShares
// says. Every thread of the team calls it; it starts with a barrier, so two uses of the same
// shares must also have a barrier between them (the end of a parallel region is one).
template <typename Body>
inline void share_columns(ColumnShares& shares, int first, int last, Body&& body) {
    const int t = team_thread(), nt = std::min(team_size(), ColumnShares::max_team);
    if (t < nt) {
        const int n = last - first + 1, q = n / nt, r = n % nt;
        shares.share[t].next.store(first + t * q + std::min(t, r), std::memory_order_relaxed);
        shares.share[t].end = first + (t + 1) * q + std::min(t + 1, r);
    }
#pragma omp barrier
    if (t >= nt) return;
    for (int k = 0; k < nt; ++k) {
        ColumnShares::Share& s = shares.share[(t + k) % nt];
        for (;;) {
            const int i = s.next.fetch_add(1, std::memory_order_relaxed);
            if (i >= s.end) break;
            body(i);
        }
    }
}

// Element-steps of mechanics that each thread should have in a step when the count is left to
// the program. A mechanical step is some eight parallel sweeps; below this a thread's share of a
// sweep (a few tens of microseconds) is no longer much longer than handing out the work and
// waiting at its end, and on a busy machine a team then loses more at every barrier, waiting
// for a preempted thread, than its threads gain.
constexpr long min_work_per_thread = 4000;

// A heat-only step costs about a sixth of a mechanical step per element: one sweep of the heat
// transport (1.9 ms on 600 x 200 elements on one thread) against the whole mechanical step
// (10.8 ms), and no sweep at all in the steps between two heat updates.
constexpr long heat_only_share = 6;

// The thread count for a model of `elements` elements, whose steps run the mechanics or only the
// heat transport, on a machine of `cores` cores: one thread per min_work_per_thread element-steps
// of a step, at least one and at most `cores`.
inline int fitted_threads(long elements, bool mechanics, int cores) {
    const long work = mechanics ? elements : elements / heat_only_share;
    return static_cast<int>(std::clamp(work / min_work_per_thread, 1L, std::max(1L, static_cast<long>(cores))));
}

// Without OMP_NUM_THREADS, the sweeps of a model of element_columns x element_rows elements run
// on the count fitted_threads gives for its work, at most one per core. OMP_NUM_THREADS, when
// set, is always obeyed. The count never changes a result.
inline void fit_sweep_threads(int element_columns, int element_rows, bool mechanics) {
#ifdef _OPENMP
    const char* env = std::getenv("OMP_NUM_THREADS");
    if (env != nullptr && *env != '\0') return;
    const long elements = static_cast<long>(element_columns) * element_rows;
    omp_set_num_threads(fitted_threads(elements, mechanics, omp_get_max_threads()));
#else
    (void)element_columns;
    (void)element_rows;
    (void)mechanics;
#endif
}

}  // namespace tolvena
