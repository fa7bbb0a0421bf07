// The input verification: its printed lines, and the combinations that stop the run.
#include "input/verify.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "driver/state.hpp"

namespace tolvena {
namespace {

// Sets up the global model state by hand, runs verify_input on it and checks what it prints and
// whether it stops the run. dike_model gives a valid state that every test starts from, and the
// cases then change a few members through their set function. Passing states go through printed,
// which captures standard output in the same process. Failing ones end the process and therefore
// run in a death test.
constexpr double cm_per_yr = 0.01 / 3.1558e7;  // m/s

// A 40 x 16 element model with a dike zone, pulled at 1 cm/yr on each side.
void dike_model() {
    reset_state();
    mesh.nx = 41;
    mesh.nz = 17;
    mesh.ny_inject = 2;
    mesh.inject_sides = 2.0;
    mesh.iinj1 = 20;
    mesh.iinj2 = 21;
    mesh.jinj1 = 1;
    mesh.jinj2 = 5;
    mesh.Tcinj = 6.e3;
    mesh.Tsol = 1000.0;
    mesh.Tliq = 1200.0;
    mesh.xlatheat = 4.e5;
    therm.t_bot = 1300.0;
    // Each side moves at 1 cm/yr, so injection at 2 and 1 cm/yr gives the printed 2.000 and 1.000.
    // One cm_per_yr is 0.01 m over 3.1558E7 s, about 3.17E-10 m/s.
    mesh.rate_inject_brittle = 2.0 * cm_per_yr;
    mesh.rate_inject_ductile = 1.0 * cm_per_yr;
    mesh.nbc_seg = 4;
    const int side[] = {1, 3, 2, 4};
    const int type[] = {10, 10, 1, 10};
    // The 5.0 and 7.0 are huge next to the two velocities, so the printed ratios would change
    // visibly if either were taken in.
    const double c1[] = {-cm_per_yr, cm_per_yr, 5.0, 7.0};  // only left and right x-velocities count
    for (int k = 1; k <= 4; ++k) {
        mesh.bc_side(k) = side[k - 1];
        mesh.bc_type(k) = type[k - 1];
        mesh.bc_coef1(k) = c1[k - 1];
    }
}

std::string printed() {
    ::testing::internal::CaptureStdout();
    verify_input();
    // Flushed while the capture is still on, so that lines held in the stdio buffer end up in the
    // captured text.
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

TEST(VerifyInput, DikeSummaryLines) {
    dike_model();
    const std::string rule(72, '-');
    EXPECT_EQ(printed(), rule + "\n" +
                             "Dike injects in elems iinj1,iinj2,jinj1,jinj2:   20   21    1    5\n"
                             "Tcinj, Tsol, Tliq, xlatheat=  6.0000E+03  1.0000E+03  1.2000E+03  4.0000E+05\n"
                             "Input rate_inject gives M_brittle=2.000\n"
                             "Input rate_inject gives M_ductile=1.000\n" +
                             rule + "\n");
}

TEST(VerifyInput, PassingCombinations) {
    struct Case {
        const char* name;
        void (*set)();
        std::string first_line;  // of what is printed
    };
    const Case cases[] = {
        {"no injection prints nothing", [] { mesh.ny_inject = 0; }, ""},
        {"solidus at the bottom temperature without latent heat",
         [] {
             // Equal to t_bot, the limit between the two latent heat rules: with zero latent heat
             // it passes.
             mesh.Tsol = 1300.0;
             mesh.xlatheat = 0.0;
         },
         std::string(72, '-')},
        {"solidus above the bottom temperature without latent heat",
         [] {
             mesh.Tsol = 1400.0;
             mesh.xlatheat = 0.0;
         },
         std::string(72, '-')},
        {"largest grid",
         [] {
             mesh.ny_inject = 0;
             // 601 x 201 nodes are 600 x 200 elements, exactly the capacity. One node more in
             // either direction is a failing case further down.
             mesh.nx = 601;
             mesh.nz = 201;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dike_model();
        c.set();
        const std::string out = printed();
        // An empty first_line stands for no output: the text up to the first line break is then
        // compared with the whole text, which fails once a full line was printed.
        EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line.empty() ? out : c.first_line);
        EXPECT_EQ(out.find("Verify_Input"), std::string::npos);
    }
    // Set up again because the last case left its large grid and ny_inject = 0 behind.
    dike_model();
    mesh.Tsol = 1400.0;
    mesh.xlatheat = 0.0;
    EXPECT_NE(printed().find("\nTsol>t_bot so NO LATENT HEAT added\nInput rate_inject"), std::string::npos);
}

// The printed lines of a failed check go to standard output; the death test sees them on
// standard error by pointing one at the other.
TEST(VerifyInputDeathTest, FailedChecksStopWithStatusOne) {
    struct Case {
        const char* name;
        void (*set)();
        const char* out;  // regular expression over what is printed
    };
    const Case cases[] = {
        {"grid beyond the arrays",
         [] {
             // One node column over the limit: 602 nodes are 601 elements, while the 201 rows of
             // nodes still fit.
             mesh.nx = 602;
             mesh.nz = 201;
         },
         "^Increase maximum array size in \"arrays.inc\"!!!\nnx, nz, mnx\\+1, mnz\\+1 = 602 201 601 201\n"
         "tolvena.inp statement 1: a grid of 601 x 200 elements is larger than the grid capacity of this build, "
         "600 x 200 elements \\(the CMake cache variables TOLVENA_MAX_NX and TOLVENA_MAX_NZ set it\\)\n$"},
        {"grid beyond the arrays in z", [] { mesh.nz = 202; },
         "^Increase maximum array size in \"arrays.inc\"!!!\nnx, nz, mnx\\+1, mnz\\+1 = 41 202 601 201\n"
         "tolvena.inp statement 1: a grid of 40 x 201 elements is larger"},
        {"no element column", [] { mesh.nx = 1; },
         "^tolvena.inp statement 1: a grid of 0 x 16 elements has no element: at least 1 x 1 and at most 600 x 200 "
         "elements \\(the grid capacity of this build\\)\n$"},
        {"negative element rows", [] { mesh.nz = -4; }, "^tolvena.inp statement 1: a grid of 40 x -5 elements has no"},
        {"latent heat although the solidus is above the bottom",
         [] {
             // Above the 1300 of t_bot, where latent heat has to be zero. The notice is printed
             // before the check stops the run.
             mesh.Tsol = 1400.0;
             mesh.xlatheat = 5.0;
         },
         "5.0000E\\+00\nTsol>t_bot so NO LATENT HEAT added\nVerify_Input: xlatheat not zero!! xlatheat= 5\n$"},
        {"no latent heat although the solidus is below the bottom", [] { mesh.xlatheat = 0.0; },
         "0.0000E\\+00\nVerify_Input: xlatheat=0 but Tsol < t_bot!!\n$"},
        {"injection mode 3", [] { mesh.ny_inject = 3; }, "-{72}\nny_inject=3 not tested yet\n$"},
        {"zone to the last column without injection",
         [] {
             // The zone limits are checked even with injection off; 41 equals nx, the last node
             // column.
             mesh.ny_inject = 0;
             mesh.iinj2 = 41;
         },
         "^Verify_Input: iinj2=nx or jinj2=nz not allowed \\(yet\\)\n$"},
        {"zone to the last row", [] { mesh.jinj2 = 17; },
         "-{72}\nVerify_Input: iinj2=nx or jinj2=nz not allowed \\(yet\\)\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The braces run in a child process, so the changed globals do not reach the next case. A
        // pattern opening with ^ also shows that nothing was printed before its text.
        EXPECT_EXIT(
            {
                dike_model();
                c.set();
                dup2(2, 1);
                verify_input();
            },
            ::testing::ExitedWithCode(1), c.out);
    }
}

}  // namespace
}  // namespace tolvena
