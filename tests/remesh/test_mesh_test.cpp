// The mesh quality test: width change, top-row width spread and the smallest triangle angle.
#include "remesh/test_mesh.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/state.hpp"
#include "support/grids.hpp"
#include "support/scratch.hpp"

namespace tolvena {
namespace {

// A rectangular grid of nex x nez elements of dx x dz; verbose mode, angle test every step.
void rect_grid(int nex, int nez, double dx, double dz) {
    reset_state();
    testing::rect_grid(nex, nez, dx, dz);
    mesh.box_width = dx * nex;
    mesh.angle_freq = 1;
    mesh.angle_rem = 10.0;
    mesh.remesh_mode = 1;
    inout.dt_print = 1.0;
    process.nloop = 1;
}

int run_test(std::string& out) {
    ::testing::internal::CaptureStdout();
    const int r = itest_mesh();
    out = ::testing::internal::GetCapturedStdout();
    return r;
}

TEST(ItestMesh, SquareElementsGiveFortyFiveDegrees) {
    rect_grid(4, 3, 10.0, 10.0);
    process.mstep = 7;
    std::string out;
    EXPECT_EQ(run_test(out), 0);
    EXPECT_NEAR(mesh.angle_min, 45.0, 1e-5);
    EXPECT_EQ(out, "        min.angle=45.00 j=  1 i=  1\n");
    EXPECT_EQ(process.mstep, 7);
}

TEST(ItestMesh, AngleAtTheThresholdRequestsRemeshingAndResetsMstep) {
    rect_grid(4, 3, 10.0, 10.0);
    std::string out;
    run_test(out);
    mesh.angle_rem = mesh.angle_min;  // equality triggers
    process.mstep = 7;
    EXPECT_EQ(run_test(out), 1);
    EXPECT_NE(out.find("min.angle=45.00"), std::string::npos);
    EXPECT_NE(out.find("Remeshing due to angle required.\n"), std::string::npos) << out;
    EXPECT_EQ(process.mstep, 0);
}

// The bottom-right corner node pulled 9 m left: one thin triangle of 3 degrees in element (3, 4).
TEST(ItestMesh, SmallestAngleAndItsElement) {
    rect_grid(4, 3, 10.0, 10.0);
    geom_arrays.cord(4, 5, 1) -= 9.0;
    std::string out;
    EXPECT_EQ(run_test(out), 1);
    EXPECT_EQ(out, "        min.angle= 3.01 j=  3 i=  4\nRemeshing due to angle required.\n");
}

TEST(ItestMesh, ZeroLengthEdgeCountsAsAngleZero) {
    rect_grid(4, 3, 10.0, 10.0);
    mesh.angle_rem = 0.0;
    // Node (3, 3) onto node (3, 2): the top-row widths are untouched.
    geom_arrays.cord(3, 3, 1) = geom_arrays.cord(3, 2, 1);
    std::string out;
    EXPECT_EQ(run_test(out), 1);
    EXPECT_EQ(mesh.angle_min, 0.0);
}

TEST(ItestMesh, AngleTestOnlyEveryAngleFreqSteps) {
    rect_grid(4, 3, 10.0, 10.0);
    geom_arrays.cord(4, 5, 1) -= 9.0;  // a 3 degree triangle
    mesh.angle_freq = 5;
    mesh.angle_min = 33.0;
    process.nloop = 7;
    std::string out;
    EXPECT_EQ(run_test(out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(mesh.angle_min, 33.0);
    process.nloop = 10;
    EXPECT_EQ(run_test(out), 1);
}

TEST(ItestMesh, TopRowWidthCriteria) {
    struct Case {
        const char* name;
        int mode;
        double w1;           // width of the first top-row element (the others 10 m)
        double right_shift;  // moves the whole last column
        int ny_inject;
        int answer;
        const char* text;
    };
    const Case cases[] = {
        {"spread 5.0 passes", 1, 2.0, 0.0, 0, 0, nullptr},
        {"spread 5.01 triggers", 1, 10.0 / 5.01, 0.0, 0, 1, "Remeshing due dxmax/dxmin criteria required: "},
        {"spread 10.0 passes with two-sided injection", 1, 1.0, 0.0, 2, 0, nullptr},
        {"spread above 10 triggers with two-sided injection", 1, 0.99, 0.0, 2, 1, "dxmax/dxmin"},
        {"spread 5.01 triggers with one-sided injection", 1, 10.0 / 5.01, 0.0, 1, 1, "dxmax/dxmin"},
        {"zero-width top element", 1, 0.0, 0.0, 0, 1, "dxmax/dxmin"},
        {"folded top row", 1, -1.0, 0.0, 0, 1, "dxmax/dxmin"},
        {"mode 11, width changed by exactly the allowance", 11, 10.0, 20.0, 0, 0, nullptr},
        {"mode 11, width changed beyond the allowance", 11, 10.0, 20.001, 0, 1,
         "Remeshing due to shortening required: "},
        {"mode 1 ignores the width change", 1, 10.0, 20.001, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rect_grid(6, 3, 10.0, 10.0);
        mesh.remesh_mode = c.mode;
        mesh.shorten_rem = 2.0;  // two mean element widths of the 60 m box: 20 m
        mesh.ny_inject = c.ny_inject;
        mesh.angle_rem = 0.0;
        process.nloop = 1;
        mesh.angle_freq = 1000;  // no angle test
        for (int j = 1; j <= mesh.nz; ++j) {
            for (int i = 2; i <= mesh.nx; ++i) geom_arrays.cord(j, i, 1) += c.w1 - 10.0;
            geom_arrays.cord(j, mesh.nx, 1) += c.right_shift;
        }
        // The last element absorbs the shift but stays within the spread limit.
        if (c.right_shift != 0.0) geom_arrays.cord(1, mesh.nx - 1, 1) += c.right_shift / 2.0;
        std::string out;
        EXPECT_EQ(run_test(out), c.answer);
        if (c.text != nullptr)
            EXPECT_NE(out.find(c.text), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
    }
}

// Quiet mode: the requests go to the log, nothing to standard output, mstep is kept.
TEST(ItestMesh, QuietModeWritesTheLog) {
    struct Case {
        const char* name;
        int mode;
        double w1;
        double first_x;
        const char* log;
    };
    const Case cases[] = {
        {"shortening", 11, 10.0, 30.0, "TEST_MESH: Remeshing due to shortening required\n"},
        {"spread", 1, 1.0, 0.0, "TEST_MESH: Remeshing due dxmax/dxmin criteria required\n"},
        {"angle", 1, 10.0, 0.0, "TEST_MESH: Remeshing due to angle required.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchCwd dir;  // the stop writes its log into the working directory
        rect_grid(6, 3, 10.0, 10.0);
        inout.dt_print = 0.0;
        mesh.remesh_mode = c.mode;
        mesh.shorten_rem = 1.0;
        mesh.angle_rem = 45.0;
        process.mstep = 7;
        for (int j = 1; j <= mesh.nz; ++j) {
            geom_arrays.cord(j, 2, 1) = c.w1;
            geom_arrays.cord(j, 1, 1) = c.first_x;
            if (c.first_x != 0.0) geom_arrays.cord(j, 2, 1) = 31.0, geom_arrays.cord(j, 3, 1) = 32.0;
        }
        std::string out;
        const int r = run_test(out);
        const std::string log = dir.exists("sys.msg") ? dir.read("sys.msg") : "";
        EXPECT_EQ(r, 1);
        EXPECT_EQ(out, "");
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_EQ(process.mstep, 7);
    }
}

}  // namespace
}  // namespace tolvena
