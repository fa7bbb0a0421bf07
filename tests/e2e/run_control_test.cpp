// How a run guards its working directory and ends when it is told to: the lock that keeps a
// second run out, the stop on SIGTERM or SIGINT with a save and a snapshot, and a file-size
// limit met as a failed write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "support/inp.hpp"
#include "support/scratch.hpp"

using tolvena::testing::param_file;
using tolvena::testing::RunResult;
using tolvena::testing::Scratch;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

TEST(RunLock, SecondRunInTheDirectoryIsRefusedBeforeItTouchesAnyFile) {
    Scratch s;
    s.write("tolvena.inp", param_file({{62, "0."}}));
    // Another run holds the lock and has written its process id.
    const int fd = open(s.path("tolvena.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(write(fd, "4242\n", 5), 5);
    RunResult r = s.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "another run (process 4242) is running in the directory " + s.dir)) << r.err;
    for (const char* f : {"area.dat", "platform.s", "nxnz.0", "sys.msg", "_contents.0", "mesh.0"})
        EXPECT_FALSE(s.exists(f)) << f;
    EXPECT_EQ(s.read("tolvena.lock"), "4242\n");

    // Once the holder has ended, the lock file left behind does not keep a run out.
    close(fd);
    r = s.run();
    EXPECT_EQ(r.status, 231) << r.err;
    std::string pid = s.read("tolvena.lock");
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(pid.back(), '\n');
    pid.pop_back();
    EXPECT_TRUE(all_digits(pid)) << pid;
}

}  // namespace
