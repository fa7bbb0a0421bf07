// Fuzz target: the phase file "phasedat.inp", read over the phases of a 4 x 3 element model
// and then used to find the viscous phases, as a new start and a continuation do.
#include <cstddef>
#include <cstdint>

#include "driver/state.hpp"
#include "fuzz/fuzz_support.hpp"
#include "setup/phase.hpp"

using namespace tolvena;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start();
    fuzz::load_grid_model(true);
    inout.irphase = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::write_file("phasedat.inp", data, size);
    fuzz::until_stopped([] {
        init_phase();
        set_ivis_present();
    });
    return 0;
}
