// A run whose output cannot be written is never reported as a normal end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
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
    EXPECT_EQ(s.read("sys.msg").find("Congratulations"), std::string::npos);
}

}  // namespace
}  // namespace tolvena::testing
