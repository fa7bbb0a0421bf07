// Fuzz target: the restart index "_contents.rs", read by a continuation beside the record
// files of three saves.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_restart.hpp"
#include "fuzz/fuzz_support.hpp"
#include "io/restart.hpp"

using namespace tolvena;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start();
    fuzz::make_saves();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::write_file("_contents.rs", data, size);
    unlink("restart.rec");
    fuzz::until_stopped([] { rskolm(); });
    return 0;
}
