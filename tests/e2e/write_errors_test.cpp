// A run whose output cannot be written is never reported as a normal end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/inp.hpp"
#include "support/scratch.hpp"

namespace tolvena::testing {
namespace {

TEST(WriteErrors, FullStandardOutputEndsWithStatusOne) {
    Scratch s;
    s.write("tolvena.inp", param_file());
    const std::string cmd = "cd '" + s.dir + "' && '" + TOLVENA_BIN + "' >/dev/full 2>stderr.txt </dev/null";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_NE(s.read("stderr.txt").find("write error on standard output"), std::string::npos) << s.read("stderr.txt");
    const std::string log = s.read("sys.msg");
    EXPECT_EQ(log.find("Congratulations"), std::string::npos);
    EXPECT_NE(log.find("\nwrite error on standard output"), std::string::npos) << log;
    EXPECT_NE(log.find("\nend: exit status 1 after "), std::string::npos) << log;
}

// A file on a full device: the message, on standard error and in the log, gives the system's
// reason, and the log the status.
TEST(WriteErrors, FailedWriteNamesTheFileAndTheSystemsReason) {
    Scratch s;
    s.write("tolvena.inp", param_file());
    std::filesystem::create_symlink("/dev/full", s.path("temp.0"));
    const RunResult r = s.run();
    EXPECT_EQ(r.status, 1);
    const std::string said = "write error on temp.0 (no space left on device); the run stops";
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    const std::string log = s.read("sys.msg");
    EXPECT_NE(log.find("\n" + said + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nend: exit status 1 after "), std::string::npos) << log;
}

}  // namespace
}  // namespace tolvena::testing
