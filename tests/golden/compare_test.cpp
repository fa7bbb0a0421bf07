// The golden comparer on a tiny run of a 2 x 1 element grid with two snapshots: which
// differences it lets pass, and what it says about the ones it does not.
#include "golden/compare.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/scratch.hpp"

namespace tolvena::testing {
namespace {

// Writes small reference and run directories, compares them with compare_golden and checks the
// count of tolerated differences and the text of the failures. floats turns values into the raw
// bytes of a snapshot file, and write_run lays out a full set of files from them. The first test
// changes one value at a time against a shared reference; the second changes whole files, so that
// several failures come out of one comparison.
std::string floats(const std::vector<float>& v) {
    std::string s(v.size() * sizeof(float), '\0');
    std::memcpy(s.data(), v.data(), s.size());
    return s;
}

// Two snapshots of one element field and of the phases, with their index and grid size.
void write_run(const Scratch& s, const std::vector<float>& aps, const std::vector<float>& phas,
               const std::string& area) {
    s.write("nxnz.0", "2 1\n");
    s.write("_contents.0", "   2     1000   0.10\n");
    // With two elements to a snapshot, four floats make two records of 8 bytes each.
    s.write("aps.0", floats(aps));
    s.write("phas.0", floats(phas));
    s.write("area.dat", area);
}

TEST(GoldenCompare, ToleranceAndReportPerField) {
    const std::vector<float> aps{0.5f, 0.25f, 0.75f, 1.5f};
    const std::vector<float> phas{1.0f, 2.0f, 1.0f, 2.0f};
    const std::string area = "  1000  0.12E-01  0.63E-03  0.72E-03\n";
    // The next float above 1.5, about 1.2E-07 away, is the smallest step up the field can hold.
    // The 1.5001 of the failing case is hundreds of such steps away.
    const float up = std::nextafter(1.5f, 2.0f);
    struct Case {
        const char* name;
        std::vector<float> aps;
        std::vector<float> phas;
        std::string area;
        std::size_t inexact;
        std::string failure;  // the start of the one failure message, empty for none
    };
    const Case cases[] = {
        {"identical", aps, phas, area, 0, ""},
        {"one float rounding in a real field", {0.5f, 0.25f, 0.75f, up}, phas, area, 1, ""},
        {"a real field beyond the rounding",
         {0.5f, 0.25f, 0.75f, 1.5001f},
         phas,
         area,
         0,
         "aps.0: record 2 of 2, worst at element (j=1, i=2): reference 1.5, run 1.50010002"},
        {"any change of an integer field",
         aps,
         {1.0f, 2.0f, 1.0f, std::nextafter(2.0f, 3.0f)},
         area,
         0,
         "phas.0: record 2 of 2, worst at element (j=1, i=2)"},
        {"a step number of area.dat", aps, phas, "  1001  0.12E-01  0.63E-03  0.72E-03\n", 0,
         "area.dat: record 1 of 1, worst at value 1: reference '1000', run '1001'"},
        {"a real of area.dat", aps, phas, "  1000  0.12E-01  0.64E-03  0.72E-03\n", 0,
         "area.dat: record 1 of 1, worst at value 3: reference '0.63E-03', run '0.64E-03'"},
    };
    Scratch ref;
    write_run(ref, aps, phas, area);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch run;
        write_run(run, c.aps, c.phas, c.area);
        const GoldenOutcome out = compare_golden(ref.dir, run.dir);
        EXPECT_EQ(out.inexact.size(), c.inexact);
        if (c.failure.empty()) {
            // front() is evaluated only when the expectation fails, and then the list is not
            // empty.
            EXPECT_TRUE(out.failures.empty()) << out.failures.front();
        } else {
            // ASSERT leaves the test if the count is wrong, since the next line reads failures[0].
            ASSERT_EQ(out.failures.size(), 1u);
            EXPECT_EQ(out.failures[0].substr(0, c.failure.size()), c.failure) << out.failures[0];
        }
    }
}

TEST(GoldenCompare, MissingExtraAndResizedFilesFail) {
    Scratch ref;
    write_run(ref, {0.5f, 0.25f, 0.75f, 1.5f}, {1.0f, 2.0f, 1.0f, 2.0f}, "");
    Scratch run;
    // Three floats are 12 bytes, one and a half records against the two of the reference.
    write_run(run, {0.5f, 0.25f, 0.75f}, {1.0f, 2.0f, 1.0f, 2.0f}, "");
    run.write("temp.0", floats({1.0f, 2.0f}));
    ::unlink(run.path("area.dat").c_str());
    run.write("_contents.0", "   2     1001   0.10\n");
    const GoldenOutcome out = compare_golden(ref.dir, run.dir);
    // The whole list is compared, so its order counts too: the extra file first, then the
    // reference files by name. phas.0 and nxnz.0 are equal on both sides and give no entry.
    const std::vector<std::string> expected{
        "temp.0: written by the run but not among the references",
        "_contents.0: line 1: reference '   2     1000   0.10', run '   2     1001   0.10'",
        "aps.0: the reference holds 16 bytes (2 records), the run wrote 12",
        "area.dat: among the references but not written by the run",
    };
    EXPECT_EQ(out.failures, expected);
}

}  // namespace
}  // namespace tolvena::testing
