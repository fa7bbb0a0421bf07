// Golden runs: each example model, shortened to a couple of thousand steps, runs in a scratch
// copy and its snapshots, saves, "area.dat" and "forc.0" are compared with the references in
// tests/golden/<example>/. A change meant to keep the results must leave every file identical.
//
// TOLVENA_GOLDEN_EXACT=1 fails on any byte that differs, even within the tolerance (for changes
// that must keep the results bit for bit). TOLVENA_UPDATE_GOLDEN=1 (tools/update-golden) writes
// the run's files over the references instead of comparing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "golden/compare.hpp"
#include "support/inp.hpp"
#include "support/scratch.hpp"

namespace tolvena::testing {
namespace {

namespace fs = std::filesystem;

constexpr int normal_end = 999 % 256;  // the 999 of a normal end as the shell sees it
constexpr int stmt_time_max = 62;
constexpr int stmt_dt_print = 63;
constexpr int stmt_dt_out = 64;
constexpr int stmt_io = 65;
constexpr int stmt_dt_save = 67;
constexpr std::size_t io_forc = 17;  // position of the boundary-force switch in the output switches

// The shortened run of one example: durations in kyr, chosen for a couple of thousand steps
// (two "area.dat" lines), a few snapshots and progress records, and one save (none for the
// large heat-only grid, whose saves take the same path as those of the others).
struct GoldenRun {
    const char* example;
    const char* time_max;
    const char* dt_print;
    const char* dt_out;
    const char* dt_save;
};

const GoldenRun runs[] = {
    {"heat", "4001.", "500.", "2500.", "0."},
    {"ridge", "215.", "25.", "120.", "150."},
    {"rift-small", "160.", "20.", "90.", "120."},
    {"rift", "150.", "20.", "60.", "100."},
};

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::string(v) == "1";
}

std::string contents(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The output switches of the example with the boundary-force records switched on.
std::string with_forc(const std::string& switches) {
    std::istringstream in(switches);
    std::string out;
    std::string t;
    for (std::size_t k = 0; in >> t; ++k) {
        if (k > 0) out += ' ';
        out += k == io_forc ? std::string("1") : t;
    }
    return out;
}

// Copies the example into the scratch directory with its parameter file shortened.
void prepare(const Scratch& s, const GoldenRun& g) {
    const fs::path src = fs::path(TOLVENA_SOURCE_DIR) / "examples" / g.example;
    fs::copy(src, s.dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string inp = (src / "tolvena.inp").string();
    s.write("tolvena.inp", param_file_from(inp, {{stmt_time_max, g.time_max},
                                                 {stmt_dt_print, g.dt_print},
                                                 {stmt_dt_out, g.dt_out},
                                                 {stmt_io, with_forc(statement_of(inp, stmt_io))},
                                                 {stmt_dt_save, g.dt_save}}));
}

// Replaces the references with the run's files and says what it did to each.
void update_references(const std::string& ref, const Scratch& s, const std::string& example) {
    fs::create_directories(ref);
    const auto fresh = golden_files(s.dir);
    std::cout << "\n*** UPDATING THE GOLDEN REFERENCES OF " << example << " in " << ref << " ***\n";
    int removed = 0, added = 0, overwritten = 0;
    for (const auto& n : golden_files(ref))
        if (std::find(fresh.begin(), fresh.end(), n) == fresh.end()) {
            fs::remove(fs::path(ref) / n);
            std::cout << "  REMOVED   " << n << "\n";
            ++removed;
        }
    for (const auto& n : fresh) {
        const fs::path to = fs::path(ref) / n;
        const bool existed = fs::exists(to);
        const bool same = existed && s.read(n) == contents(to);
        fs::copy_file(fs::path(s.dir) / n, to, fs::copy_options::overwrite_existing);
        std::cout << "  " << (!existed ? "ADDED     " : same ? "unchanged " : "OVERWROTE ") << n << "\n";
        added += existed ? 0 : 1;
        overwritten += existed && !same ? 1 : 0;
    }
    std::cout << "*** " << example << ": " << overwritten << " files OVERWRITTEN with different contents, " << added
              << " added, " << removed << " removed ***\n";
}

class Golden : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(Golden, ExampleOutputsMatchTheReferences) {
    const GoldenRun& g = GetParam();
    Scratch s;
    prepare(s, g);
    const RunResult r = s.run();
    ASSERT_EQ(r.status, normal_end) << r.err << s.read("sys.msg");

    const std::string ref = std::string(TOLVENA_SOURCE_DIR) + "/tests/golden/" + g.example;
    if (env_on("TOLVENA_UPDATE_GOLDEN")) {
        update_references(ref, s, g.example);
        return;
    }
    const GoldenOutcome out = compare_golden(ref, s.dir);
    std::cout << "golden " << g.example << ": " << out.identical << " files byte-identical, " << out.inexact.size()
              << " within the tolerance, " << out.failures.size() << " differ\n";
    for (const auto& f : out.failures) ADD_FAILURE() << f;
    for (const auto& n : out.inexact) {
        if (env_on("TOLVENA_GOLDEN_EXACT"))
            ADD_FAILURE() << n << ": differs within the tolerance, and TOLVENA_GOLDEN_EXACT=1 asks for identical bytes";
        else
            std::cout << "  " << n << " differs within the tolerance\n";
    }
    if (!out.failures.empty())
        std::cout << "If the change of results is intended, run tools/update-golden and commit the references "
                     "on their own, saying why they changed.\n";
}

// Test names take letters, digits and underscores: rift-small runs as Examples/Golden.*/rift_small.
INSTANTIATE_TEST_SUITE_P(Examples, Golden, ::testing::ValuesIn(runs), [](const ::testing::TestParamInfo<GoldenRun>& p) {
    std::string name = p.param.example;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace tolvena::testing
