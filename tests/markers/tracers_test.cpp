// Element searches of the tracer and the surface points, and the tracer's set-up.
#include "markers/tracers.hpp"

#include <gtest/gtest.h>

#include "driver/state.hpp"
#include "support/grids.hpp"

namespace tolvena {
namespace {

// A rectangular grid of nex x nez elements of 10 m, top-left node at (0, 0).
void rect_grid(int nex, int nez) {
    reset_state();
    testing::rect_grid(nex, nez, 10.0, 10.0);
}

TEST(ElementSearch, RectangularGridFromBothSearches) {
    struct Case {
        const char* name;
        double x, z;
        int ie, je_one, je_two;
    };
    const Case cases[] = {
        {"interior", 15.0, -25.0, 2, 3, 3},
        {"on a node column", 20.0, -25.0, 2, 3, 3},
        {"on a node row", 15.0, -20.0, 2, 2, 2},
        {"on a node", 20.0, -20.0, 2, 2, 2},
        {"above the surface", 15.0, 5.0, 2, 0, 0},
        {"on the top node line", 15.0, 0.0, 2, 0, 0},
        {"on the left edge", 0.0, -15.0, 1, 2, 2},
        {"left of the grid", -5.0, -15.0, 1, 2, 2},
        {"right of the grid", 50.0, -15.0, 4, 2, 2},
        {"below the bottom", 15.0, -100.0, 2, 3, 3},
        {"below and right of the grid", 99.0, -99.0, 4, 3, 3},
    };
    rect_grid(4, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ie = -9, je = -9;
        one_column_search(c.x, c.z, ie, je);
        EXPECT_EQ(ie, c.ie);
        EXPECT_EQ(je, c.je_one);
        two_column_search(c.x, c.z, ie, je);
        EXPECT_EQ(ie, c.ie);
        EXPECT_EQ(je, c.je_two);
    }
}

TEST(ElementSearch, ColumnSearchGivesZeroAtOrLeftOfTheTopLeftNode) {
    rect_grid(4, 3);
    EXPECT_EQ(column_search(0.0), 0);
    EXPECT_EQ(column_search(-3.0), 0);
    EXPECT_EQ(column_search(0.5), 1);
    EXPECT_EQ(column_search(40.0), 4);
    EXPECT_EQ(column_search(41.0), 4);
}

// Right column shifted down by 5 m, so the two columns disagree about the node row below a
// point between node rows 2 of the two columns.
TEST(ElementSearch, TwoColumnSearchBetweenColumnsThatDisagree) {
    struct Case {
        const char* name;
        double x, z;
        double left_node2_x;  // x of node (2, 1), moved right to make the deciding line cross
        int je;
    };
    const Case cases[] = {
        // First rows below: 3 on the left, 2 on the right. The line from node (2, 1) at
        // (0, -10) to node (1, 2) at (10, -5) lies above the point: the left column's row.
        {"just above the edge of node row 2", 5.0, -12.0, 0.0, 2},
        {"just below the edge of node row 2", 5.0, -13.0, 0.0, 2},
        // Node (2, 1) at (8, -10): the line reaches -17.5 at x = 5, below the point.
        {"deciding line below the point", 5.0, -12.0, 8.0, 1},
        {"same node rows on both sides", 8.0, -19.0, 0.0, 2},
        // Above the right top node: the edges between the columns place the point.
        {"below the left top node, above the right one, under the top edge", 5.0, -3.0, 0.0, 1},
        {"below the left top node, above the sloping top edge", 2.0, -0.5, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rect_grid(1, 3);
        for (int j = 1; j <= mesh.nz; ++j) geom_arrays.cord(j, 2, 2) -= 5.0;
        geom_arrays.cord(2, 1, 1) = c.left_node2_x;
        int ie = 0, je = -9;
        two_column_search(c.x, c.z, ie, je);
        EXPECT_EQ(ie, 1);
        EXPECT_EQ(je, c.je);
    }
}

TEST(Tracer, InitAndRemeshLocateTheTracer) {
    rect_grid(4, 3);
    tracers.tr_x0 = 25.0;
    tracers.tr_z0 = -5.0;
    ::testing::internal::CaptureStdout();
    init_tracer();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(tracers.tr_x, 25.0);
    EXPECT_EQ(tracers.tr_z, -5.0);
    EXPECT_EQ(tracers.tr_ie, 3);
    EXPECT_EQ(tracers.tr_je, 1);
    EXPECT_NE(out.find("found element 3 1"), std::string::npos) << out;
    // The grid subsides by 20 m: the fixed tracer now lies above the surface.
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) geom_arrays.cord(j, i, 2) -= 20.0;
    remesh_tracer();
    EXPECT_EQ(tracers.tr_ie, 3);
    EXPECT_EQ(tracers.tr_je, 0);
}

}  // namespace
}  // namespace tolvena
