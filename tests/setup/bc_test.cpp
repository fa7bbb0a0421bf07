// Boundary conditions from the segment table: prescribed velocities, stress edges,
// continuation and empty segments, the largest boundary speed and the stops.
#include "setup/bc.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/state.hpp"
#include "setup/setup_fixture.hpp"

using namespace tolvena;
using setup_fixture::InScratch;
using setup_fixture::rect_grid;

namespace {

// Runs init_bc on small rectangular grids and compares what it leaves in the shared state with
// values worked out by hand. Each Seg is one input row: a side (1 left, 2 bottom, 3 right, 4 top),
// a node range, a condition code and the profile coefficients. set_segments copies the rows into
// mesh, init_bc turns them into fixed node velocities, loaded edges and the speed kolm_ctrl.vbc,
// and the tests read those back. Grid and segments must both be in place before init_bc runs.
// Tables that init_bc refuses end the process, so they run as death tests.
struct Seg {
    int side, n1, n2, code;
    std::vector<double> c;  // c1, c2, ... (the rest zero)
};

// Fills rows 1 to segs.size() and leaves any later rows as they were; nbc_seg marks where the
// table ends. The list must fit in maxbc rows, since nothing here checks it.
void set_segments(const std::vector<Seg>& segs) {
    mesh.nbc_seg = static_cast<int>(segs.size());
    Arr<double, maxbc>* coef[9] = {&mesh.bc_coef1, &mesh.bc_coef2, &mesh.bc_coef3, &mesh.bc_coef4, &mesh.bc_coef5,
                                   &mesh.bc_coef6, &mesh.bc_coef7, &mesh.bc_coef8, &mesh.bc_coef9};
    for (int k = 1; k <= mesh.nbc_seg; ++k) {
        const Seg& s = segs[static_cast<std::size_t>(k - 1)];
        mesh.bc_side(k) = s.side;
        mesh.bc_n1(k) = s.n1;
        mesh.bc_n2(k) = s.n2;
        mesh.bc_type(k) = s.code;
        // Missing coefficients are written as zero, so a short list such as {2e-10} means a
        // constant profile and no value survives from an earlier table.
        for (std::size_t n = 0; n < 9; ++n) (*coef[n])(k) = n < s.c.size() ? s.c[n] : 0.0;
    }
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Expected vbc when no nonzero velocity is prescribed. It stands in for a zero maximum and is not
// a lower limit: the first case below prescribes 2e-10, which is smaller, and expects 2e-10 back.
constexpr double floor_vbc = 2.999999970665357e-10;

}  // namespace

using Boundary = InScratch;

TEST_F(Boundary, SegmentTablesGiveNodeVelocitiesAndStressEdges) {
    struct V {
        int j, i, k;
        double v;
    };
    // The edge joins node (j1, i1) to node (j2, i2). sbc_node holds both columns first and then
    // both rows, hence the member order.
    struct E {
        int i1, i2, j1, j2;
        double normal, shear;
    };
    struct Case {
        const char* name;
        std::vector<Seg> segs;
        std::vector<V> vel;  // exactly these components are prescribed
        std::vector<E> edges;
        double vbc;
        int empty;  // "NOT correct range" messages
    };
    // the profile terms with the single-precision 2 pi used by the model
    auto wave = [](double s) {
        // The coefficients c4 to c9 of the periodic case, 1, 0.5, 2, 0.25, 2 and 0.5, are written
        // out in this formula, so the two must change together.
        const double tau = 6.283180236816406;
        const double u = (s - 0.5) * 2.0;
        return (std::cos(tau * 0.5 * s) + 2.0 * std::sin(tau * 0.25 * s)) * std::exp(-(u * u));
    };
    // The grid has 5 columns and 4 rows of nodes. Position s runs from 0 to 1 along a segment;
    // velocities are taken at nodes, stresses at edge midpoints. With c1 = -1e6 and c2 = 1e6 the
    // first top edge has s = 0.125 and so -0.875e6. A velocity segment directly after one with the
    // same side and code reuses that one's node count and ignores its own n2: after nodes 1..2, a
    // segment given as 3..3 covers nodes 3 and 4.
    const Case cases[] = {
        {"left vx over the whole side",
         {{1, 1, 4, 10, {2e-10}}},
         {{1, 1, 1, 2e-10}, {2, 1, 1, 2e-10}, {3, 1, 1, 2e-10}, {4, 1, 1, 2e-10}},
         {},
         2e-10,
         0},
        {"bottom vz growing linearly",
         {{2, 1, 5, 1, {0.0, 4e-10}}},
         {{4, 1, 2, 0.0}, {4, 2, 2, 1e-10}, {4, 3, 2, 2e-10}, {4, 4, 2, 3e-10}, {4, 5, 2, 4e-10}},
         {},
         4e-10,
         0},
        {"top normal stress over the whole side, at the edge midpoints",
         {{4, 1, 5, 20, {-1e6, 1e6}}},
         {},
         {{1, 2, 1, 1, -0.875e6, 0}, {2, 3, 1, 1, -0.625e6, 0}, {3, 4, 1, 1, -0.375e6, 0}, {4, 5, 1, 1, -0.125e6, 0}},
         floor_vbc,
         0},
        {"shear stress ending inside its side also loads the next edge",
         {{1, 1, 3, 2, {5e5, 0.0, 0.0}}},
         {},
         {{1, 1, 1, 2, 0, 5e5}, {1, 1, 2, 3, 0, 5e5}, {1, 1, 3, 4, 0, 5e5}},
         floor_vbc,
         0},
        {"velocity continuation takes over the count; a one-node segment gives c1",
         {{1, 1, 2, 10, {1e-10}}, {1, 3, 3, 10, {5e-10, 1e-10}}},
         {{1, 1, 1, 1e-10}, {2, 1, 1, 1e-10}, {3, 1, 1, 5e-10}, {4, 1, 1, 5e-10}},
         {},
         5e-10,
         0},
        {"stress continuation on the left takes the used count, then its own reduction",
         {{1, 1, 4, 20, {1.0}}, {1, 2, 4, 20, {2.0}}},
         {},
         {{1, 1, 1, 2, 1, 0}, {1, 1, 2, 3, 1, 0}, {1, 1, 3, 4, 1, 0}, {1, 1, 2, 3, 2, 0}, {1, 1, 3, 4, 2, 0}},
         floor_vbc,
         0},
        {"an empty range is skipped and its continuation inherits the empty count",
         {{1, 3, 2, 10, {1e-10}}, {1, 1, 4, 10, {1e-10}}},
         {},
         {},
         floor_vbc,
         2},
        {"a one-node stress segment at the end of its side has no edge", {{4, 5, 5, 20, {1.0}}}, {}, {}, floor_vbc, 1},
        {"codes 30 and 40 set nothing, but 40 lists its edges",
         {{3, 1, 4, 30, {1e-9}}, {4, 2, 3, 40, {1e6}}},
         {},
         {{2, 3, 1, 1, 0, 0}, {3, 4, 1, 1, 0, 0}},
         floor_vbc,
         0},
        {"a corner takes x from one side and z from another; later segments win",
         {{1, 1, 4, 10, {1e-10}}, {2, 1, 2, 1, {-2e-10}}, {1, 4, 4, 10, {7e-10}}},
         {{1, 1, 1, 1e-10}, {2, 1, 1, 1e-10}, {3, 1, 1, 1e-10}, {4, 1, 1, 7e-10}, {4, 1, 2, -2e-10}, {4, 2, 2, -2e-10}},
         {},
         7e-10,
         0},
        {"periodic and gaussian profile terms",
         {{4, 1, 5, 20, {0.0, 0.0, 0.0, 1.0, 0.5, 2.0, 0.25, 2.0, 0.5}}},
         {},
         {{1, 2, 1, 1, wave(0.125), 0},
          {2, 3, 1, 1, wave(0.375), 0},
          {3, 4, 1, 1, wave(0.625), 0},
          {4, 5, 1, 1, wave(0.875), 0}},
         floor_vbc,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        rect_grid(4, 3, 1000.0, 1000.0);
        // Node (2, 2) is inside the grid, where no side segment reaches, so it returns to zero
        // only if init_bc clears the whole array.
        boundc.bc_vel(2, 2, 1) = 9.0;  // stale values are cleared
        boundc.sbc_value(7, 1) = 9.0;
        set_segments(c.segs);
        ::testing::internal::CaptureStdout();
        init_bc();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(count_of(out, "***NOT correct range of BC**\n"), c.empty);
        for (int i = 1; i <= mesh.nx; ++i) {
            for (int j = 1; j <= mesh.nz; ++j) {
                for (int k = 1; k <= 2; ++k) {
                    // A component without an entry in the case must be both unflagged and zero, so
                    // a velocity set on a wrong node or axis fails too.
                    const V* want = nullptr;
                    for (const V& v : c.vel)
                        if (v.j == j && v.i == i && v.k == k) want = &v;
                    EXPECT_EQ(boundc.bc_fixed(j, i, k), want != nullptr ? 1 : 0) << j << " " << i << " " << k;
                    // The prescribed speeds are near 1e-10, so this tolerance allows rounding
                    // only.
                    EXPECT_NEAR(boundc.bc_vel(j, i, k), want != nullptr ? want->v : 0.0, 1e-22)
                        << j << " " << i << " " << k;
                }
            }
        }
        // This has to be an ASSERT: the loop below indexes c.edges up to nsbc, and a count that is
        // too large would read past the vector.
        ASSERT_EQ(mesh.nsbc, static_cast<int>(c.edges.size()));
        // Goes one edge past the count and expects zeros there, to catch an edge written but not
        // counted.
        for (int s = 1; s <= mesh.nsbc + 1; ++s) {
            const E e = s <= mesh.nsbc ? c.edges[static_cast<std::size_t>(s - 1)] : E{0, 0, 0, 0, 0, 0};
            EXPECT_EQ(boundc.sbc_node(s, 1), e.i1) << "edge " << s;
            EXPECT_EQ(boundc.sbc_node(s, 2), e.i2) << "edge " << s;
            EXPECT_EQ(boundc.sbc_node(s, 3), e.j1) << "edge " << s;
            EXPECT_EQ(boundc.sbc_node(s, 4), e.j2) << "edge " << s;
            EXPECT_NEAR(boundc.sbc_value(s, 1), e.normal, 1e-9 * (1.0 + std::fabs(e.normal))) << "edge " << s;
            EXPECT_EQ(boundc.sbc_value(s, 2), e.shear) << "edge " << s;
        }
        EXPECT_DOUBLE_EQ(kolm_ctrl.vbc, c.vbc);
        // Exact equality requires the file to hold enough digits to restore the same double.
        EXPECT_EQ(std::stod(scratch.read("vbc.s")), kolm_ctrl.vbc);
    }
}

// The quadratic term multiplies the square of the position by its coefficient: c3 * (s * s),
// which differs in the last bit from (c3 * s) * s at s = 1/3 and 2/3 with c3 = 7e-10.
TEST_F(Boundary, QuadraticTermSquaresThePositionFirst) {
    rect_grid(3, 3, 1000.0, 1000.0);
    set_segments({{2, 1, 4, 1, {0.0, 0.0, 7e-10}}});
    init_bc();
    for (int i = 1; i <= 4; ++i) {
        const double s = (i - 1) * 1000.0 / 3000.0;
        // Exact comparison on purpose, because a tolerance would hide the order of multiplication.
        // Only the inner nodes tell the two orders apart; at s = 0 and s = 1 both give the same
        // result.
        EXPECT_EQ(boundc.bc_vel(4, i, 2), 7e-10 * (s * s)) << "node " << i;
    }
}

TEST_F(Boundary, ZeroPrescribedSpeedGivesTheFloor) {
    rect_grid(2, 2, 1.0, 1.0);
    set_segments({{1, 1, 3, 10, {0.0}}});
    init_bc();
    // A prescribed zero still counts as a condition: the node is flagged as fixed although it adds
    // nothing to the largest speed.
    EXPECT_EQ(boundc.bc_fixed(2, 1, 1), 1);
    EXPECT_EQ(kolm_ctrl.vbc, floor_vbc);
}

TEST_F(Boundary, UnsupportedTablesStop) {
    struct Case {
        const char* name;
        int nelx;
        std::vector<Seg> segs;
        const char* message;
    };
    std::vector<Seg> many;
    // Each segment spans 601 nodes and so adds 600 edges: five make 3000, and the sixth would
    // bring 3600, over the limit of 3200. The codes alternate because two neighbouring segments of
    // the same code on the top stop earlier with the mixed-condition message, as in the first
    // case.
    for (int n = 0; n < 6; ++n) many.push_back({4, 1, 601, n % 2 == 0 ? 20 : 2, {1.0}});
    const Case cases[] = {
        {"two normal-stress segments on the top",
         4,
         {{4, 1, 2, 20, {1.0}}, {4, 3, 5, 20, {1.0}}},
         "Mixed b.c. only implemented for velocity on left side:  Verko 3/17/06\n"},
        {"two free segments on the right", 4, {{3, 1, 2, 30, {}}, {3, 3, 4, 30, {}}}, "Mixed b.c. only implemented"},
        {"a continuation running past its side",
         4,
         {{1, 1, 4, 10, {1e-10}}, {1, 3, 3, 10, {1e-10}}},
         "boundary segment 2: nodes 3..6 outside 1..4"},
        {"a side number outside 1..4", 4, {{5, 1, 2, 10, {1e-10}}}, "boundary segment 1: side 5 outside 1..4"},
        {"more stress edges than the table holds", 600, many, "boundary segment 6: more than 3200 stress edges"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        rect_grid(c.nelx, 3, 1000.0, 1000.0);
        set_segments(c.segs);
        // The statement runs in a child process, so the exit and the redirected output do not
        // affect later cases. Standard output is joined to standard error because the matcher
        // reads only the latter. The message is used as a regular expression, in which each dot
        // matches any character.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                init_bc();
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}
