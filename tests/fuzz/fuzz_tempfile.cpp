// Fuzz target: the initial-temperature file named in the parameter file, read onto the nodes
// of a 4 x 3 element model.
#include <cstddef>
#include <cstdint>

#include "driver/state.hpp"
#include "fuzz/fuzz_support.hpp"
#include "setup/temp.hpp"

using namespace tolvena;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start();
    fuzz::load_grid_model(true);
    inout.irtemp = 1;
    name20_set(inout.tempfile, "temp.inp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::write_file("temp.inp", data, size);
    fuzz::until_stopped([] { init_temp(); });
    return 0;
}
