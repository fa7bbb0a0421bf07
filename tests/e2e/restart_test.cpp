// Continued runs of the real program and the records they rely on: a run saved halfway and
// continued ends where the uninterrupted run ends; saves and snapshots stay true when a run is
// interrupted, continued from a chosen record, or started beside the records of another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/inp.hpp"
#include "support/scratch.hpp"

using tolvena::testing::heat_column;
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
    EXPECT_NE(r.err.find("restart.rec names record 5, but _contents.rs lists the records 1 2"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("you CONTINUE"), std::string::npos);
    EXPECT_EQ(s.read("_contents.rs"), index);
}

// ---- records that stay true ----

constexpr long long heat_nodes = 5 * 31;  // the heat column's nodes
constexpr long long heat_elems = 4 * 30;  // and elements

// All 4-byte values of a file.
std::vector<float> floats(const Scratch& s, const std::string& file) {
    const std::string b = s.read(file);
    std::vector<float> v(b.size() / 4);
    std::memcpy(v.data(), b.data(), v.size() * 4);
    return v;
}

// The first number of an index file's last line.
int last_record(const Scratch& s, const std::string& index) {
    const std::string text = s.read(index);
    const std::size_t start = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    return std::atoi(text.c_str() + (start == std::string::npos || text.size() < 2 ? 0 : start + 1));
}

// Sizes of the restart files of the heat column, per record.
struct RecordFile {
    const char* name;
    long long reclen;
};
const RecordFile heat_records[] = {
    {"time.rs", 16},
    {"cord.rs", 8 * heat_nodes},
    {"vel.rs", 8 * heat_nodes},
    {"strain.rs", 12 * heat_elems},
    {"stress.rs", 64 * heat_elems},
    {"temp.rs", 4 * heat_nodes},
    {"phasez.rs", 4 * heat_elems},
    {"aps.rs", 4 * heat_elems},
    {"source.rs", 4 * heat_elems},
    {"rmarker.rs", 4 * heat_elems},
};

// Two saves (records 1 and 2, at 102 and 204 kyr) and snapshots every 33 kyr up to 231 kyr.
void two_saves(const Scratch& s, const Overrides& extra = {}) {
    Overrides o{{64, "30."}};
    for (const auto& [n, text] : extra) o[n] = text;
    s.write("tolvena.inp", param_file(heat_column("250.", o)));
    const auto r = s.run();
    ASSERT_EQ(r.status, 231) << r.err;
    ASSERT_EQ(last_record(s, "_contents.rs"), 2);
}

void continue_to(const Scratch& s, const std::string& time_max_kyr) {
    s.write("tolvena.inp", param_file(heat_column(time_max_kyr, {{64, "30."}})));
}

TEST(Continuation, NewStartBesideRecordsWithoutTheirIndexIsRefusedAndCutsNothing) {
    Scratch s;
    two_saves(s);
    std::remove(s.path("_contents.rs").c_str());
    std::vector<std::string> before;
    for (const char* f : {"time.rs", "stress.rs", "temp.rs", "_contents.0", "time.0", "temp.0"})
        before.push_back(s.read(f));
    const auto r = s.run();
    EXPECT_EQ(r.status, 1);
    for (const char* text : {"cannot make a new start", "time.rs, cord.rs", "rmarker.rs", "Restore _contents.rs",
                             "remove them to start afresh"})
        EXPECT_NE(r.err.find(text), std::string::npos) << text << " in " << r.err;
    std::size_t k = 0;
    for (const char* f : {"time.rs", "stress.rs", "temp.rs", "_contents.0", "time.0", "temp.0"})
        EXPECT_EQ(s.read(f), before[k++]) << f;
    EXPECT_FALSE(s.exists("_contents.rs"));
}

TEST(Continuation, LostSnapshotIndexIsRefusedAndChangesNothing) {
    Scratch s;
    two_saves(s);
    std::remove(s.path("_contents.0").c_str());
    s.write("restart.rec", "1\n");
    const char* kept[] = {"time.0", "temp.0", "mesh.0", "_contents.rs", "time.rs", "restart.rec"};
    std::vector<std::string> before;
    for (const char* f : kept) before.push_back(s.read(f));
    continue_to(s, "450.");
    const auto r = s.run();
    EXPECT_EQ(r.status, 1);
    for (const char* text :
         {"the snapshots mesh.0, Nv.0", "temp.0", "are here, but their index _contents.0 is missing or empty",
          "time.0 holds 8 snapshots", "Restore _contents.0", "move the snapshot files"})
        EXPECT_NE(r.err.find(text), std::string::npos) << text << " in " << r.err;
    EXPECT_EQ(r.out.find("you CONTINUE"), std::string::npos);
    std::size_t k = 0;
    for (const char* f : kept) EXPECT_EQ(s.read(f), before[k++]) << f;
    EXPECT_FALSE(s.exists("_contents.0"));
}

// A new start (here after runs without saves, as a run killed before its first save leaves
// them) moves the earlier series aside whole, with or without its index, and begins its own
// at snapshot 1.
TEST(NewStart, EarlierSeriesIsMovedAsideAndTheNewOneBeginsAtOne) {
    Scratch s;
    const auto run = [&](const std::string& time_max_kyr) {
        s.write("tolvena.inp", param_file(heat_column(time_max_kyr, {{64, "30."}, {67, "0."}})));
        const auto r = s.run();
        EXPECT_EQ(r.status, 231) << r.err;
        return r;
    };
    run("250.");
    // as a kill before the first save leaves the log: no normal end, so the run is not finished
    std::remove(s.path("sys.msg").c_str());
    const std::string first_times = s.read("time.0"), first_index = s.read("_contents.0");
    ASSERT_EQ(first_times.size(), 8u * 4u);
    auto r = run("100.");
    EXPECT_NE(r.out.find("the snapshot series of an earlier run (mesh.0, Nv.0"), std::string::npos) << r.out;
    EXPECT_NE(s.read("sys.msg").find("was moved into earlier-snapshots-1, with nxnz.0 and platform.s"),
              std::string::npos);
    EXPECT_EQ(s.read("earlier-snapshots-1/time.0"), first_times);
    EXPECT_EQ(s.read("earlier-snapshots-1/_contents.0"), first_index);
    EXPECT_EQ(s.read("earlier-snapshots-1/nxnz.0"), s.read("nxnz.0"));
    EXPECT_EQ(s.read("earlier-snapshots-1/temp.0").size(), static_cast<std::size_t>(8 * 4 * heat_elems));
    const auto times = floats(s, "time.0");
    ASSERT_EQ(times.size(), 4u);  // 0 to 99 kyr
    EXPECT_EQ(times[0], 0.0f);
    for (std::size_t k = 1; k < times.size(); ++k) EXPECT_LT(times[k - 1], times[k]);
    EXPECT_EQ(last_record(s, "_contents.0"), 4);

    std::remove(s.path("_contents.0").c_str());  // the series of the second run, without its index
    r = run("100.");
    EXPECT_EQ(s.read("earlier-snapshots-2/time.0").size(), 4u * 4u);
    EXPECT_FALSE(s.exists("earlier-snapshots-2/_contents.0"));
    EXPECT_EQ(s.read("earlier-snapshots-1/time.0"), first_times);
    EXPECT_EQ(last_record(s, "_contents.0"), 4);
}

TEST(NewStart, StaleRestartRecIsRenamedSoLaterContinuationsGoOnFromTheNewestSave) {
    Scratch s;
    s.write("restart.rec", "1\n");
    two_saves(s);
    EXPECT_FALSE(s.exists("restart.rec"));
    EXPECT_EQ(s.read("restart.rec.unused"), "1\n");
    EXPECT_NE(s.read("sys.msg").find("restart.rec names a record to continue from, but there is no _contents.rs"),
              std::string::npos);
    continue_to(s, "450.");  // from record 2 at 204 kyr: records 3 and 4
    const auto r = s.run();
    ASSERT_EQ(r.status, 231) << r.err;
    EXPECT_NE(r.out.find("you CONTINUE from   70 step"), std::string::npos) << r.out;  // not from record 1
    EXPECT_FALSE(s.exists("restart.rec.used"));
    EXPECT_EQ(last_record(s, "_contents.rs"), 4);
    EXPECT_EQ(lines(s.read("_contents.rs")), 4u);
}

TEST(Continuation, SnapshotsAfterTheRestoredSaveAreDroppedSoTimeRunsForward) {
    Scratch s;
    two_saves(s);  // snapshots 1 to 8 at 0 to 231 kyr; the last save at 204 kyr
    continue_to(s, "450.");
    const auto r = s.run();
    ASSERT_EQ(r.status, 231) << r.err;
    const auto times = floats(s, "time.0");
    const int n = last_record(s, "_contents.0");
    ASSERT_EQ(times.size(), static_cast<std::size_t>(n));
    for (std::size_t k = 1; k < times.size(); ++k) EXPECT_LT(times[k - 1], times[k]) << "snapshot " << k + 1;
    EXPECT_EQ(n, 7 + 7);  // 0 to 198 kyr kept, then 237 to 435 kyr
    EXPECT_EQ(s.read("mesh.0").size(), static_cast<std::size_t>(n * 8 * heat_nodes));
    EXPECT_EQ(s.read("temp.0").size(), static_cast<std::size_t>(n * 4 * heat_elems));
}

// Snapshot times of a run in kyr.
std::vector<double> snapshot_kyr(const Scratch& s) {
    std::vector<double> kyr;
    for (const float t : floats(s, "time.0")) kyr.push_back(t / 3.1558e10);
    return kyr;
}

// A continuation's snapshots come one interval apart from the restored time on, each in the
// place of the earlier run's snapshot nearest to it; the earlier ones before it stay. The
// heat column steps 3 kyr, so snapshots every 30 kyr fall every 33 kyr; the uninterrupted run
// to 250 kyr has 8, at 0 to 231 kyr.
TEST(Continuation, NoSnapshotIsLostOnContinuingAndNoneComesTwice) {
    struct Case {
        const char* name;
        const char* dt_save;      // kyr
        const char* first_max;    // time_max of the first run, kyr
        const char* restart_rec;  // nullptr: from the last save
        std::vector<double> kyr;  // snapshot times after the continuation to 250 kyr
    };
    const Case cases[] = {
        {"save one step before a snapshot (96 kyr, snapshot at 99)",
         "95.",
         "100.",
         nullptr,
         {0, 33, 66, 99, 129, 162, 195, 228}},
        {"save between snapshots (48 kyr, snapshot at 66 dropped)",
         "45.",
         "70.",
         nullptr,
         {0, 33, 81, 114, 147, 180, 213, 246}},
        {"earlier save chosen in restart.rec (96 kyr)", "95.", "250.", "1\n", {0, 33, 66, 99, 129, 162, 195, 228}},
    };
    Scratch whole;
    whole.write("tolvena.inp", param_file(heat_column("250.", {{64, "30."}})));
    ASSERT_EQ(whole.run().status, 231);
    const std::size_t uninterrupted = snapshot_kyr(whole).size();
    ASSERT_EQ(uninterrupted, 8u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.write("tolvena.inp", param_file(heat_column(c.first_max, {{64, "30."}, {67, c.dt_save}})));
        ASSERT_EQ(s.run().status, 231);
        if (c.restart_rec != nullptr) s.write("restart.rec", c.restart_rec);
        s.write("tolvena.inp", param_file(heat_column("250.", {{64, "30."}, {67, c.dt_save}})));
        const auto r = s.run();
        ASSERT_EQ(r.status, 231) << r.err;
        const auto kyr = snapshot_kyr(s);
        ASSERT_EQ(kyr.size(), c.kyr.size());
        for (std::size_t k = 0; k < kyr.size(); ++k) EXPECT_NEAR(kyr[k], c.kyr[k], 0.01) << "snapshot " << k + 1;
        EXPECT_EQ(kyr.size(), uninterrupted);
        EXPECT_EQ(last_record(s, "_contents.0"), static_cast<int>(kyr.size()));
        EXPECT_EQ(s.read("temp.0").size(), kyr.size() * 4 * heat_elems);
    }
}

// Runs the program with a limit on the size of the files it writes, as a full disk or a quota
// would cut a snapshot short.
int run_with_file_limit(const Scratch& s, rlim_t bytes) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit lim{bytes, bytes};
        if (chdir(s.dir.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(127);
        const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        execl(TOLVENA_BIN, TOLVENA_BIN, static_cast<char*>(nullptr));
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    return raw;
}

TEST(Snapshots, SnapshotCutShortLeavesTheIndexNamingThePreviousOne) {
    Scratch s;
    // The first snapshot fits in 2 kB per file; the grid of the second reaches beyond.
    s.write("tolvena.inp", param_file(heat_column("250.", {{63, "0."}, {64, "30."}, {67, "0."}})));
    const int raw = run_with_file_limit(s, 2048);
    EXPECT_FALSE(WIFEXITED(raw) && WEXITSTATUS(raw) == 231);
    EXPECT_EQ(s.read("_contents.0"), "   1        0   0.00\n");
    EXPECT_EQ(s.read("time.0").size(), 4u);
}

TEST(Continuation, RestartRecIsUsedOnceThenRenamed) {
    Scratch s;
    two_saves(s);
    s.write("restart.rec", "1\n");
    continue_to(s, "450.");  // from record 1 at 102 kyr: records 2 to 4
    auto r = s.run();
    ASSERT_EQ(r.status, 231) << r.err;
    EXPECT_FALSE(s.exists("restart.rec"));
    EXPECT_EQ(s.read("restart.rec.used"), "1\n");
    EXPECT_NE(s.read("sys.msg").find("RESTART: continued from record 1 named in restart.rec, renamed restart.rec.used"),
              std::string::npos);
    ASSERT_EQ(last_record(s, "_contents.rs"), 4);

    continue_to(s, "650.");  // from the last save, record 4 at 408 kyr: records 5 and 6
    r = s.run();
    ASSERT_EQ(r.status, 231) << r.err;
    EXPECT_NE(r.out.find("you CONTINUE from   139 step"), std::string::npos) << r.out;
    const std::string index = s.read("_contents.rs");
    EXPECT_EQ(lines(index), 6u);
    std::istringstream in(index);
    int rec = 0, step = 0, last_step = -1;
    double t = 0.0;
    for (int k = 1; in >> rec >> step >> t; ++k) {
        EXPECT_EQ(rec, k);
        EXPECT_GT(step, last_step);
        last_step = step;
    }
}

// A continuation on a grid other than the one of its saves is refused before any field is
// read, naming both grids, and is refused the same way at the next start.
TEST(Continuation, ChangedGridIsRefusedNamingTheGridOfTheSaves) {
    struct Case {
        const char* name;
        Overrides change;
        const char* message;
    };
    const Case cases[] = {
        {"one element column more",
         {{1, "5 30"}},
         "cannot continue: the saves were written for a grid of 4 x 30 elements; tolvena.inp asks for 5 x 30. Give "
         "statement 1 of tolvena.inp the grid of the saves (4 30) to continue them, or start the changed model in a "
         "new directory"},
        {"nx and nz swapped",
         {{1, "30 4"}, {23, "1000. 1 5 1 5"}, {35, "1 4 1"}, {45, "0 0 20 20 1 3 0. 0."}},
         "the saves were written for a grid of 4 x 30 elements; tolvena.inp asks for 30 x 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        two_saves(s);
        const std::string index = s.read("_contents.rs");
        Overrides o{{64, "30."}};
        for (const auto& [n, text] : c.change) o[n] = text;
        s.write("tolvena.inp", param_file(heat_column("450.", o)));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE(attempt);
            const auto r = s.run();
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("restart.rec"), std::string::npos) << r.err;
            EXPECT_EQ(s.read("_contents.rs"), index);
            EXPECT_EQ(s.read("nxnz.0"), "4 30\n");
        }
    }
}

// Record files ending in part of a record beyond the chosen one are what an interrupted save
// leaves; a file too short for the chosen record, or a torn index line, is refused with the
// way out.
TEST(Continuation, PartialRecordsBeyondTheChosenOneAreAcceptedAndShortOrTornOnesExplained) {
    struct Case {
        const char* name;
        void (*spoil)(const Scratch&);
        int status;
        const char* message;  // on standard error
    };
    const Case cases[] = {
        {"part of a record after the last in several files",
         [](const Scratch& s) {
             for (const char* f : {"cord.rs", "stress.rs", "aps.rs"}) {
                 const std::string b = s.read(f);
                 s.write(f, b + b.substr(0, 10));
             }
         },
         231, ""},
        {"the last record incomplete in one file",
         [](const Scratch& s) { ASSERT_EQ(truncate(s.path("stress.rs").c_str(), 64 * heat_elems * 3 / 2), 0); }, 1,
         "cannot continue from record 2: stress.rs holds 11520 bytes, but the record ends at byte 15360 (records of "
         "7680 bytes for the grid of 5 x 31 nodes); record 1 is the last that every restart file holds: write 1 into "
         "restart.rec to continue from it"},
        {"the last record incomplete, the earlier one chosen",
         [](const Scratch& s) {
             ASSERT_EQ(truncate(s.path("stress.rs").c_str(), 64 * heat_elems * 3 / 2), 0);
             s.write("restart.rec", "1\n");
         },
         231, ""},
        {"torn last index line",
         [](const Scratch& s) {
             const std::string index = s.read("_contents.rs");
             s.write("_contents.rs", index.substr(0, index.size() - 9) + "\n");
         },
         1, "_contents.rs line 2: expected a record number, a step number and a time, found '   2       6'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        two_saves(s);
        c.spoil(s);
        continue_to(s, "450.");
        const auto r = s.run();
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.message[0] != '\0') {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        if (c.status != 231) continue;
        for (const RecordFile& f : heat_records) {
            SCOPED_TRACE(f.name);
            EXPECT_EQ(s.read(f.name).size() % static_cast<std::size_t>(f.reclen), 0u);
            EXPECT_EQ(s.read(f.name).size() / static_cast<std::size_t>(f.reclen),
                      static_cast<std::size_t>(last_record(s, "_contents.rs")));
        }
    }
}

TEST(Saves, RecordsAreOnDiskBeforeTheIndexNamesThem) {
    Scratch s;
    s.write("tolvena.inp", param_file(heat_column("250.")));
    const std::string log = s.path("sync.log");
    const std::string cmd = "cd '" + s.dir + "' && TOLVENA_SYNC_LOG='" + log + "' LD_PRELOAD='" + TOLVENA_SYNC_LOG_LIB +
                            "' ASAN_OPTIONS=verify_asan_link_order=0 '" + TOLVENA_BIN +
                            "' >stdout.txt 2>stderr.txt </dev/null";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    ASSERT_EQ(WEXITSTATUS(raw), 231) << s.read("stderr.txt");
    std::vector<std::string> calls;
    std::istringstream in(s.read("sync.log"));
    for (std::string l; std::getline(in, l);) calls.push_back(l);
    const std::string dir = std::filesystem::canonical(s.dir).string();
    const auto synced = [&](std::size_t from, std::size_t to, const std::string& path) {
        for (std::size_t k = from; k < to && k < calls.size(); ++k)
            if (calls[k] == "fsync " + path) return true;
        return false;
    };
    int saves = 0;
    std::size_t since = 0;  // calls after the previous save's index
    for (std::size_t k = 0; k < calls.size(); ++k) {
        if (calls[k] != "rename _contents.rs.tmp _contents.rs") continue;
        ++saves;
        SCOPED_TRACE("save " + std::to_string(saves));
        for (const RecordFile& f : heat_records) EXPECT_TRUE(synced(since, k, dir + "/" + f.name)) << f.name;
        EXPECT_TRUE(synced(since, k, dir + "/_contents.rs.tmp"));
        std::size_t next = k + 1;
        while (next < calls.size() && calls[next].rfind("rename", 0) != 0) ++next;
        EXPECT_TRUE(synced(k + 1, next, dir)) << "the directory after the rename";
        since = k + 1;
    }
    EXPECT_EQ(saves, 2);
}

// Every file the run will write is tried at start-up: a file that cannot be written stops the
// run before its first step, not at the first snapshot, save or log line hours later.
TEST(StartUp, UnwritableOutputStopsTheRunBeforeItsFirstStep) {
    struct Case {
        const char* name;
        const char* file;  // replaced by a directory, which no one can write as a file
        bool continued;
        Overrides extra;
        const char* message;
    };
    const Case cases[] = {
        // the log takes the start's record first of all
        {"log", "sys.msg", false, {}, "cannot open sys.msg for appending (is a directory)"},
        {"boundary-force history",
         "forc.0",
         false,
         {{65, "1 1 1 1 1 1 1 1 1 1 0 1 1 0 0 0 0 1 0 1 0"}},
         "cannot write forc.0"},
        {"snapshot file of a continued run", "temp.0", true, {}, "cannot write temp.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        if (c.continued) two_saves(s);
        const std::string index = s.read("_contents.rs");
        std::filesystem::remove(s.path(c.file));
        std::filesystem::create_directory(s.path(c.file));
        Overrides o{{64, "30."}};
        for (const auto& [n, text] : c.extra) o[n] = text;
        s.write("tolvena.inp", param_file(heat_column(c.continued ? "450." : "250.", o)));
        const auto r = s.run();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("'s step."), std::string::npos) << r.out;
        EXPECT_EQ(s.read("_contents.rs"), index);
    }
}

// Every value of every snapshot and record file is finite.
void expect_every_record_finite(const Scratch& s);

// A model that blows up (a radiogenic heat production no rock has, so that the temperature
// overflows the single precision of the files) stops at the first snapshot or save after it,
// naming the file and the place, and leaves no value that is not finite in any record.
TEST(Saves, FieldThatIsNotFiniteStopsTheRunBeforeItIsWritten) {
    Scratch s;
    s.write("tolvena.inp", param_file(heat_column("250.", {{21, "1.e38 10."}, {64, "30."}})));
    const auto r = s.run();
    EXPECT_EQ(r.status, 1);
    const std::string message = "temp.0 in single precision is not a finite number (INF) at element (j=";
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", step "), std::string::npos) << r.err;
    EXPECT_NE(s.read("sys.msg").find(message), std::string::npos);
    EXPECT_EQ(s.read("_contents.0"), "   1        0   0.00\n");  // the first snapshot only
    expect_every_record_finite(s);
}

// Negative damping pumps energy into an elastic grid until its coordinates overflow, some 130
// steps in: a stand-in for any model that diverges. The run stops at that step, long before
// its next snapshot, naming the step and the node, and writes nothing that is not finite.
TEST(Divergence, RunStopsAtTheStepItDivergesNamingTheNode) {
    const std::string elastic =
        "1 1.e24 2800. 3.e-5 0. 3.05 1.25e-1 2.76e5 3.e10 3.e10 4.e7 0. 30. 0. 0. 2.5 1000. 650. 1200. 750. 0.1";
    Scratch s;
    s.write("tolvena.inp", param_file({{27, "1 1300."},
                                       {30, elastic + "\n" + elastic},
                                       {47, "0 3 100 10."},
                                       {49, "0. 0."},
                                       {61, "-3. 1 1"},
                                       {62, "5.e6"},
                                       {63, "0."},
                                       {64, "1.e8"},
                                       {67, "0."}}));
    const auto r = s.run();
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string step = "the model diverged at step ";
    const std::size_t at = r.err.find(step);
    ASSERT_NE(at, std::string::npos) << r.err;
    const int n = std::atoi(r.err.c_str() + at + step.size());
    EXPECT_GT(n, 100);
    EXPECT_LT(n, 200);
    EXPECT_NE(r.err.find("the first value that is not finite is cord "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of node (j="), std::string::npos) << r.err;
    EXPECT_NE(s.read("sys.msg").find(step + std::to_string(n)), std::string::npos);
    EXPECT_EQ(s.read("_contents.0"), "   1        0   0.00\n");  // the first snapshot only
    expect_every_record_finite(s);
}

void expect_every_record_finite(const Scratch& s) {
    for (const auto& e : std::filesystem::directory_iterator(s.dir)) {
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if ((ext != ".0" && ext != ".rs") || name == "nxnz.0" || name == "_contents.0" || name == "_contents.rs" ||
            name == "pisos.rs" || name == "time.rs")
            continue;
        // log10 of the zero viscosity of a model without viscous rock is minus infinity by definition
        const bool minus_inf_allowed = name == "visc.0";
        const auto v = floats(s, name);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), [&](float x) {
            return std::isfinite(x) || (minus_inf_allowed && std::isinf(x) && x < 0.0f);
        })) << name;
    }
}

}  // namespace
