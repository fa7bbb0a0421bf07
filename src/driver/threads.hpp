// The number of threads the per-step sweeps run on.
#pragma once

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

}  // namespace tolvena
