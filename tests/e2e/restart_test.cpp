// Continued runs of the real program: a run saved halfway and continued ends where the
// uninterrupted run ends, and a continuation from a record the index does not hold is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/inp.hpp"
#include "support/scratch.hpp"

using tolvena::testing::Overrides;
using tolvena::testing::param_file;
using tolvena::testing::Scratch;

namespace {

// 4-byte values of record rec of a restart file, values_per_record long.
std::vector<float> record(const Scratch& s, const std::string& file, std::size_t rec, std::size_t len) {
    const std::string b = s.read(file);
    std::vector<float> v(len);
    if (b.size() < rec * len * 4) return {};
    std::memcpy(v.data(), b.data() + (rec - 1) * len * 4, len * 4);
    return v;
}

// Largest difference of two fields relative to the largest magnitude of the first.
double rel_diff(const std::vector<float>& a, const std::vector<float>& b) {
    double d = 0.0, m = 0.0;
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
        d = std::max(d, std::fabs(static_cast<double>(a[k]) - b[k]));
        m = std::max(m, std::fabs(static_cast<double>(a[k])));
    }
    return m > 0.0 ? d / m : d;
}

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Heat only in a 4 x 30 column, cooling from 1000 deg C at a top held at 0; saves every
// 102 kyr (34 steps of 3 kyr), so saves of a continued run fall at the times of the others.
Overrides heat_column(const std::string& time_max_kyr) {
    return {{1, "4 30"},
            {3, "12.e3 -30.e3"},
            {12, "1"},
            {13, "2 1 5 1 0. 0. 0. 0. 0. 0. 0. 0. 0."},
            {16, "2"},
            {19, "0."},
            {20, "2000."},
            {22, "1 1000."},
            {23, "1000. 1 5 1 31"},
            {27, "0 0."},
            {36, "0"},
            {37, ""},
            {44, "0 60.e3 -60.e3 0. 20.e3"},
            {47, "0 3 100 10."},
            {51, "1"},
            {52, "9.4674e10 5.e-1 5.e-1"},
            {62, time_max_kyr},
            {63, "1."},
            {64, "0."},
            {67, "100."}};
}

TEST(Continuation, HeatOnlyRunSavedHalfwayEndsWhereTheUninterruptedRunEnds) {
    constexpr std::size_t nnode = 5 * 31;
    Scratch whole, parts;
    whole.write("tolvena.inp", param_file(heat_column("450.")));
    ASSERT_EQ(whole.run().status, 231);
    ASSERT_EQ(lines(whole.read("_contents.rs")), 4u);

    parts.write("tolvena.inp", param_file(heat_column("250.")));
    ASSERT_EQ(parts.run().status, 231);
    ASSERT_EQ(lines(parts.read("_contents.rs")), 2u);
    parts.write("tolvena.inp", param_file(heat_column("450.")));
    const auto r = parts.run();
    ASSERT_EQ(r.status, 231) << r.err;
    EXPECT_NE(r.out.find("you CONTINUE from"), std::string::npos);
    const std::string index = parts.read("_contents.rs");
    ASSERT_EQ(lines(index), 4u);  // the continued run saved records 3 and 4
    EXPECT_EQ(index.substr(index.rfind('\n', index.size() - 2) + 1, 4), "   4");
    EXPECT_EQ(whole.read("time.rs").substr(48, 16), parts.read("time.rs").substr(48, 16));  // same model time

    const auto a = record(whole, "temp.rs", 4, nnode), b = record(parts, "temp.rs", 4, nnode);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const double d = rel_diff(a, b);
    RecordProperty("temp_rel_diff", std::to_string(d));
    EXPECT_LT(d, 1e-3);
}

TEST(Continuation, MechanicalRunContinuedFromASaveStaysCloseToTheUninterruptedRun) {
    // The rift example on a coarse grid, pulled apart for about 125 steps of 160 kyr, saved
    // every 5 Myr; one run goes through, the other stops after its second save and continues.
    const auto rift = [](const std::string& time_max_kyr) {
        return param_file({{1, "20 8"},
                           {13,
                            "1 1 9 10 -1.584e-10 0. 0. 0. 0. 0. 0. 0. 0.\n3 1 9 10 1.584e-10 0. 0. 0. 0. 0. 0. 0. 0.\n"
                            "2 1 21 1 0. 0. 0. 0. 0. 0. 0. 0. 0.\n4 1 21 40 0. 0. 0. 0. 0. 0. 0. 0. 0."},
                           {35, "1 8 1"},
                           {37, "10 11 6 8 2 4 0.5"},
                           {47, "0 3 100 10."},
                           {62, time_max_kyr},
                           {63, "0."},
                           {64, "0."},
                           {67, "5000."}});
    };
    constexpr std::size_t nnode = 21 * 9, nelem = 20 * 8;
    Scratch whole, parts;
    whole.write("tolvena.inp", rift("20000."));
    ASSERT_EQ(whole.run().status, 231);
    parts.write("tolvena.inp", rift("10500."));
    ASSERT_EQ(parts.run().status, 231);
    ASSERT_EQ(lines(parts.read("_contents.rs")), 2u);
    parts.write("tolvena.inp", rift("20000."));
    const auto r = parts.run();
    ASSERT_EQ(r.status, 231) << r.err;
    ASSERT_EQ(lines(whole.read("_contents.rs")), 3u);
    ASSERT_EQ(lines(parts.read("_contents.rs")), 3u);
    // Record 3 of both runs holds the same model time.
    EXPECT_EQ(whole.read("time.rs").substr(32, 16), parts.read("time.rs").substr(32, 16));
    const double dv = rel_diff(record(whole, "vel.rs", 3, 2 * nnode), record(parts, "vel.rs", 3, 2 * nnode));
    const double ds = rel_diff(record(whole, "stress.rs", 3, 16 * nelem), record(parts, "stress.rs", 3, 16 * nelem));
    const double dt = rel_diff(record(whole, "temp.rs", 3, nnode), record(parts, "temp.rs", 3, nnode));
    RecordProperty("vel_rel_diff", std::to_string(dv));
    RecordProperty("stress_rel_diff", std::to_string(ds));
    RecordProperty("temp_rel_diff", std::to_string(dt));
    EXPECT_LT(dv, 1e-2);
    EXPECT_LT(ds, 5e-2);
    EXPECT_LT(dt, 1e-3);
}

TEST(Continuation, RecordMissingFromTheIndexEndsTheRunWithStatusOne) {
    Scratch s;
    s.write("tolvena.inp", param_file(heat_column("250.")));
    ASSERT_EQ(s.run().status, 231);
    const std::string index = s.read("_contents.rs");
    s.write("restart.rec", "5\n");
    const auto r = s.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(s.read("sys.msg").find("RESTART: could not find record number given in RESTART.REC in _CONTENTS.RS"),
              std::string::npos);
    EXPECT_EQ(r.out.find("you CONTINUE"), std::string::npos);
    EXPECT_EQ(s.read("_contents.rs"), index);
}

}  // namespace
