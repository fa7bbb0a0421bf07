// Scratch directories and runs of the built program for the end-to-end tests.
#include "support/scratch.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolvena::testing {

namespace fs = std::filesystem;

Scratch::Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "tolvena-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
}

Scratch::~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void Scratch::write(const std::string& name, const std::string& contents) const {
    std::ofstream f(path(name), std::ios::binary);
    f << contents;
}

std::string Scratch::read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool Scratch::exists(const std::string& name) const {
    return fs::exists(path(name));
}

RunResult Scratch::run() const {
    const std::string cmd = "cd '" + dir + "' && '" + TOLVENA_BIN + "' >stdout.txt 2>stderr.txt </dev/null";
    const int raw = std::system(cmd.c_str());
    RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read("stdout.txt"), read("stderr.txt")};
    return r;
}

// A test that cannot enter or leave its scratch directory would go on writing into the wrong
// place: it stops the test program at once instead.
ScopedChdir::ScopedChdir(const std::string& dir) {
    std::error_code ec;
    previous_ = fs::current_path(ec).string();
    if (ec || chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s the working directory\n", dir.c_str());
        std::abort();
    }
}

ScopedChdir::~ScopedChdir() {
    if (chdir(previous_.c_str()) != 0) {
        std::fprintf(stderr, "cannot return to the working directory %s\n", previous_.c_str());
        std::abort();
    }
}

}  // namespace tolvena::testing
