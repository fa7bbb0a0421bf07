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

// Makes dir the working directory for the guard's lifetime and restores the previous one when
// it ends, however the test leaves its scope. Routines that write their files into the working
// directory (logs, profiles, snapshots) then write into a scratch directory, never the tree.
class ScopedChdir {
  public:
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

  private:
    std::string previous_;
};

// A scratch directory that is the working directory while it lives.
struct ScratchCwd : Scratch {
    ScopedChdir here{dir};
};

}  // namespace tolvena::testing
