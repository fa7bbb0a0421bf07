// Fuzz target: the parameter file "tolvena.inp", read and checked as at start-up.
#include <cstddef>
#include <cstdint>

#include "driver/state.hpp"
#include "fuzz/fuzz_support.hpp"
#include "input/params.hpp"

using namespace tolvena;

namespace {

// The records that the reader fills (the small ones: not the node tables), as they are before
// any read: each input starts from them, so that a finding does not depend on the inputs run
// before it.
struct Records {
    Mesh mesh;
    KolmCtrl kolm_ctrl;
    Process process;
    Inout inout;
    Stress stress;
    Therm therm;
    Rheol rheol;
    Tracers tracers;
    Particles particles;
    Intrus intrus;
    Hydroth hydroth;
    Hooks hooks;
};
Records* pristine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start();
    pristine =
        new Records{mesh, kolm_ctrl, process, inout, stress, therm, rheol, tracers, particles, intrus, hydroth, hooks};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mesh = pristine->mesh;
    kolm_ctrl = pristine->kolm_ctrl;
    process = pristine->process;
    inout = pristine->inout;
    stress = pristine->stress;
    therm = pristine->therm;
    rheol = pristine->rheol;
    tracers = pristine->tracers;
    particles = pristine->particles;
    intrus = pristine->intrus;
    hydroth = pristine->hydroth;
    hooks = pristine->hooks;
    process.sec_year = 3.1558e7;
    fuzz::write_file("tolvena.inp", data, size);
    fuzz::until_stopped([] { read_params(); });
    return 0;
}
