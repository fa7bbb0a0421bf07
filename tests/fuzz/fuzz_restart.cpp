// Three saves of the small model, for the restart fuzz targets.
#include "fuzz/fuzz_restart.hpp"

#include <fstream>
#include <sstream>

#include "driver/state.hpp"
#include "fuzz/fuzz_support.hpp"
#include "io/restart.hpp"

namespace tolvena::fuzz {

std::string make_saves() {
    load_grid_model(true);
    inout.keep_last_save = 0;
    for (int k = 0; k < 3; ++k) {
        ++process.nloop;
        process.time += process.dt;
        savekolm();
    }
    std::ifstream in("_contents.rs", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace tolvena::fuzz
