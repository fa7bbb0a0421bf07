// Fuzz target: the hydrothermal settings "hydrother.inp", read and then used for the
// conductivity of every element of a 4 x 3 element model.
#include <cstddef>
#include <cstdint>

#include "driver/state.hpp"
#include "fuzz/fuzz_support.hpp"
#include "thermal/hydro.hpp"

using namespace tolvena;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start();
    fuzz::load_grid_model(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::write_file("hydrother.inp", data, size);
    fuzz::until_stopped([] {
        readhydro();
        volatile double sum = 0.0;
        for (int i = 1; i <= mesh.nx - 1; ++i)
            for (int j = 1; j <= mesh.nz - 1; ++j) sum = sum + hydrocond(i, j);
    });
    return 0;
}
