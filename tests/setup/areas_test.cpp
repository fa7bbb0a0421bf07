// Triangle factors of rectangular and sheared elements, the inverted-element report, and the
// summed element areas.
#include "setup/areas.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "driver/state.hpp"
#include "setup/setup_fixture.hpp"

using namespace tolvena;
using setup_fixture::InScratch;
using setup_fixture::rect_grid;

using Areas = InScratch;

TEST_F(Areas, RectangularElementsGiveOneOverCellAreaAndTheBoxArea) {
    rect_grid(3, 2, 2000.0, 500.0);
    rheol.main_phase = 1;
    rheol.nlayer = 1;
    rheol.layer_phase(1) = 2;
    geom_arrays.phasez.fill(1.0);
    geom_arrays.phasez(2, 3) = 2.0;
    init_areas();
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j)
            for (int k = 1; k <= 4; ++k) EXPECT_DOUBLE_EQ(geom_arrays.area(k, j, i), 1.0 / (2000.0 * 500.0));
    EXPECT_DOUBLE_EQ(total_area(0), 6000.0 * 1000.0);
    EXPECT_DOUBLE_EQ(total_area(1), 5.0 * 2000.0 * 500.0);
    EXPECT_DOUBLE_EQ(total_area(2), 2000.0 * 500.0);
    EXPECT_EQ(total_area(3), 0.0);
}

TEST_F(Areas, TotalAreaOfASkewedGridIsTheBoxArea) {
    // a node moved inside the grid changes element shapes but not the covered area
    rect_grid(2, 2, 1000.0, 1000.0);
    geom_arrays.cord(2, 2, 1) = 1300.0;
    geom_arrays.cord(2, 2, 2) = -800.0;
    EXPECT_NEAR(total_area(0), 4.0e6, 1e-6);
}

TEST_F(Areas, ShearedElementIsReportedFromItsFirstTriangleWithAllFourValues) {
    // element (1,2): corner 3 pushed left past corner 1, so triangles 1 and 4 turn over
    rect_grid(2, 1, 1.0, 1.0);
    geom_arrays.cord(1, 3, 1) = 0.5;
    geom_arrays.area.fill(777.0);
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the report goes to standard output; the matcher sees standard error
            init_areas();
        },
        ::testing::ExitedWithCode(41),
        "x1,y1 = 1 0\nx2,y2 = 1 -1\nx3,y3 = 0.5 0\nx4,y4 = 2 -1\n"
        "area1 = -2 1 2\narea2 = 1 1 2\narea3 = 1 1 2\narea4 = -2 1 2\n.*STOP 41");
    EXPECT_NE(scratch.read("sys.msg").find("INIT_AREAS: Negative area!\n"), std::string::npos);
}

TEST_F(Areas, DownwardDepthAxisStopsOnTheFirstElement) {
    rect_grid(2, 2, 1.0, -1.0);  // z grows with the row: every triangle is inverted
    EXPECT_EXIT(
        {
            dup2(2, 1);
            init_areas();
        },
        ::testing::ExitedWithCode(41), "area1 = -1 1 1\narea2 = -1 1 1\narea3 = -1 1 1\narea4 = -1 1 1\n");
}
