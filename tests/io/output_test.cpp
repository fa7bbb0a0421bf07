// Snapshots: the byte layout of the record files, the files selected by the switches, the
// conversions of the fields, and the numbering kept in "_contents.0".
#include "io/output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver/state.hpp"
#include "io/binfile.hpp"
#include "support/scratch.hpp"

namespace tolvena {
namespace {

constexpr int nx = 4;
constexpr int nz = 3;
constexpr long long N = nx * nz;              // node values per component
constexpr long long E = (nx - 1) * (nz - 1);  // element values

// Runs a test inside a fresh scratch directory.
struct InScratch {
    testing::Scratch dir;
    std::string old;
    InScratch() {
        old = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.dir);
    }
    ~InScratch() { std::filesystem::current_path(old); }
};

// A 3 x 2 element grid, 1 km x 1 km elements, cold, one phase, every output switch off.
void make_model() {
    reset_state();
    process.sec_year = 3.1558e7;
    mesh.nx = nx;
    mesh.nz = nz;
    rheol.main_phase = 1;
    rheol.nlayer = 1;
    rheol.layer_phase(1) = 1;
    rheol.rho0(1) = 2800.0;
    rheol.conductivity(1) = 2.0;
    rheol.melt_ts(1) = 650.0;
    rheol.melt_tk(1) = 750.0;
    rheol.melt_tl(1) = 1200.0;
    rheol.melt_fk(1) = 0.1;
    therm.rad_heat0 = 1.0e-9;
    auto& cord = geom_arrays.cord;
    for (int i = 1; i <= nx; ++i)
        for (int j = 1; j <= nz; ++j) {
            cord(j, i, 1) = (i - 1) * 1000.0;
            cord(j, i, 2) = -(j - 1) * 1000.0;
            temp_arrays.temp(j, i) = 10.0 * (j - 1);
        }
    for (int i = 1; i <= nx - 1; ++i)
        for (int j = 1; j <= nz - 1; ++j) {
            geom_arrays.phasez(j, i) = 1.0;
            geom_arrays.rmarker(j, i) = (j - 1) * (nx - 1) + i;
            rheol_arrays.visc(j, i) = 1.0e21;
        }
}

float read_float(const std::string& file, long long index) {
    float v = 0.0f;
    EXPECT_TRUE(read_record(file, index + 1, &v, sizeof v)) << file << " value " << index;
    return v;
}

std::set<std::string> snapshot_files() {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().extension() == ".0") out.insert(e.path().filename().string());
    return out;
}

TEST(Outkolm, RecordsFollowEachOtherAndHoldRowFastestValues) {
    InScratch here;
    make_model();
    inout.io_topo = inout.io_aps = inout.io_tracer = 1;
    for (int s = 1; s <= 3; ++s) {
        process.nloop = 10 * s;
        process.time = 100.0 * s;
        for (int i = 1; i <= nx - 1; ++i)
            for (int j = 1; j <= nz - 1; ++j) rheol_arrays.aps(j, i) = 100 * s + 10 * j + i;
        geom_arrays.cord(1, 2, 2) = -s * 250.0;
        tracers.tr_z = -s * 1.0e3;
        outkolm();
    }
    EXPECT_EQ(here.dir.read("_contents.0"), "   3       30   0.00\n");
    struct Case {
        const char* file;
        long long reclen;
    };
    const Case sizes[] = {{"time.0", 4},    {"mesh.0", 8 * N},    {"Nv.0", 8 * N},    {"Nf.0", 8 * N}, {"eI.0", 4 * E},
                          {"aps.0", 4 * E}, {"density.0", 4 * E}, {"topo.0", 4 * nx}, {"tracer.0", 8}};
    for (const Case& c : sizes) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(file_size(c.file), 3 * c.reclen);
    }
    // record 2 of aps.0 at element (j = 2, i = 2); record 3 of mesh.0, z of node (j = 1, i = 2)
    EXPECT_EQ(read_float("aps.0", E + (2 - 1) * (nz - 1) + (2 - 1)), 222.0f);
    EXPECT_EQ(read_float("mesh.0", 2 * 2 * N + N + (2 - 1) * nz), -0.75f);
    EXPECT_EQ(read_float("mesh.0", 2 * 2 * N + (4 - 1) * nz + 2), 3.0f);  // x of node (3, 4), km
    EXPECT_EQ(read_float("time.0", 1), 200.0f);
    EXPECT_EQ(read_float("topo.0", nx + 1), 0.5f);
    EXPECT_EQ(read_float("tracer.0", 2 * 2 + 1), -3000.0f);
}

TEST(Outkolm, KeepLastOutRewritesRecordOne) {
    InScratch here;
    make_model();
    inout.keep_last_out = 1;
    inout.io_aps = 1;
    here.dir.write("_contents.0", "  12     500   0.01\n");
    for (int s = 1; s <= 3; ++s) {
        rheol_arrays.aps(1, 1) = s;
        outkolm();
        EXPECT_EQ(here.dir.read("_contents.0"), "   1        0   0.00\n");
    }
    EXPECT_EQ(file_size("aps.0"), 4 * E);
    EXPECT_EQ(file_size("mesh.0"), 8 * N);
    EXPECT_EQ(read_float("aps.0", 0), 3.0f);
}

// The number of the next snapshot continues from the last line of an earlier index, and a
// field too narrow for its value is widened so that the line can be read back.
TEST(Outkolm, ContentsLineContinuesTheNumbering) {
    struct Case {
        const char* name;
        const char* before;  // nullptr: no earlier file
        int nloop;
        double time_myr;
        const char* line;
        int n;
    };
    const Case cases[] = {
        {"new directory", nullptr, 0, 0.0, "   1        0   0.00\n", 1},
        {"empty file", "", 5, 0.0, "   1        5   0.00\n", 1},
        {"one earlier snapshot", "   7      100   0.50\n", 1234, 3.5, "   8     1234   3.50\n", 8},
        {"last of several lines", "   2       10   0.10\n   5       20   0.20\n\n", 30, 0.25, "   6       30   0.25\n",
         6},
        {"too wide for the fields", "9999 99999999 999.99\n", 123456789, 1234.5, "10000 123456789 1234.50\n", 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InScratch here;
        make_model();
        if (c.before != nullptr) here.dir.write("_contents.0", c.before);
        process.nloop = c.nloop;
        process.time = c.time_myr * 1.0e6 * process.sec_year;
        outkolm();
        EXPECT_EQ(here.dir.read("_contents.0"), c.line);
        EXPECT_EQ(file_size("time.0"), 4LL * c.n);
        EXPECT_FALSE(here.dir.exists("_contents.0.tmp"));
    }
}

// A continuation from 96 kyr with snapshots every 30 kyr keeps the earlier run's snapshots up
// to half an interval after its time (at 99 kyr, not at 132), and its first snapshot replaces
// any kept one at or after its own time: a stop signal's snapshot at its first step, too.
TEST(Outkolm, ContinuationKeepsTheSnapshotsItWillNotWriteAgain) {
    struct Case {
        const char* name;
        double first_kyr;          // time of the continuation's first snapshot
        std::vector<float> after;  // the series then, kyr
    };
    const Case cases[] = {
        {"first snapshot one interval on", 129.0, {0, 33, 66, 99, 129}},
        {"stop signal at the first step", 96.0, {0, 33, 66, 96}},
    };
    const double s_kyr = 3.1558e10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InScratch here;
        make_model();
        for (const double kyr : {0.0, 33.0, 66.0, 99.0, 132.0}) {
            process.time = kyr * s_kyr;
            outkolm();
        }
        inout.dt_out = 30.0 * s_kyr;
        process.time = 96.0 * s_kyr;
        trim_snapshots(process.time);
        EXPECT_EQ(file_size("time.0"), 4 * 4);
        EXPECT_EQ(file_size("mesh.0"), 4 * 8 * N);
        process.time = c.first_kyr * s_kyr;
        outkolm();
        const std::size_t n = c.after.size();
        ASSERT_EQ(file_size("time.0"), static_cast<long long>(4 * n));
        for (std::size_t k = 0; k < n; ++k)
            EXPECT_FLOAT_EQ(read_float("time.0", static_cast<long long>(k)) / s_kyr, c.after[k]) << k;
        EXPECT_EQ(file_size("density.0"), static_cast<long long>(4 * E * n));
        EXPECT_EQ(here.dir.read("_contents.0").substr(0, 4), "   " + std::to_string(n));
    }
}

// An index whose last line holds no snapshot number would restart the numbering and
// overwrite the earlier records: the run stops and nothing is written.
TEST(OutkolmDeath, UnreadableContentsStopsTheRun) {
    struct Case {
        const char* name;
        const char* contents;
        const char* message;
    };
    const Case cases[] = {
        {"text", "   3       30   0.00\nabc\n", "last line does not start with a snapshot number: 'abc'"},
        {"real number", "3.5 100 0.00\n", "last line does not start with a snapshot number: '3.5 100 0.00'"},
        {"negative", "  -4 100 0.00\n", "snapshot number -4 is out of range"},
        {"beyond the integers", "99999999999 1 0.00\n", "snapshot number 99999999999 is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InScratch here;
        make_model();
        here.dir.write("_contents.0", c.contents);
        EXPECT_EXIT(outkolm(), ::testing::ExitedWithCode(1), c.message);
        EXPECT_EQ(here.dir.read("_contents.0"), c.contents);
        EXPECT_FALSE(here.dir.exists("time.0"));
    }
}

// A value that is finite in the model but not in the file (a scaled velocity, a derived heat
// flow, an element mean beyond single precision) stops the run before any file is written;
// minus infinity stays the definition of log10 of a zero viscosity.
TEST(OutkolmDeath, ValueBeyondSinglePrecisionStopsTheSnapshotBeforeItIsWritten) {
    struct Case {
        const char* name;
        void (*spoil)();
        const char* message;  // "" : the snapshot is written
    };
    const Case cases[] = {
        {"velocity in cm/yr", [] { all_arrays.vel(2, 3, 1) = 1.0e33; },
         "Nv.0 in single precision is not a finite number \\(INF\\) at x of node \\(j=2, i=3\\), step 0: the "
         "snapshot is not written"},
        {"heat flow of a steep gradient",
         [] {
             inout.io_hfl = 1;
             temp_arrays.temp(2, 1) = 3.0e38;
         },
         "hfl.0 in single precision is not a finite number \\(INF\\) at node column i=1"},
        {"element temperature",
         [] {
             inout.io_temp = 1;
             for (int i = 1; i <= 2; ++i)
                 for (int j = 1; j <= 2; ++j) temp_arrays.temp(j, i) = 1.0e39;
         },
         "temp.0 in single precision is not a finite number \\(INF\\) at element \\(j=1, i=1\\)"},
        {"zero viscosity",
         [] {
             inout.io_visc = 1;
             rheol_arrays.visc(2, 3) = 0.0;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InScratch here;
        make_model();
        c.spoil();
        if (c.message[0] == '\0') {
            outkolm();
            EXPECT_EQ(read_float("visc.0", (3 - 1) * (nz - 1) + (2 - 1)), -INFINITY);
            continue;
        }
        EXPECT_EXIT(outkolm(), ::testing::ExitedWithCode(1), c.message);
        EXPECT_TRUE(snapshot_files().empty());
    }
}

// Which files a snapshot writes: the fixed set always, the others by their switch.
TEST(Outkolm, SwitchesSelectTheirFiles) {
    const std::set<std::string> always = {"_contents.0", "time.0", "mesh.0", "Nv.0", "Nf.0", "eI.0", "density.0"};
    struct Case {
        const char* name;
        void (*set)();
        std::set<std::string> extra;
    };
    const Case cases[] = {
        {"no switch", [] {}, {}},
        {"io_szz without io_sxz", [] { inout.io_szz = 1; }, {"szz.0", "syy.0"}},
        {"io_sxz", [] { inout.io_sxz = 1; }, {"sxz.0"}},
        {"io_vel", [] { inout.io_vel = 1; }, {"vx.0", "vz.0"}},
        {"switch 2 is not 1", [] { inout.io_aps = 2; }, {}},
        {"io_spare and io_forc write nothing here", [] { inout.io_spare = inout.io_forc = 1; }, {}},
        {"io_tracer 2", [] { inout.io_tracer = 2; }, {"tracer.0"}},
        {"hydrothermal input", [] { hooks.hydro_on = 1; }, {"cond.0"}},
        {"particles", [] { particles.np = 2; }, {"particles.0"}},
        {"surface tracking",
         [] {
             tracers.surf_on = 1.0;
             tracers.nsurf = 3;
         },
         {"surf.0"}},
        {"every flag",
         [] {
             Inout& o = inout;
             o.io_vel = o.io_srII = o.io_eII = o.io_aps = o.io_sII = o.io_sxx = o.io_szz = o.io_sxz = o.io_pres =
                 o.io_temp = o.io_melt = o.io_visc = o.io_phas = o.io_mark = o.io_src = o.io_diss = o.io_hfl =
                     o.io_topo = o.io_tracer = 1;
         },
         {"vx.0",   "vz.0",   "srII.0", "eII.0",  "aps.0",  "sII.0", "sxx.0",  "szz.0", "sxz.0",  "syy.0",   "pres.0",
          "temp.0", "melt.0", "visc.0", "phas.0", "mark.0", "src.0", "diss.0", "hfl.0", "topo.0", "tracer.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InScratch here;
        make_model();
        c.set();
        outkolm();
        std::set<std::string> expected = always;
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(snapshot_files(), expected);
    }
    InScratch here;
    make_model();
    particles.np = 2;
    tracers.surf_on = 1.0;
    tracers.nsurf = 3;
    particles.xp(2) = 5.0e3;
    particles.zp(1) = -2.0e3;
    surface_tracer.surf_z(3) = -12.5;
    outkolm();
    EXPECT_EQ(file_size("particles.0"), 8 * 2);
    EXPECT_EQ(file_size("surf.0"), 8 * 3);
    EXPECT_EQ(read_float("particles.0", 1), 5.0f);   // x of particle 2, km
    EXPECT_EQ(read_float("particles.0", 2), -2.0f);  // z of particle 1, km
    EXPECT_EQ(read_float("surf.0", 5), -12.5f);      // z of point 3, m
}

// The conversions of the element fields, at element (j = 2, i = 3).
TEST(Outkolm, ElementFieldsAreConverted) {
    InScratch here;
    make_model();
    Inout& o = inout;
    o.io_vel = o.io_srII = o.io_sII = o.io_sxx = o.io_szz = o.io_sxz = o.io_pres = o.io_temp = o.io_visc = 1;
    const int j = 2, i = 3;
    for (int t = 1; t <= 4; ++t) {
        all_arrays.tri_stress(1, t, j, i) = 3.0e8;
        all_arrays.tri_stress(2, t, j, i) = -1.0e8;
        all_arrays.tri_stress(3, t, j, i) = 2.0e8;
        all_arrays.tri_stress(4, t, j, i) = 1.0e8;
    }
    rheol_arrays.e2sr(j, i) = 1.0e-14;
    rheol_arrays.visc(j, i) = 1.0e22;
    // corner vx of 1, 2, 3, 6 cm/yr
    const double cm_yr = 1.0 / (100.0 * process.sec_year);
    all_arrays.vel(j, i, 1) = 1 * cm_yr;
    all_arrays.vel(j + 1, i, 1) = 2 * cm_yr;
    all_arrays.vel(j, i + 1, 1) = 3 * cm_yr;
    all_arrays.vel(j + 1, i + 1, 1) = 6 * cm_yr;
    outkolm();
    const long long at = (i - 1) * (nz - 1) + (j - 1);
    struct Case {
        const char* file;
        float value;
    };
    const Case cases[] = {
        {"vx.0", 3.0f},  {"srII.0", -14.0f}, {"sxx.0", 2.0f},   {"szz.0", -2.0f},  {"sxz.0", 2.0f},
        {"syy.0", 0.0f}, {"pres.0", 1.0f},   {"temp.0", 15.0f}, {"visc.0", 22.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_FLOAT_EQ(read_float(c.file, at), c.value);
    }
    EXPECT_EQ(read_float("srII.0", 0), 0.0f);                           // a strain rate of 0 is written as 0
    EXPECT_FLOAT_EQ(read_float("Nv.0", (4 - 1) * nz + (3 - 1)), 6.0f);  // vx of node (3, 4)
}

// "density.0" refreshes the melt fraction: "melt.0", written before it, holds the old values.
TEST(Outkolm, DensityFileRefreshesMeltFraction) {
    InScratch here;
    make_model();
    inout.io_melt = 1;
    all_arrays.melt_frac(1, 2) = 0.5;  // stale: the element is far below its solidus
    outkolm();
    EXPECT_EQ(read_float("melt.0", (2 - 1) * (nz - 1)), 0.5f);
    EXPECT_EQ(all_arrays.melt_frac(1, 2), 0.0);
}

// Surface heat flow per node column; the last column uses the last element's conductivity.
TEST(Outkolm, HeatFlowUsesLastElementColumnForLastNode) {
    InScratch here;
    make_model();
    inout.io_hfl = 1;
    rheol.nlayer = 2;
    rheol.layer_phase(2) = 2;
    rheol.conductivity(2) = 3.0;
    for (int j = 1; j <= nz - 1; ++j) geom_arrays.phasez(j, nx - 1) = 2.0;
    outkolm();
    // 10 degrees over the top kilometre: q = K * 10 mW/m2
    const float expected[nx] = {20.0f, 20.0f, 30.0f, 30.0f};
    for (int c = 0; c < nx; ++c) EXPECT_FLOAT_EQ(read_float("hfl.0", c), expected[c]) << "column " << c + 1;
}

}  // namespace
}  // namespace tolvena
