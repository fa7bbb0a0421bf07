// Checks of parameter combinations the model cannot handle, and the summary of the
// dike-injection settings, all on standard output. A failed check ends the run (status 1).
// reads: mesh (nx, nz, injection zone and magma settings, boundary segments), therm.t_bot
#include "input/verify.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/codes.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

// Tests the grid against the capacity of the build, then prints the dike settings and stops on
// combinations that are refused. The grid test runs first in verify_input, before any table is
// read. grid_size_problem only builds a message, so a caller can test the grid without ending the
// run, and stop_on_grid_size turns a non-empty message into a stop. All values come from the
// shared mesh and therm records, which must be filled beforehand.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
}

[[noreturn]] void stop_with(const std::string& line) {
    stop_failure(line);
}

}  // namespace

std::string grid_size_problem() {
    const int nx = mesh.nx;  // node counts
    const int nz = mesh.nz;
    // Nodes are one more than elements, so nx = 121 is reported as 120 elements. The message
    // speaks of elements while the tests below compare node counts.
    const std::string grid = std::to_string(nx - 1) + " x " + std::to_string(nz - 1) + " elements";
    const std::string limit = std::to_string(mnx) + " x " + std::to_string(mnz) + " elements";
    if (nx > mnx1 || nz > mnz1)
        return "tolvena.inp statement 1: a grid of " + grid + " is larger than the grid capacity of this build, " +
               limit + " (the CMake cache variables TOLVENA_MAX_NX and TOLVENA_MAX_NZ set it)";
    // One element needs two nodes in each direction. This test comes second, so a grid too large
    // one way and too small the other is reported as too large.
    if (nx < 2 || nz < 2)
        return "tolvena.inp statement 1: a grid of " + grid + " has no element: at least 1 x 1 and at most " + limit +
               " (the grid capacity of this build)";
    return "";
}

void stop_on_grid_size() {
    const std::string problem = grid_size_problem();
    if (problem.empty()) return;
    // Repeats the capacity test because a grid with too few nodes also gives a problem, but gets
    // only the final message.
    if (mesh.nx > mnx1 || mesh.nz > mnz1) {
        say("Increase maximum array size in \"arrays.inc\"!!!");
        say("nx, nz, mnx+1, mnz+1 = " + std::to_string(mesh.nx) + " " + std::to_string(mesh.nz) + " " +
            std::to_string(mnx1) + " " + std::to_string(mnz1));
    }
    fatal(problem);
}

void verify_input() {
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    stop_on_grid_size();

    const std::string rule(72, '-');
    if (mesh.ny_inject > 0) {
        say(rule);
        say(fmt("(A,4i5)", {std::string("Dike injects in elems iinj1,iinj2,jinj1,jinj2:"), mesh.iinj1, mesh.iinj2,
                            mesh.jinj1, mesh.jinj2}));
        say(fmt("(A,4es12.4)",
                {std::string("Tcinj, Tsol, Tliq, xlatheat="), mesh.Tcinj, mesh.Tsol, mesh.Tliq, mesh.xlatheat}));
        // Latent heat must be zero when Tsol lies above the bottom temperature and nonzero when it
        // lies below: Tsol 1000 with t_bot 1300 and xlatheat 0 stops the run. Equal temperatures
        // pass with either value.
        if (mesh.Tsol > therm.t_bot) {
            say("Tsol>t_bot so NO LATENT HEAT added");
            if (mesh.xlatheat != 0.0)
                stop_with("Verify_Input: xlatheat not zero!! xlatheat= " + free_real(mesh.xlatheat));
        } else if (mesh.xlatheat == 0.0 && therm.t_bot > mesh.Tsol) {
            stop_with("Verify_Input: xlatheat=0 but Tsol < t_bot!!");
        }
        // spreading speed: the prescribed horizontal velocities of the left and right sides
        double s = 0.0;
        // Absolute values are summed, so sides moving apart at -1 and +1 give 2 instead of
        // cancelling to 0.
        for (int k = 1; k <= mesh.nbc_seg; ++k)
            if ((mesh.bc_side(k) == side_code::left || mesh.bc_side(k) == side_code::right) &&
                mesh.bc_type(k) == bc_code::vx)
                s += std::fabs(mesh.bc_coef1(k));
        say(fmt("(A,f5.3)",
                {std::string("Input rate_inject gives M_brittle="), mesh.inject_sides * mesh.rate_inject_brittle / s}));
        say(fmt("(A,f5.3)",
                {std::string("Input rate_inject gives M_ductile="), mesh.inject_sides * mesh.rate_inject_ductile / s}));
        say(rule);
    }
    if (mesh.ny_inject == dike_mode::untested) stop_with("ny_inject=3 not tested yet");
    // Elements end at nx-1 and nz-1, so a zone ending at nx or nz would reach past the last one.
    // This is tested whatever ny_inject is.
    if (mesh.iinj2 == nx || mesh.jinj2 == nz) stop_with("Verify_Input: iinj2=nx or jinj2=nz not allowed (yet)");
}

}  // namespace tolvena
