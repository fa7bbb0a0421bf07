// The snapshot reader of tools/ against what the program writes: it must find the grid, the
// snapshot count and the fields, and give each element value with its centre in km.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "support/inp.hpp"
#include "support/scratch.hpp"

namespace tolvena::testing {
namespace {

std::string run_tool(const Scratch& s, const std::string& args) {
    const std::string cmd = std::string(TOLVENA_SOURCE_DIR) + "/tools/snapshots " + args + " '" + s.dir + "' 2>&1";
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(SnapshotsTool, ReadsTheFirstSnapshotOfANewStart) {
    Scratch s;
    // 4 x 2 elements of 1 km, a linear geotherm from 0 at the top to 200 at the base (2 km)
    s.write("tolvena.inp", param_file({{1, "4 2"},
                                       {3, "4.e3 -2.e3"},
                                       {13,
                                        "1 1 3 10 0. 0. 0. 0. 0. 0. 0. 0. 0.\n3 1 3 10 0. 0. 0. 0. 0. 0. 0. 0. 0.\n"
                                        "2 1 5 1 0. 0. 0. 0. 0. 0. 0. 0. 0.\n4 1 5 40 0. 0. 0. 0. 0. 0. 0. 0. 0."},
                                       {20, "200."},
                                       {27, "0 200."},
                                       {35, "1 2 1"},
                                       {37, "1 1 1 1 1 0 0."},
                                       {44, "0 0. -2.e3 0. 1.e3"},
                                       {47, "0 1 100 10."}}));
    ASSERT_EQ(s.run().status, 999 % 256);

    const std::string list = run_tool(s, "list");
    EXPECT_NE(list.find("grid: 4 x 2 elements (5 x 3 nodes)"), std::string::npos) << list;
    EXPECT_NE(list.find("snapshots: 1"), std::string::npos) << list;
    EXPECT_NE(list.find(" temp "), std::string::npos) << list;

    // element (row 2, column 3): centre at x = 2.5 km, z = -1.5 km, temperature 150
    std::istringstream dump(run_tool(s, "dump temp 1"));
    double x, z, t;
    int rows = 0;
    bool found = false;
    while (dump >> x >> z >> t) {
        ++rows;
        if (x == 2.5 && z == -1.5) {
            found = true;
            EXPECT_NEAR(t, 150.0, 1e-3);
        }
    }
    EXPECT_EQ(rows, 8);
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tolvena::testing
