// The columns of a sweep dealt among the threads: every column is taken exactly once, whatever
// the counts, and the columns that a held-up thread has not reached go to the others.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "driver/threads.hpp"

namespace tolvena {
namespace {

struct ShareCase {
    int first, last, threads;
};

// Runs share_columns on a team of c.threads and returns, for each column, the thread that took
// it (-1 for none, -2 for a column taken twice). When hold_first is set, the thread that takes
// the first column waits there until another thread has taken a later column of thread 0's
// part (first..hold_last), or for at most ten seconds.
std::vector<int> deal(const ShareCase& c, bool hold_first, int hold_last) {
    ColumnShares shares;
    std::vector<std::atomic<int>> taker(c.last - c.first + 2);
    for (auto& t : taker) t = -1;
    std::atomic<bool> stolen = false;
    std::atomic<int> holder = -1;
#pragma omp parallel num_threads(c.threads)
    share_columns(shares, c.first, c.last, [&](int i) {
        const int t = omp_get_thread_num();
        int none = -1;
        if (!taker[i - c.first].compare_exchange_strong(none, t)) taker[i - c.first] = -2;
        if (i == c.first) holder = t;
        if (i > c.first && i <= hold_last && t != holder) stolen = true;
        if (hold_first && i == c.first) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!stolen && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<int> out;
    for (int i = c.first; i <= c.last; ++i) out.push_back(taker[i - c.first]);
    return out;
}

TEST(ColumnShares, EveryColumnIsTakenOnce) {
    const ShareCase cases[] = {
        {1, 40, 4},   // columns split evenly
        {1, 599, 8},  // the bench model's columns, unevenly
        {3, 5, 8},    // fewer columns than threads
        {1, 1, 3},    // one column
        {1, 0, 2},    // none
        {2, 30, 1},   // one thread
    };
    for (const ShareCase& c : cases) {
        const std::vector<int> taker = deal(c, false, 0);
        ASSERT_EQ(static_cast<int>(taker.size()), c.last - c.first + 1);
        for (int k = 0; k < static_cast<int>(taker.size()); ++k) {
            EXPECT_GE(taker[k], 0) << "column " << c.first + k << " of " << c.first << ".." << c.last << " on "
                                   << c.threads << " threads (-1 none, -2 twice)";
        }
    }
}

TEST(ColumnShares, AHeldThreadsColumnsGoToTheOthers) {
    // thread 0's part of 40 columns on 4 threads is 1..10; the thread of column 1 (thread 0,
    // unless it starts late) is held there
    const std::vector<int> taker = deal({1, 40, 4}, true, 10);
    for (int k = 0; k < 40; ++k) ASSERT_GE(taker[k], 0) << "column " << k + 1;
    int others = 0;
    for (int k = 1; k < 10; ++k) others += taker[k] != taker[0] ? 1 : 0;
    EXPECT_GT(others, 0) << "no column after the held one in its part was taken by another thread";
}

}  // namespace
}  // namespace tolvena
