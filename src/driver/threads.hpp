// The number of threads the per-step sweeps run on.
#pragma once

#include <algorithm>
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
