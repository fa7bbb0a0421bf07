// Save and restart records: byte layout, round trip, record choice, the index, refusals.
#include "io/restart.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "driver/state.hpp"
#include "io/binfile.hpp"
#include "support/scratch.hpp"

using namespace tolvena;

namespace {

// A small elastic model set directly in the state, with fields that a 4-byte real cannot hold
// exactly; each save carries its own seed so that records can be told apart.
struct RestartDir : ::testing::Test {
    // The tests reach the same files both through scratch and by bare name, as in
    // file_size("time.rs"), so the working directory must stay the scratch one for as long as the
    // fixture lives.
    tolvena::testing::ScratchCwd scratch;

    // The model state is global and would carry over from one test to the next, hence the reset
    // first. The 5 x 4 nodes give 20 node values and 12 element values per component, and the byte
    // counts written out in the tests below rest on these two numbers.
    void SetUp() override {
        reset_state();
        model(5, 4);
    }

    // Takes node counts, one more than the element counts in each direction. It sets the
    // parameters only; coordinates, temperatures and the other fields stay as they are until
    // fill() runs.
    static void model(int nx, int nz) {
        process.sec_year = 3.1558e7;
        mesh.nx = nx;
        mesh.nz = nz;
        mesh.box_width = 1000.0 * (nx - 1);
        // Depth is negative because z points up: 4 node rows, 1000 m apart, reach from 0 to -3000,
        // as the z values in fill() do.
        mesh.box_depth = -1000.0 * (nz - 1);
        mesh.vmin = 1.0e19;
        mesh.vmax = 1.0e24;
        // Melting temperatures of 1e9 and more lie far above the few hundred degrees that fill()
        // sets, so melting plays no part in what is compared.
        mesh.Tsol = 1.0e9;
        mesh.Tliq = 2.0e9;
        rheol.nphase = 2;
        rheol.main_phase = 1;
        for (int ph = 1; ph <= 2; ++ph) {
            // The two phases differ in rheology so that kolm_ctrl.ivis_present tells them apart
            // after a continuation: it is 0 with phase 1 everywhere and 1 once phase 2 is in the
            // grid.
            rheol.irheol(ph) = ph == 1 ? 6 : 3;
            rheol.visc_ref(ph) = 1.0e22;
            rheol.rho0(ph) = 2800.0;
            rheol.lame_l(ph) = 3.0e10;
            rheol.lame_m(ph) = 3.0e10;
            rheol.conductivity(ph) = 2.5;
            rheol.heat_cap(ph) = 1000.0;
            rheol.creep_n(ph) = 3.0;
            rheol.creep_a(ph) = 0.125;
            rheol.creep_e(ph) = 2.76e5;
            rheol.melt_ts(ph) = 1.0e9;
            rheol.melt_tl(ph) = 2.0e9;
            rheol.melt_tk(ph) = 1.5e9;
        }
        stress.g = 10.0;
        kolm_ctrl.frac_el = 0.5;
        kolm_ctrl.frac_maxw = 0.1;
        kolm_ctrl.frac_final = 0.5;
        kolm_ctrl.frac_start = 0.5;
        kolm_ctrl.mass_freq = 10;
        kolm_ctrl.dtmass_freq = 10;
    }

    // The state of save number s.
    static void fill(int s) {
        // Loops follow the present grid size, so a test that changes mesh.nx or mesh.nz must do so
        // before it calls this.
        const int nx = mesh.nx, nz = mesh.nz;
        // Step and time both grow with s, as the index demands: s = 2 gives step 27 and 0.50 Myr.
        process.nloop = 10 * s + 7;
        // The added third makes a time kept in 4 bytes show up: near 7.9e12 s, the time at s = 1,
        // single-precision values lie 524288 s apart.
        process.time = s * 0.25e6 * process.sec_year + 1.0 / 3.0;
        process.dt = 1.0e9 + s / 7.0;
        for (int i = 1; i <= nx; ++i)
            for (int j = 1; j <= nz; ++j) {
                // The offsets stay small against the 1000 m spacing, about 10 m even for s = 99,
                // so the elements keep a valid shape while each seed has its own coordinates.
                geom_arrays.cord(j, i, 1) = 1000.0 * (i - 1) + 0.1 * s + 1.0 / (3.0 + j);
                geom_arrays.cord(j, i, 2) = -1000.0 * (j - 1) + 0.01 * s / (1.0 + i);
                all_arrays.vel(j, i, 1) = (s + i / 7.0 + j / 11.0) * 1.0e-10;
                all_arrays.vel(j, i, 2) = -(s + i / 13.0 - j / 3.0) * 1.0e-11;
                temp_arrays.temp(j, i) = 100.0 * j + i / 3.0 + s;
            }
        for (int i = 1; i < nx; ++i)
            for (int j = 1; j < nz; ++j) {
                for (int c = 1; c <= 3; ++c) all_arrays.strain(c, j, i) = (s + c + i * 0.1 + j * 0.01) / 3.0e3;
                for (int t = 1; t <= 4; ++t)
                    for (int c = 1; c <= 4; ++c)
                        all_arrays.tri_stress(c, t, j, i) = -1.0e6 * (s + j) / 3.0 + c * 1.0e3 / 7.0 + t + i / 9.0;
                // The phase is the one field that is the same for every s. A 2 found after a
                // continuation can then only come from a phase file.
                geom_arrays.phasez(j, i) = 1.0;
                rheol_arrays.aps(j, i) = (s + i + j) / 3.0e2;
                temp_arrays.source(j, i) = 1.0e-9 * (1.0 + s / 3.0 + j / 7.0);
                geom_arrays.rmarker(j, i) = (j - 1) * (nx - 1) + i + s / 3.0;
            }
    }

    // The saved fields of the current state, in one list, for comparisons.
    static std::vector<double> fields() {
        // Time, dt and the step number are not in the list, and the tests compare them on their
        // own. For 5 x 4 nodes it has 20 * 5 + 12 * 23 = 376 values; the order matters only in
        // that two lists from the same grid line up.
        std::vector<double> v;
        const int nx = mesh.nx, nz = mesh.nz;
        for (int i = 1; i <= nx; ++i)
            for (int j = 1; j <= nz; ++j)
                for (double x : {geom_arrays.cord(j, i, 1), geom_arrays.cord(j, i, 2), all_arrays.vel(j, i, 1),
                                 all_arrays.vel(j, i, 2), temp_arrays.temp(j, i)})
                    v.push_back(x);
        for (int i = 1; i < nx; ++i)
            for (int j = 1; j < nz; ++j) {
                for (int c = 1; c <= 3; ++c) v.push_back(all_arrays.strain(c, j, i));
                for (int t = 1; t <= 4; ++t)
                    for (int c = 1; c <= 4; ++c) v.push_back(all_arrays.tri_stress(c, t, j, i));
                for (double x : {geom_arrays.phasez(j, i), rheol_arrays.aps(j, i), temp_arrays.source(j, i),
                                 geom_arrays.rmarker(j, i)})
                    v.push_back(x);
            }
        return v;
    }

    // Gives the values that a 4-byte record can return. Lists taken before a restart need this,
    // since a value such as 100 + 1/3 does not survive the file unchanged; the argument is a copy,
    // so the caller's list keeps its full precision.
    static std::vector<double> rounded(std::vector<double> v) {
        for (double& x : v) x = to_sp(x);
        return v;
    }

    // Leaves the unrounded state of seed s in memory, so a test can take its expected values
    // straight after the call.
    void save(int s) {
        fill(s);
        savekolm();
    }

    // Clears the saved fields, then continues from the files.
    static void restart() {
        // Seed 99 is used by no save, so a field that the continuation failed to read would differ
        // from the expected list. The step and the times are zeroed after this call because fill()
        // sets them too.
        fill(99);
        process.nloop = 0;
        process.time = process.dt = 0.0;
        rskolm();
    }

    // A newline at the end of the text adds no empty entry, while a blank line between others
    // does.
    std::vector<std::string> index_lines() const {
        std::vector<std::string> out;
        std::string text = scratch.read("_contents.rs");
        for (std::size_t p = 0; p < text.size();) {
            const std::size_t e = text.find('\n', p);
            // For a last line without a newline e is npos, and the huge count that results makes
            // substr stop at the end of the text.
            out.push_back(text.substr(p, e - p));
            p = e == std::string::npos ? text.size() : e + 1;
        }
        return out;
    }

    // Records count from 1 and k from 0, in units of 4 bytes. With 160-byte records, record 1 and
    // k = 20 start at byte 80, the first z value of "cord.rs". The file must hold the whole value,
    // and the bytes are copied because their place in the string need not be aligned for a float.
    float rec_float(const std::string& file, long long rec, std::size_t reclen, std::size_t k) const {
        float f = 0.0f;
        const std::string b = scratch.read(file);
        std::memcpy(&f, b.data() + (rec - 1) * reclen + 4 * k, 4);
        return f;
    }
};

TEST_F(RestartDir, SaveWritesEveryFieldInItsRecordLayout) {
    save(2);
    const int nx = mesh.nx, nz = mesh.nz;
    const std::size_t N = static_cast<std::size_t>(nx * nz), E = static_cast<std::size_t>((nx - 1) * (nz - 1));
    struct Size {
        const char* file;
        std::size_t bytes;
    };
    // Time and dt take 8 bytes each, every other value 4. On this grid a record of "cord.rs" is 8
    // * 20 = 160 bytes and one of "stress.rs" 64 * 12 = 768.
    const Size sizes[] = {{"time.rs", 16},       {"cord.rs", 8 * N},   {"vel.rs", 8 * N},    {"strain.rs", 12 * E},
                          {"stress.rs", 64 * E}, {"temp.rs", 4 * N},   {"phasez.rs", 4 * E}, {"aps.rs", 4 * E},
                          {"source.rs", 4 * E},  {"rmarker.rs", 4 * E}};
    for (const Size& s : sizes) EXPECT_EQ(file_size(s.file), static_cast<long long>(s.bytes)) << s.file;

    double td[2];
    std::memcpy(td, scratch.read("time.rs").data(), 16);
    EXPECT_EQ(td[0], process.time);
    EXPECT_EQ(td[1], process.dt);
    for (int i = 1; i <= nx; ++i)
        for (int j = 1; j <= nz; ++j) {
            // Rows run fastest: node (j = 3, i = 2) is at 1 * 4 + 2 = 6. The second component
            // follows the whole first one, hence N + n for z and vz.
            const std::size_t n = static_cast<std::size_t>((i - 1) * nz + (j - 1));
            EXPECT_EQ(rec_float("cord.rs", 1, 8 * N, n), static_cast<float>(geom_arrays.cord(j, i, 1)));
            EXPECT_EQ(rec_float("cord.rs", 1, 8 * N, N + n), static_cast<float>(geom_arrays.cord(j, i, 2)));
            EXPECT_EQ(rec_float("vel.rs", 1, 8 * N, N + n), static_cast<float>(all_arrays.vel(j, i, 2)));
            EXPECT_EQ(rec_float("temp.rs", 1, 4 * N, n), static_cast<float>(temp_arrays.temp(j, i)));
        }
    for (int i = 1; i < nx; ++i)
        for (int j = 1; j < nz; ++j) {
            const std::size_t e = static_cast<std::size_t>((i - 1) * (nz - 1) + (j - 1));
            // Here the component runs fastest, unlike in the node files: the three strains of an
            // element lie side by side, and the offset 2 picks the third.
            EXPECT_EQ(rec_float("strain.rs", 1, 12 * E, 3 * e + 2), static_cast<float>(all_arrays.strain(3, j, i)));
            // Each element has 16 stresses, four per triangle. The offset 4 * 2 + 3 = 11 is
            // component 4 of triangle 3.
            EXPECT_EQ(rec_float("stress.rs", 1, 64 * E, 16 * e + 4 * 2 + 3),
                      static_cast<float>(all_arrays.tri_stress(4, 3, j, i)));
            EXPECT_EQ(rec_float("aps.rs", 1, 4 * E, e), static_cast<float>(rheol_arrays.aps(j, i)));
            EXPECT_EQ(rec_float("source.rs", 1, 4 * E, e), static_cast<float>(temp_arrays.source(j, i)));
            EXPECT_EQ(rec_float("rmarker.rs", 1, 4 * E, e), static_cast<float>(geom_arrays.rmarker(j, i)));
        }
    EXPECT_EQ(scratch.read("_contents.rs"), "   1       27   0.50\n");
}

TEST_F(RestartDir, ContinuationRestoresTimeExactlyAndEveryFieldAtFourBytes) {
    stress.ibot_support = 2;
    // The pressure is not set in memory by this test, so the value checked below has to come from
    // this file. Single precision steps by 8 at this size and would lose the .25.
    scratch.write("pisos.rs", "123456789.25\n");
    save(1);
    // Taken before restart(), which clears both.
    const double time = process.time, dt = process.dt;
    const auto expect = rounded(fields());
    restart();
    EXPECT_EQ(process.time, time);  // bit for bit
    EXPECT_EQ(process.dt, dt);
    EXPECT_EQ(process.nloop, 17);
    // The thermal clock has to follow the restored time.
    EXPECT_EQ(therm.time_therm, time);
    EXPECT_EQ(stress.pisos, 123456789.25);
    EXPECT_EQ(fields(), expect);
    EXPECT_EQ(temp_arrays.temp0(3, 2), temp_arrays.temp(3, 2));
    EXPECT_EQ(kolm_ctrl.ivis_present, 0);
    EXPECT_GT(all_arrays.mass_real(2, 2), 0.0);  // masses rebuilt from the restored grid
    // Continuing from the newest record leaves nothing to cut from the index.
    EXPECT_EQ(index_lines().size(), 1u);
}

TEST_F(RestartDir, PhaseFileReplacesTheSavedPhasesAndViscositiesAreInitialised) {
    save(1);
    // Set after the save, whose records hold phase 1 throughout, so the continuation has two
    // sources of phases and must prefer the file.
    inout.irphase = 1;
    std::string text = "1\n2\n";
    // One line per element with its column, row and phase; the 2 in the header above them is what
    // ends up in rheol.layer_phase(1).
    for (int i = 1; i < mesh.nx; ++i)
        for (int j = 1; j < mesh.nz; ++j) text += std::to_string(i) + " " + std::to_string(j) + " 2.\n";
    scratch.write("phasedat.inp", text);
    restart();
    EXPECT_EQ(geom_arrays.phasez(2, 3), 2.0);
    EXPECT_EQ(rheol.layer_phase(1), 2);
    EXPECT_EQ(kolm_ctrl.ivis_present, 1);  // phase 2 is a Maxwell body
    EXPECT_GT(rheol_arrays.visc(2, 3), 0.0);
}

TEST_F(RestartDir, ContinuationFromTheLastOrTheChosenRecordAndTheNextSaveNumber) {
    struct Case {
        const char* name;
        const char* restart_rec;  // nullptr: no file
        int record;               // restored
        std::size_t lines_left;   // index lines after the restart
        const char* next_line;    // index line written by the next save
    };
    // Choosing record 1 cuts the index to one line, so the next save becomes record 2 although its
    // step, 47, is that of the fourth fill.
    const Case cases[] = {
        {"latest", nullptr, 3, 3, "   4       47   1.00"},
        {"first, by restart.rec", "1\n", 1, 1, "   2       47   1.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one directory. Without an index the numbering starts at 1 again, and
        // the records left by the first case are written over.
        for (const char* f : {"_contents.rs", "restart.rec"}) std::remove(f);
        std::vector<std::vector<double>> saved;
        std::vector<double> times;
        for (int s = 1; s <= 3; ++s) {
            save(s);
            saved.push_back(rounded(fields()));
            times.push_back(process.time);
        }
        // Written only after the three saves, so that it chooses among all of them.
        if (c.restart_rec != nullptr) scratch.write("restart.rec", c.restart_rec);
        restart();
        EXPECT_EQ(process.time, times[static_cast<std::size_t>(c.record - 1)]);
        EXPECT_EQ(process.nloop, 10 * c.record + 7);
        EXPECT_EQ(fields(), saved[static_cast<std::size_t>(c.record - 1)]);
        auto lines = index_lines();
        EXPECT_EQ(lines.size(), c.lines_left);
        // The record number fills the first four characters of an index line.
        EXPECT_EQ(lines[c.lines_left - 1].substr(0, 4), std::string("   ") + std::to_string(c.record));

        fill(4);  // the continued run saves again, at a later step
        savekolm();
        const auto fourth = rounded(fields());
        lines = index_lines();
        EXPECT_EQ(lines.back(), c.next_line);
        // Left in place, the file would choose record 1 again; without it the second continuation
        // takes the newest record, which must be the fourth state.
        std::remove("restart.rec");
        restart();
        EXPECT_EQ(fields(), fourth);
    }
}

TEST_F(RestartDir, KeepLastSaveAlternatesTwoRecordsAndTheIndexNamesTheNewest) {
    inout.keep_last_save = 1;
    // The third save goes back to record 1, and the index holds a single line each time.
    const char* named[] = {"   1       17   0.25\n", "   2       27   0.50\n", "   1       37   0.75\n"};
    for (int s = 1; s <= 3; ++s) {
        save(s);
        EXPECT_EQ(scratch.read("_contents.rs"), named[s - 1]) << "save " << s;
    }
    const auto expect = rounded(fields());
    // Three saves leave two records, 32 bytes of time and dt.
    EXPECT_EQ(file_size("time.rs"), 2 * 16);
    EXPECT_EQ(file_size("stress.rs"), 2 * 64 * (mesh.nx - 1) * (mesh.nz - 1));
    // The newest save is now in record 1, ahead of the older record 2, so the continuation has to
    // go by the index and not by the end of the files.
    restart();
    EXPECT_EQ(fields(), expect);
    EXPECT_EQ(process.nloop, 37);
}

// A run killed in the middle of a save (here by the file-size limit's signal, as the record
// being written grows past it) leaves the record the index names as it was: the continuation
// restores the previous save whole, from one step, and the next save takes the torn record.
TEST_F(RestartDir, KeepLastSaveKilledInTheMiddleContinuesFromThePreviousSaveWhole) {
    struct Case {
        const char* name;
        rlim_t limit;  // bytes: the second record of this file is the first to cross it
    };
    // Two records of "cord.rs" take 320 bytes, past the limit of 300, while "time.rs" needs only
    // 32. With 1000 bytes the coordinates, the velocities (320 each) and the strains (288) fit,
    // and "stress.rs" crosses the limit on its way from 768 to 1536.
    const Case cases[] = {{"killed in cord.rs, after time.rs", 300}, {"killed in stress.rs, after strain.rs", 1000}};
    inout.keep_last_save = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without save files, so the second save has to extend them and runs into
        // the limit.
        for (const auto& f : save_outputs()) std::remove(f.c_str());
        save(1);
        const auto expect = rounded(fields());
        const std::string index = scratch.read("_contents.rs");
        // Runs in the child process of EXPECT_EXIT, so the limit and the signal setting end with
        // it and the parent can save again below. The default action is needed for the kill: with
        // the signal ignored, the write would merely fail.
        const auto killed_in_save = [&] {
            const rlimit lim{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &lim);
            std::signal(SIGXFSZ, SIG_DFL);
            save(2);
        };
        EXPECT_EXIT(killed_in_save(), ::testing::KilledBySignal(SIGXFSZ), "");
        EXPECT_EQ(scratch.read("_contents.rs"), index);
        // "time.rs" already holds a whole second record here. Only the index, still naming record
        // 1, keeps the continuation from mixing two steps.
        restart();
        EXPECT_EQ(fields(), expect);
        EXPECT_EQ(process.nloop, 17);
        save(2);
        // The number of the torn record is used again, because the index never came to name it.
        EXPECT_EQ(scratch.read("_contents.rs"), "   2       27   0.50\n");
    }
}

TEST_F(RestartDir, SaveInterruptedBeforeItsIndexLineContinuesFromThePreviousRecord) {
    save(1);
    save(2);
    const auto expect = rounded(fields());
    const std::string index = scratch.read("_contents.rs");
    // Restoring the old index text afterwards gives the same files as a stop between the last
    // record and the index line.
    save(3);                               // all records of save 3 are written ...
    scratch.write("_contents.rs", index);  // ... but the run died before the index line
    restart();
    EXPECT_EQ(fields(), expect);
    EXPECT_EQ(process.nloop, 27);
    // Saves the restored state as record 3, over the records that no index line named.
    savekolm();
    EXPECT_EQ(index_lines()[2].substr(0, 4), "   3");
}

TEST_F(RestartDir, UnusableIndexOrRecordFilesStopBeforeAnyFieldIsRead) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, as a plain function pointer requires, so the fixture is
        // handed to them as an argument.
        void (*spoil)(RestartDir&);
        // A regular expression searched for in the output; a dot in it also stands for a
        // parenthesis, as in "384 .records".
        const char* message;  // on standard error; empty when it goes to the log
        const char* logged;   // in "sys.msg"
    };
    // The sizes in the messages follow from two saves on 5 x 4 nodes. "stress.rs" has 2 * 768 =
    // 1536 bytes, 1532 after the cut; "cord.rs" has 320. A 6 x 4 grid needs 2 * 192 = 384 bytes of
    // it, and for a 4 x 4 grid 320 is two and a half records of 128.
    const Case cases[] = {
        {"record named by restart.rec not in the index", [](RestartDir& t) { t.scratch.write("restart.rec", "5\n"); },
         "restart.rec names record 5, but _contents.rs lists the records 1 2: write one of them into restart.rec",
         "RESTART: could not find record number given in RESTART.REC in _CONTENTS.RS"},
        {"record 0 in restart.rec", [](RestartDir& t) { t.scratch.write("restart.rec", "0\n"); },
         "restart.rec names record 0, but _contents.rs lists the records 1 2",
         "RESTART: could not find record number given in RESTART.REC in _CONTENTS.RS"},
        {"restart.rec without a number", [](RestartDir& t) { t.scratch.write("restart.rec", "last\n"); },
         "restart.rec line 1: expected an integer", ""},
        {"index without a line", [](RestartDir& t) { t.scratch.write("_contents.rs", "\n"); },
         "_contents.rs holds no record line", ""},
        {"index line without numbers",
         [](RestartDir& t) { t.scratch.write("_contents.rs", "   1       17   0.25\n  x\n"); },
         "_contents.rs line 2: expected a record number", ""},
        {"records out of order",
         [](RestartDir& t) { t.scratch.write("_contents.rs", "   2       27   0.50\n   1       17   0.25\n"); },
         "_contents.rs line 2: record 1 at step 17 follows record 2 at step 27 on line 1; the records and the steps "
         "of _contents.rs must increase",
         ""},
        {"steps out of order",
         [](RestartDir& t) { t.scratch.write("_contents.rs", "   1       27   0.25\n   2       17   0.50\n"); },
         "_contents.rs line 2: record 2 at step 17 follows record 1 at step 27", ""},
        {"torn line before the last",
         [](RestartDir& t) { t.scratch.write("_contents.rs", "   1       17\n   2       27   0.50\n"); },
         "_contents.rs line 1: expected a record number, a step number and a time", ""},
        {"missing record file", [](RestartDir&) { std::remove("aps.rs"); }, "aps.rs is missing", ""},
        {"missing record file, earlier record chosen",
         [](RestartDir& t) {
             // Both the choice and the loss are set up, to show that an earlier record does not
             // excuse a missing file.
             t.scratch.write("restart.rec", "1\n");
             std::remove("aps.rs");
         },
         "aps.rs is missing", ""},
        {"short record file", [](RestartDir&) { ASSERT_EQ(truncate("stress.rs", file_size("stress.rs") - 4), 0); },
         "stress.rs holds 1532 bytes, but the record ends at byte 1536", ""},
        {"saved on a smaller grid", [](RestartDir&) { mesh.nx = 6; },
         "cord.rs holds 320 bytes, but the record ends at byte 384 .records of 192 bytes for the grid of 6 x 4 nodes",
         ""},
        {"saved on a larger grid", [](RestartDir&) { mesh.nx = 4; },
         "cord.rs holds 320 bytes, not a whole number of records of 128 bytes .the grid of 4 x 4 nodes.; the "
         "restart files were written for another grid",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"restart.rec", "sys.msg", "_contents.rs"}) std::remove(f);
        // The grid cases change mesh.nx in this process, so it is put back before the next saves
        // are made.
        mesh.nx = 5;
        for (int s = 1; s <= 2; ++s) save(s);
        const std::string index = scratch.read("_contents.rs");
        c.spoil(*this);
        // Read after the damage: a refused continuation must leave the index as it found it,
        // damaged or not.
        const std::string spoilt = scratch.read("_contents.rs");
        EXPECT_EXIT(restart(), ::testing::ExitedWithCode(1), c.message);
        EXPECT_EQ(scratch.read("_contents.rs"), spoilt);
        // The child writes the log to disk, so its text can be read here after the child has
        // ended.
        if (c.logged[0] != '\0') {
            EXPECT_NE(scratch.read("sys.msg").find(c.logged), std::string::npos);
        }
        scratch.write("_contents.rs", index);
    }
}

// The grid of the saves, from "nxnz.0" as it was before the parameters were read, must be the
// grid of the parameters; the refusal puts "nxnz.0" back for the next start.
TEST_F(RestartDir, ContinuationOnAnotherGridIsRefusedNamingBothGrids) {
    struct Case {
        const char* name;
        int nx, nz;  // nodes asked for by the parameters
        const char* message;
    };
    // Swapping 5 x 4 nodes to 4 x 5 keeps 20 nodes and 12 elements, so every file size still fits.
    // Only the noted grid can tell the two apart.
    const Case cases[] = {
        {"one column more", 6, 4,
         "the saves were written for a grid of 4 x 3 elements; tolvena.inp asks for 5 x 3. Give statement 1 of "
         "tolvena.inp the grid of the saves .4 3. to continue them"},
        {"nx and nz swapped, the same record lengths", 4, 5,
         "the saves were written for a grid of 4 x 3 elements; tolvena.inp asks for 3 x 4"},
    };
    for (int s = 1; s <= 2; ++s) save(s);
    scratch.write("nxnz.0", "4 3\n");
    // Must come before the loop, which overwrites "nxnz.0" with the grid of each case, as a start
    // with new parameters would.
    note_saved_grid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch.write("nxnz.0", std::to_string(c.nx - 1) + " " + std::to_string(c.nz - 1) + "\n");
        mesh.nx = c.nx;
        mesh.nz = c.nz;
        EXPECT_EXIT(restart(), ::testing::ExitedWithCode(1), c.message);
        // The restart ran in a child process, but the file it put back is on disk and visible
        // here. Without that, the next start would take the refused grid for the grid of the
        // saves.
        EXPECT_EQ(scratch.read("nxnz.0"), "4 3\n");
    }
    // With the original grid the same saves continue from record 2, at step 27.
    mesh.nx = 5;
    mesh.nz = 4;
    restart();
    EXPECT_EQ(process.nloop, 27);
    std::remove("nxnz.0");
    note_saved_grid();  // nothing known: the other tests run without it
}

// A value that is not finite, or too large for a 4-byte record, stops the save before any
// record is written, naming the field, its place and the step.
TEST_F(RestartDir, SaveOfAFieldThatIsNotFiniteStopsBeforeAnyRecord) {
    struct Case {
        const char* name;
        void (*spoil)();
        const char* message;
    };
    // The indices of tri_stress are component, triangle, j, i, which is the order the first
    // message spells out. The coordinate 1e39 is finite in double precision but above the largest
    // 4-byte real, about 3.4e38, and so is reported as INF.
    const Case cases[] = {
        {"stress", [] { all_arrays.tri_stress(2, 3, 2, 1) = std::nan(""); },
         "tri_stress is not a finite number .NAN. at component 2 of triangle 3 of element .j=2, i=1., step 17"},
        {"beyond 4 bytes", [] { geom_arrays.cord(4, 5, 2) = 1.0e39; },
         "cord is not a finite number .INF. at z of node .j=4, i=5., step 17"},
        {"time step", [] { process.dt = std::numeric_limits<double>::infinity(); },
         "dt is not a finite number .INF. at the time step, step 17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also repairs the value that the case before spoilt, since the spoiling happens in this
        // process and not in the child.
        fill(1);
        c.spoil();
        EXPECT_EXIT(savekolm(), ::testing::ExitedWithCode(1), c.message);
        // file_size gives -1 for a file that does not exist; no save succeeds in this test, so
        // none may be there.
        EXPECT_EQ(file_size("time.rs"), -1);
        EXPECT_EQ(file_size("_contents.rs"), -1);
    }
}

// The last index line's record number sets the next one; a number with no valid successor
// stops the save before any record is written.
TEST_F(RestartDir, SaveAfterAnIndexLineWithoutASuccessorNumberWritesNothing) {
    // Record numbers start at 1, so 0 is no record to count on from, and 2147483647 is the largest
    // int, with no next value.
    for (const char* line : {"   0       10   0.10\n", "2147483647 10 0.10\n"}) {
        SCOPED_TRACE(line);
        scratch.write("_contents.rs", line);
        fill(1);
        EXPECT_EXIT(savekolm(), ::testing::ExitedWithCode(1), "leaves no number for the next save");
        EXPECT_EQ(file_size("time.rs"), -1);
        EXPECT_EQ(scratch.read("_contents.rs"), line);
    }
}

}  // namespace
