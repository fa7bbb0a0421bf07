// Scratch directory, stop hook and the small model of the fuzz targets.
#include "fuzz/fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "driver/step.hpp"
#include "input/params.hpp"

namespace tolvena::fuzz {

namespace {

// Set by start() and read again by remove_scratch() at exit, when the working directory is still
// the one to be deleted.
std::string scratch;

void remove_scratch() {
    // With an error_code a failed removal is ignored; an exception leaving an exit handler would
    // call std::terminate.
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

// The exception unwinds from the stopping code to until_stopped(), which catches Stopped and lets
// the target go on to its next input.
[[noreturn]] void throw_stop(int status) {
    throw Stopped{status};
}

}  // namespace

void start() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tolvena-fuzz-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl holds the real directory name
    // afterwards.
    if (mkdtemp(tmpl.data()) == nullptr || chdir(tmpl.c_str()) != 0) std::abort();
    scratch = tmpl;
    std::atexit(remove_scratch);
    set_stop_hook(throw_stop);
}

void write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!f) std::abort();
}

void load_grid_model(bool new_start) {
    std::ifstream in(std::string(TOLVENA_SOURCE_DIR) + "/tests/fuzz/grid.inp", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // A missing grid.inp also shows up here as empty text.
    if (text.empty()) std::abort();
    write_file("tolvena.inp", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    process.sec_year = 3.1558e7;
    read_params();
    if (new_start) setkolm();
}

}  // namespace tolvena::fuzz
