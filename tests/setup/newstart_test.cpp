// A new start of the base test model writes the set-up files with the values of its parameters:
// the first column's geotherm, the boundary speed and the bottom reference pressure.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "support/inp.hpp"
#include "support/scratch.hpp"

using tolvena::testing::param_file;
using tolvena::testing::Scratch;

TEST(NewStart, ExampleWritesGeothermBoundarySpeedAndReferencePressure) {
    Scratch s;
    s.write("tolvena.inp", param_file());
    const auto r = s.run();
    ASSERT_EQ(r.status, 999 % 256) << r.out << r.err;
    EXPECT_NE(r.out.find(">>>>>>>> INIT_TEMP <<<<<<<<<< 0\n"), std::string::npos);

    // 17 node rows down to 30 km: 1300 deg C at the 30 km base, limited to t_bot = 600
    std::istringstream in(s.read("temp0.dat"));
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        ++rows;
        SCOPED_TRACE(line);
        ASSERT_EQ(line.size(), 12u);
        const double depth = std::stod(line.substr(0, 5));
        const double t = std::stod(line.substr(6));
        EXPECT_NEAR(t, std::min(600.0, 1300.0 * depth / 30.0), 0.05 + 1300.0 * 0.05 / 30.0);
    }
    EXPECT_EQ(rows, 17);
    EXPECT_EQ(s.read("temp0.dat").substr(0, 13), "  0.0    0.0\n");
    EXPECT_DOUBLE_EQ(std::stod(s.read("vbc.s")), 1.584e-10);
    EXPECT_EQ(std::stod(s.read("pisos.rs")), 0.0);
}
