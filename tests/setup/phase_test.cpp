// The phase lookup, the painted shapes of the inhomogeneities, the phase file, the viscous flag
// and the element markers.
#include "setup/phase.hpp"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "driver/state.hpp"
#include "setup/setup_fixture.hpp"

using namespace tolvena;
using setup_fixture::InScratch;
using setup_fixture::rect_grid;

namespace {

// One inhomogeneity of phase 2 over element columns i1..i2 and rows j1..j2.
void one_inhomogeneity(int geom, int i1, int i2, int j1, int j2) {
    // Only slot 1 is filled, and the rheology codes and inhom_aps are left alone, so a test that
    // depends on them sets them itself.
    rheol.ninhom = 1;
    rheol.inhom_geom(1) = geom;
    rheol.inhom_i1(1) = i1;
    rheol.inhom_i2(1) = i2;
    rheol.inhom_j1(1) = j1;
    rheol.inhom_j2(1) = j2;
    rheol.inhom_phase(1) = 2;
}

}  // namespace

using Phase = InScratch;

// iphase takes a real value and returns the listed phase at the smallest distance, with the main
// phase compared first. For 4.0 with layers {5, 3}, both layers are 1 away and the main phase is 3
// away, so 5 wins because it is listed first.
TEST_F(Phase, LookupPicksTheNearestListedPhaseAndTiesKeepTheEarlier) {
    struct Case {
        const char* name;
        std::vector<int> layers;  // layer_phase(1..nlayer); main_phase is 1
        double value;
        int expected;
    };
    const Case cases[] = {
        {"no layers: always the main phase", {}, 4.0, 1},
        {"tie between main 1 and layer 3", {3}, 2.0, 1},
        {"just past the tie", {3}, 2.01, 3},
        {"below every phase", {3}, -5.0, 1},
        {"tie between two layers keeps the first", {5, 3}, 4.0, 5},
        {"exact layer value", {5, 3}, 3.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rheol.main_phase = 1;
        rheol.nlayer = static_cast<int>(c.layers.size());
        // The state is not reset between these cases. The layer lists never get shorter down the
        // table, so no entry of an earlier case is left beyond nlayer; keep that order when adding
        // cases.
        for (int l = 1; l <= rheol.nlayer; ++l) rheol.layer_phase(l) = c.layers[static_cast<std::size_t>(l - 1)];
        EXPECT_EQ(iphase(c.value), c.expected);
    }
}

// Each case paints one shape on a fresh 30 x 50 grid and then compares every element, so a missing
// element and a stray one both fail.
TEST_F(Phase, InhomogeneitiesPaintTheirShapes) {
    using Elem = std::pair<int, int>;  // (j, i)
    struct Case {
        const char* name;
        int geom, i1, i2, j1, j2;
        // Row comes first in the pair, in the same order as the indices of phasez(j, i).
        std::set<Elem> painted;  // exactly these elements get phase 2
    };
    auto column = [](std::set<Elem>& s, int i, int jtop, int jbot) {
        for (int j = jtop; j <= jbot; ++j) s.insert({j, i});
    };
    // bump over columns 10..20 standing on row 40, 10 rows high: heights trunc(10 exp(-u^2))
    std::set<Elem> bump;
    // With u = (i - 15) / 5, column 10 has u = -1 and height trunc(3.68) = 3, so its top row is 40
    // - 3 = 37. Column 15 has the full height of 10 and reaches row 30.
    const int bump_top[] = {37, 35, 34, 32, 31, 30, 31, 32, 34, 35, 37};  // columns 10..20
    for (int i = 10; i <= 20; ++i) column(bump, i, bump_top[i - 10], 40);
    // half bump, highest at column 10: u = (i - 10) / 5
    std::set<Elem> half;
    // Column 16 has u = 1.2 and height trunc(2.37) = 2, giving row 38. From column 18 on the
    // height truncates to 0, yet the base row 40 is still painted.
    const int half_top[] = {30, 31, 32, 34, 35, 37, 38, 39, 40, 40, 40};
    for (int i = 10; i <= 20; ++i) column(half, i, half_top[i - 10], 40);
    std::set<Elem> narrow;  // a bump of no width stands at full height on its one column
    column(narrow, 6, 4, 9);
    std::set<Elem> rect;
    for (int i = 3; i <= 4; ++i) column(rect, i, 7, 9);
    // The line cases expect row j1 + trunc(slope * (i - i1)), one element per column. The rising
    // line has slope -0.5, so column 6 stays on row 12 + trunc(-0.5) = 12, and the steep line has
    // slope 3.5, so column 3 lands on row 1 + trunc(3.5) = 4.
    const Case cases[] = {
        {"rectangle", 0, 3, 4, 7, 9, rect},
        {"bump", 1, 10, 20, 30, 40, bump},
        {"half bump", 2, 10, 20, 30, 40, half},
        {"bump of one column", 1, 6, 6, 4, 9, narrow},
        {"line of slope 0.5", 3, 5, 9, 10, 12, {{10, 5}, {10, 6}, {11, 7}, {11, 8}, {12, 9}}},
        {"rising line", 3, 5, 9, 12, 10, {{12, 5}, {12, 6}, {11, 7}, {11, 8}, {10, 9}}},
        {"steep line skips rows", 3, 2, 4, 1, 8, {{1, 2}, {4, 3}, {8, 4}}},
        {"line of one column", 3, 6, 6, 4, 9, {{4, 6}}},
        {"weak line", 4, 5, 9, 10, 12, {{10, 5}, {10, 6}, {11, 7}, {11, 8}, {12, 9}}},
        {"reversed columns paint nothing", 0, 9, 5, 10, 12, {}},
        {"reversed line paints nothing", 3, 9, 5, 10, 12, {}},
        {"unknown type paints nothing", 7, 5, 9, 10, 12, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case keeps the aps values of the weak line out of the shapes
        // tested after it.
        reset_state();
        rect_grid(30, 50, 1000.0, 1000.0);
        rheol.main_phase = 1;
        rheol.irheol(1) = 1;
        rheol.irheol(2) = 1;
        // Phase 2 is painted without being listed as a layer, and phasez is still expected to hold
        // 2: painting stores the given phase number, not the result of the lookup.
        one_inhomogeneity(c.geom, c.i1, c.i2, c.j1, c.j2);
        // The value is set for every shape, which shows that type 4 alone passes it on to aps.
        rheol.inhom_aps = 0.25;
        init_phase();
        const bool weak = c.geom == 4;
        for (int i = 1; i <= 30; ++i) {
            for (int j = 1; j <= 50; ++j) {
                const bool in = c.painted.count({j, i}) > 0;
                EXPECT_EQ(geom_arrays.phasez(j, i), in ? 2.0 : 1.0) << "element j=" << j << " i=" << i;
                EXPECT_EQ(rheol_arrays.aps(j, i), in && weak ? 0.25 : 0.0) << "element j=" << j << " i=" << i;
            }
        }
    }
}

// Row 4 lies in the first two layers and must end with phase 3, that of the later one. Rows 1 and
// 6 lie in no layer that paints and keep the main phase.
TEST_F(Phase, LayersOverwriteInOrderAndMarkersCountAlongRows) {
    rect_grid(4, 6, 1.0, 1.0);
    rheol.main_phase = 1;
    rheol.nlayer = 3;
    // The third layer has its top at row 6 and its bottom at row 5, so it must paint nothing and
    // leave row 6 at phase 1.
    const int layer[3][3] = {{2, 5, 2}, {4, 4, 3}, {6, 5, 4}};  // top, bottom, phase; the last is empty
    for (int l = 1; l <= 3; ++l) {
        rheol.layer_top(l) = layer[l - 1][0];
        rheol.layer_bot(l) = layer[l - 1][1];
        rheol.layer_phase(l) = layer[l - 1][2];
    }
    init_phase();
    const double expected_row[] = {1, 2, 2, 3, 2, 1};
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 6; ++j) EXPECT_EQ(geom_arrays.phasez(j, i), expected_row[j - 1]) << j << " " << i;
    EXPECT_EQ(geom_arrays.phasez(200, 600), 1.0);  // the background covers the whole storage
    EXPECT_EQ(geom_arrays.rmarker(1, 1), 1.0);
    EXPECT_EQ(geom_arrays.rmarker(1, 4), 4.0);
    // Markers number the elements along a row before going down, as (j - 1) * 4 + i on this grid.
    // Element (2, 1) is therefore 5, which equals mesh.nx because nx counts nodes, one more than
    // the 4 elements.
    EXPECT_EQ(geom_arrays.rmarker(2, 1), mesh.nx);
    EXPECT_EQ(geom_arrays.rmarker(6, 4), 24.0);
}

// The flag depends on the codes of the phases that the painted values resolve to through the
// lookup, not on the painted numbers themselves. The cases expect codes 3, 11 and 12 to raise it,
// and 1, 6 and 10 not to.
TEST_F(Phase, ViscousFlagFollowsTheResolvedPhases) {
    struct Case {
        const char* name;
        int code_main, code_layer, code_painted;
        bool painted_listed;  // the inhomogeneity's phase is in the valid list
        int expected;
    };
    const Case cases[] = {
        {"elastic and plastic only", 1, 6, 6, true, 0},
        {"a Maxwell layer", 1, 3, 1, true, 1},
        {"a visco-plastic layer", 6, 12, 1, true, 1},
        {"code 10 is not viscous", 6, 10, 1, true, 0},
        {"viscous inhomogeneity listed", 1, 1, 11, true, 1},
        {"viscous inhomogeneity resolved to an elastic phase", 1, 1, 11, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        rect_grid(4, 4, 1.0, 1.0);
        rheol.main_phase = 1;
        // Slot 2 is filled in every case, but it counts only when nlayer is 2. With nlayer 1, the
        // painted 5 is 3 away from phase 2 and 4 away from phase 1, so it resolves to phase 2 and
        // takes that phase's code.
        rheol.nlayer = c.painted_listed ? 2 : 1;
        rheol.layer_top(1) = 3;
        rheol.layer_bot(1) = 4;
        rheol.layer_phase(1) = 2;
        rheol.layer_top(2) = 5;  // empty layer: lists phase 5 without painting it
        rheol.layer_bot(2) = 4;
        rheol.layer_phase(2) = 5;
        rheol.irheol(1) = c.code_main;
        rheol.irheol(2) = c.code_layer;
        rheol.irheol(5) = c.code_painted;
        rheol.ninhom = 1;
        rheol.inhom_geom(1) = 0;
        // The single painted element lies in row 1, clear of the layer in rows 3 and 4, so the
        // main phase, the layer and the inhomogeneity all remain present on the grid.
        rheol.inhom_i1(1) = rheol.inhom_i2(1) = 2;
        rheol.inhom_j1(1) = rheol.inhom_j2(1) = 1;
        rheol.inhom_phase(1) = 5;
        init_phase();
        EXPECT_EQ(kolm_ctrl.ivis_present, c.expected);
    }
}

// The layer set in the state covers all three rows with phase 2. None of it may survive once the
// phase file is read, neither in the list nor in the grid.
TEST_F(Phase, PhaseFileReplacesTheListAndTheActiveGrid) {
    rect_grid(2, 3, 1.0, 1.0);
    rheol.main_phase = 1;
    rheol.nlayer = 1;
    rheol.layer_top(1) = 1;
    rheol.layer_bot(1) = 3;
    rheol.layer_phase(1) = 2;
    inout.irphase = 1;
    // records column by column: two ignored integers and the phase
    scratch.write("phasedat.inp", "2\n4\n3\n1 1 4.0\n1 2 3\n1 3 1.0\n2 1 1.0\n2 2 3.0 trailing text\n2 3 4\n");
    init_phase();
    EXPECT_EQ(rheol.nlayer, 2);
    EXPECT_EQ(rheol.layer_phase(1), 4);
    EXPECT_EQ(rheol.layer_phase(2), 3);
    const double expected[2][3] = {{4, 3, 1}, {1, 3, 4}};
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(geom_arrays.phasez(j, i), expected[i - 1][j - 1]);
    EXPECT_EQ(iphase(2.0), 1);  // phase 2 is no longer listed; tie between 1 and 3
}

// EXPECT_EXIT runs init_phase in a child process and matches its standard error against the
// message as a regular expression, so the parent survives each stop and goes on to the next case.
TEST_F(Phase, BadPhaseFilesStopWithAnInputError) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        const char* message;
    };
    const Case cases[] = {
        {"missing file", nullptr, "phasedat.inp"},
        {"too many layers", "21\n", "phasedat.inp: layer count 21 outside 0..20"},
        {"phase outside the tables", "1\n21\n", "phasedat.inp: phase 21 of layer 1 outside 1..20"},
        {"short file", "0\n1 1 1.0\n", "phasedat.inp line 2: end of file"},
        {"malformed phase", "0\n1 1 x\n1 2 1\n", "phasedat.inp line 2: expected a real"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        rect_grid(1, 2, 1.0, 1.0);
        rheol.main_phase = 1;
        inout.irphase = 1;
        // All cases share one scratch directory, so a file left by the case before must go first,
        // or a case without a file would read it.
        std::remove("phasedat.inp");
        if (c.text != nullptr) scratch.write("phasedat.inp", c.text);
        EXPECT_EXIT(init_phase(), ::testing::ExitedWithCode(1), c.message);
    }
}

// The bounds are checked before painting, and the message gives rows in rising order: the line
// from row 2 up to row 0 is reported as rows 0..2.
TEST_F(Phase, ShapesOffTheGridStopInsteadOfPaintingOutsideTheArrays) {
    struct Case {
        const char* name;
        // When true, the case describes a layer and geom, i1 and i2 are unused, since a layer
        // spans all the columns.
        bool layer;
        int geom, i1, i2, j1, j2;
        const char* message;
    };
    const Case cases[] = {
        {"layer below the last row", true, 0, 0, 0, 3, 5, "layer 1: columns 1..4, rows 3..5 outside the grid of 4 x 4"},
        {"bump past the right edge", false, 1, 2, 5, 1, 3, "inhomogeneity 1: columns 2..5, rows 1..3 outside"},
        {"line climbing above the top row", false, 3, 1, 3, 2, 0, "inhomogeneity 1: columns 1..3, rows 0..2 outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        rect_grid(4, 4, 1.0, 1.0);
        rheol.main_phase = 1;
        if (c.layer) {
            rheol.nlayer = 1;
            rheol.layer_top(1) = c.j1;
            rheol.layer_bot(1) = c.j2;
            rheol.layer_phase(1) = 2;
        } else {
            one_inhomogeneity(c.geom, c.i1, c.i2, c.j1, c.j2);
        }
        EXPECT_EXIT(init_phase(), ::testing::ExitedWithCode(1), c.message);
    }
}
