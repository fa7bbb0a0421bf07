// Helpers of the end-to-end tests: a fresh scratch directory per test and a run of the real
// program in it with its exit status and output captured.
#pragma once

#include <string>

namespace tolvena::testing {

struct RunResult {
    int status;       // exit status as the shell sees it (low 8 bits)
    std::string out;  // standard output
    std::string err;  // standard error
};

// A new empty directory under the system's temporary directory, removed by the destructor.
struct Scratch {
    std::string dir;
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void write(const std::string& name, const std::string& contents) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Runs the built program in this directory.
    RunResult run() const;
};

}  // namespace tolvena::testing
