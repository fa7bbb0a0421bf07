// Shared set-up of the fuzz targets: each runs in a scratch working directory of its own, and
// the program's stop helpers unwind back to the target instead of ending the process, so a
// refused input is an ordinary outcome and only a crash, a hang, a leak or a sanitizer report
// is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvena::fuzz {

// Thrown by the stop hook in place of ending the process.
struct Stopped {
    int status;
};

// Makes and enters the scratch directory and sets the stop hook; call once, first.
void start();

// Writes the bytes of an input to a file of the scratch directory.
void write_file(const std::string& name, const std::uint8_t* data, std::size_t size);

// Reads the parameter file tests/fuzz/grid.inp (a 4 x 3 element model) into the state; with
// new_start the model is built as a new start would build it.
void load_grid_model(bool new_start);

// Runs f and takes a stop of the program as the end of the read.
template <class F>
void until_stopped(F f) {
    try {
        f();
    } catch (const Stopped&) {
    }
}

}  // namespace tolvena::fuzz
