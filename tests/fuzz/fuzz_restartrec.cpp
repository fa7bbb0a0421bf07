// Fuzz target: the record choice "restart.rec", read by a continuation beside three saves
// and their index.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_restart.hpp"
#include "fuzz/fuzz_support.hpp"
#include "io/restart.hpp"

using namespace tolvena;

namespace {
std::string index_text;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start();
    index_text = fuzz::make_saves();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A continuation from a chosen record cuts the index after it: each input starts from all three.
    fuzz::write_file("_contents.rs", reinterpret_cast<const std::uint8_t*>(index_text.data()), index_text.size());
    fuzz::write_file("restart.rec", data, size);
    fuzz::until_stopped([] { rskolm(); });
    return 0;
}
