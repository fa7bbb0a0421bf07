// Fuzz target: the intrusion schedule "intrus.inp", read and fitted to a 4 x 3 element model,
// then one intrusion made with it.
#include <cstddef>
#include <cstdint>

#include "driver/state.hpp"
#include "fuzz/fuzz_support.hpp"
#include "thermal/intrusions.hpp"

using namespace tolvena;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start();
    fuzz::load_grid_model(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    intrus = Intrus{};  // a value the file leaves out (a null value) is not one of the last input
    fuzz::write_file("intrus.inp", data, size);
    fuzz::until_stopped([] {
        readintrusions();
        if (hooks.intrus_on == 1) {
            seed_intrusions(1);
            therm.dt_therm = 1.0e3 * process.sec_year;
            makeintrusions();
        }
    });
    return 0;
}
