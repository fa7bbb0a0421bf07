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

// Element columns each thread should have at least when the count is left to the program: a
// sweep over fewer columns per thread spends more time handing out work and waiting at its end
// than computing, and on a busy machine a team larger than the model needs stalls at every
// barrier.
constexpr int min_columns_per_thread = 8;

// Without OMP_NUM_THREADS, the sweeps of a model of `element_columns` columns run on every core
// but at most one thread per min_columns_per_thread columns. OMP_NUM_THREADS, when set, is
// always obeyed. The count never changes a result.
inline void fit_sweep_threads(int element_columns) {
#ifdef _OPENMP
    const char* env = std::getenv("OMP_NUM_THREADS");
    if (env != nullptr && *env != '\0') return;
    const int fit = std::max(1, element_columns / min_columns_per_thread);
    omp_set_num_threads(std::min(omp_get_max_threads(), fit));
#else
    (void)element_columns;
#endif
}

}  // namespace tolvena
