// The sweeps split their columns among threads; every result must be the same bits at any
// thread count. A small model that reaches every sweep (softening with a strength
// perturbation, power-law creep, heat with shear heating and thermal stress, a dike,
// remeshing, surface particles and a tracer) is run by the program at 1, 2, 3 and 8 threads
// (snapshots and saves compared byte for byte) and in this process (a hash of the whole
// double-precision state after a number of steps).
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/state.hpp"
#include "driver/step.hpp"
#include "driver/stream.hpp"
#include "input/params.hpp"
#include "markers/particles.hpp"
#include "remesh/remesh.hpp"
#include "remesh/test_mesh.hpp"
#include "support/inp.hpp"
#include "support/scratch.hpp"
#include "thermal/therm.hpp"

namespace tolvena {
namespace {

using testing::Overrides;
using testing::Scratch;

const int thread_counts[] = {1, 2, 3, 8};

// 30 x 10 elements: a softening crust with perturbed friction and cohesion over a creeping
// layer, a dike in the middle columns, heat with shear heating and thermal stress, remeshing
// whenever an angle falls below 36.7 degrees (about every 60 steps), particles and a tracer;
// about 1400 steps, with snapshots every 30 kyr and saves every 50 kyr of 150.
Overrides model() {
    return {
        {1, "30 10"},
        {8, "2"},
        {9, "1. 45.e3 -3.e3"},
        {13,
         "1 1 11 10 -1.584e-10 0. 0. 0. 0. 0. 0. 0. 0.\n3 1 11 10  1.584e-10 0. 0. 0. 0. 0. 0. 0. 0.\n"
         "2 1 31 1 0. 0. 0. 0. 0. 0. 0. 0. 0.\n4 1 31 40 0. 0. 0. 0. 0. 0. 0. 0. 0."},
        {17, "1"},
        {18, "1"},
        {30,
         "6 1.e24 2800. 3.e-5 0. 3.05 1.25e-1 2.76e5 3.e10 3.e10 4.e7 1.e6 30. 4. 0. 2.5 1000. 650. 1200. 750. 0.1\n"
         "12 1.e24 3000. 3.e-5 0. 3.05 1.25e-1 2.76e5 3.e10 3.e10 4.e7 0. 30. 0. 0. 2.5 1000. 650. 1200. 750. 0.1"},
        {34, "2"},
        {35, "1 5 1\n6 10 2"},
        {36, "1"},
        {37, "14 15 3 5 1 4 0.5"},
        {43, "1.e21 1.e25 0 0."},
        {45, "1 0 15 16 1 4 0. 8.e3"},
        {46, "1000. 1200. 3.e-10 1.e-10 5 2. 0 0 0. 0 0. 0. 0. 0."},
        {47, "1 3 20 36.7"},
        {53, "5"},
        {54, "5"},
        {55, "3"},
        {56, "4"},
        {62, "150."},
        {63, "10."},
        {64, "30."},
        {67, "50."},
    };
}

std::vector<std::string> files_of(const Scratch& s) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(s.dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Threads, ProgramWritesTheSameFilesAtEveryThreadCount) {
    Scratch ref;
    ref.write("tolvena.inp", testing::param_file(model()));
    ASSERT_EQ(setenv("OMP_NUM_THREADS", "1", 1), 0);
    const testing::RunResult r1 = ref.run();
    ASSERT_EQ(r1.status, 999 % 256) << r1.err;
    EXPECT_NE(r1.out.find("running on 1 threads"), std::string::npos);
    EXPECT_NE(r1.out.find("Remeshing"), std::string::npos) << "the model must reach the remeshing";
    const std::vector<std::string> names = files_of(ref);
    ASSERT_NE(std::find(names.begin(), names.end(), "_contents.rs"), names.end()) << "the model must save";

    for (int t : thread_counts) {
        if (t == 1) continue;
        SCOPED_TRACE(t);
        Scratch s;
        s.write("tolvena.inp", testing::param_file(model()));
        ASSERT_EQ(setenv("OMP_NUM_THREADS", std::to_string(t).c_str(), 1), 0);
        const testing::RunResult r = s.run();
        ASSERT_EQ(r.status, r1.status) << r.err;
        EXPECT_NE(r.out.find("running on " + std::to_string(t) + " threads"), std::string::npos);
        EXPECT_NE(s.read("sys.msg").find("running on " + std::to_string(t) + " threads"), std::string::npos);
        EXPECT_EQ(files_of(s), names);
        for (const std::string& f : names) {
            if (f == "sys.msg" || f == "stdout.txt") continue;  // they name the thread count
            if (f == "tolvena.lock") continue;                  // the run's process number
            EXPECT_TRUE(s.read(f) == ref.read(f)) << f << " differs from the one-thread run";
        }
    }
    ASSERT_EQ(setenv("OMP_NUM_THREADS", "1", 1), 0);
}

TEST(Threads, AFailingPassReportsItsFirstElementInColumnOrder) {
    // a softening table that ends below the plastic strain of the weak seed (columns 14 and 15):
    // every thread count stops at the first step with the message of column 14
    Overrides o = model();
    o[41] = "0.  30. 0. 4.e7\n0.4  10. 0. 4.e6";
    std::string want;
    for (int t : thread_counts) {
        SCOPED_TRACE(t);
        Scratch s;
        s.write("tolvena.inp", testing::param_file(o));
        ASSERT_EQ(setenv("OMP_NUM_THREADS", std::to_string(t).c_str(), 1), 0);
        const testing::RunResult r = s.run();
        EXPECT_EQ(r.status, 25);
        EXPECT_EQ(r.err, "STOP 25\n");
        const std::string log = s.read("sys.msg");
        const std::size_t at = log.find("Pre_plast");
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        if (want.empty()) {
            want = line;
            EXPECT_NE(line.find(" 3 14 "), std::string::npos) << line;  // row 3 of column 14
        }
        EXPECT_EQ(line, want);
    }
    ASSERT_EQ(setenv("OMP_NUM_THREADS", "1", 1), 0);
}

// FNV-1a over the bytes of the records.
template <typename T>
void hash_into(std::uint64_t& h, const T& rec) {
    const auto* b = reinterpret_cast<const unsigned char*>(&rec);
    for (std::size_t k = 0; k < sizeof(T); ++k) h = (h ^ b[k]) * 0x100000001b3ULL;
}

// The model's state after n steps of the time loop, run here at t threads.
std::uint64_t state_hash_after(int steps, int t) {
    omp_set_num_threads(t);
    reset_state();
    testing::ScratchCwd s;
    s.write("tolvena.inp", testing::param_file(model()));
    process.sec_year = 3.1558e7;
    read_params();
    setkolm();
    process.ifresh = 1;
    if (particles.part_per_el > 0) particle_seed();
    int remeshed = 0;
    for (int n = 0; n < steps; ++n) {
        ++process.nloop;
        ++process.mstep;
        kolm_();
        if (particles.part_per_el > 0) particle_move();
        process.ifresh = 0;
        if (itest_mesh() == 1) {
            ko_therm();
            re_mesh();
            process.ifresh = 1;
            ++remeshed;
        }
        process.time += process.dt;
    }
    EXPECT_GT(remeshed, 0) << "the steps must reach the remeshing";
    std::uint64_t h = 0xcbf29ce484222325ULL;
    hash_into(h, all_arrays);
    hash_into(h, geom_arrays);
    hash_into(h, temp_arrays);
    hash_into(h, rheol_arrays);
    hash_into(h, particles);
    hash_into(h, process.time);
    hash_into(h, process.dt);
    hash_into(h, kolm_ctrl.bal_max);
    hash_into(h, kolm_ctrl.dt_stable);
    hash_into(h, kolm_ctrl.dtmax_therm);
    hash_into(h, temporary.max_de_trace);
    hash_into(h, temporary.max_dvol);
    return h;
}

// On a large model the grid motion sends the values it writes without reading straight to
// memory; the small model here is made to do so, at one thread and at eight.
TEST(Threads, StreamingStoresChangeNoBit) {
    constexpr int steps = 300;
    const std::uint64_t plain = state_hash_after(steps, 1);
    const std::size_t above = stream_above_bytes;
    stream_above_bytes = 0;
    for (int t : {1, 8}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(state_hash_after(steps, t), plain);
    }
    stream_above_bytes = above;
    omp_set_num_threads(1);
}

TEST(Threads, WholeStateAfterManyStepsIsTheSameAtEveryThreadCount) {
    constexpr int steps = 1000;
    const std::uint64_t one = state_hash_after(steps, 1);
    for (int t : thread_counts) {
        if (t == 1) continue;
        SCOPED_TRACE(t);
        EXPECT_EQ(state_hash_after(steps, t), one);
    }
    omp_set_num_threads(1);
}

}  // namespace
}  // namespace tolvena
