// The thread count the program picks for itself follows the work of a step: one thread for the
// examples' small models and for heat-only runs of that size, more for large mechanical models,
// never more than the cores; OMP_NUM_THREADS, when set, is obeyed whatever the model.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "driver/threads.hpp"
#include "support/inp.hpp"
#include "support/scratch.hpp"

namespace tolvena {
namespace {

using testing::Overrides;
using testing::Scratch;

TEST(ThreadCount, FollowsTheWorkOfAStep) {
    struct Case {
        const char* name;
        long elements;
        bool mechanics;
        int cores;
        int want;
    };
    const Case cases[] = {
        {"ridge example, 40 x 10", 400, true, 15, 1},
        {"rift example, 40 x 16", 640, true, 15, 1},
        {"heat example, 120 x 40, heat only", 4800, false, 15, 1},
        {"rift-wide example, 300 x 100", 30000, true, 15, 7},
        {"largest grid, 600 x 200", 120000, true, 15, 15},
        {"largest grid on 4 cores", 120000, true, 4, 4},
        {"largest grid, heat only", 120000, false, 15, 5},
        {"just below two threads' work", 2 * min_work_per_thread - 1, true, 15, 1},
        {"two threads' work", 2 * min_work_per_thread, true, 15, 2},
        {"two threads' work, heat only", 2 * min_work_per_thread * heat_only_share, false, 15, 2},
        {"one core", 120000, true, 1, 1},
        {"no core reported", 120000, true, 0, 1},
        {"no element", 0, true, 15, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitted_threads(c.elements, c.mechanics, c.cores), c.want);
    }
}

// The cores the OpenMP runtime sees as its default count: those this process may run on.
int cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// 200 x 60 elements, pulled apart as the base model, no step taken.
Overrides large(const char* imode_therm) {
    return {
        {1, "200 60"},
        {13,
         "1 1 61 10 -1.584e-10 0. 0. 0. 0. 0. 0. 0. 0.\n3 1 61 10  1.584e-10 0. 0. 0. 0. 0. 0. 0. 0.\n"
         "2 1 201 1 0. 0. 0. 0. 0. 0. 0. 0. 0.\n4 1 201 40 0. 0. 0. 0. 0. 0. 0. 0. 0."},
        {16, imode_therm},
        {35, "1 60 1"},
    };
}

TEST(ThreadCount, ProgramSaysTheCountItRunsOn) {
    struct Case {
        const char* name;
        Overrides model;
        const char* omp_num_threads;  // nullptr: not set
        int want;
    };
    const Case cases[] = {
        {"small model", {}, nullptr, 1},
        {"large mechanical model", large("0"), nullptr, fitted_threads(12000, true, cores())},
        {"large heat-only model", large("2"), nullptr, 1},
        {"OMP_NUM_THREADS on a small model", {}, "2", 2},
        {"OMP_NUM_THREADS on a large model", large("0"), "1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.write("tolvena.inp", testing::param_file(c.model));
        if (c.omp_num_threads == nullptr)
            ASSERT_EQ(unsetenv("OMP_NUM_THREADS"), 0);
        else
            ASSERT_EQ(setenv("OMP_NUM_THREADS", c.omp_num_threads, 1), 0);
        const testing::RunResult r = s.run();
        ASSERT_EQ(r.status, 999 % 256) << r.err;
        const std::string says = "running on " + std::to_string(c.want) + " threads";
        EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
        EXPECT_NE(s.read("sys.msg").find(says), std::string::npos);
    }
    ASSERT_EQ(setenv("OMP_NUM_THREADS", "1", 1), 0);
}

}  // namespace
}  // namespace tolvena
