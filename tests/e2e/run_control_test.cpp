// How a run guards its working directory and ends when it is told to: the lock that keeps a
// second run out, the stop on SIGTERM or SIGINT with a save and a snapshot, and a file-size
// limit met as a failed write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "support/inp.hpp"
#include "support/scratch.hpp"

using tolvena::testing::heat_column;
using tolvena::testing::Overrides;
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

// Starts the program in the scratch directory, its output in run.out and run.err, with an
// optional limit on the size of the files it writes (bytes). Returns its process id.
pid_t spawn(const Scratch& s, rlim_t file_limit = RLIM_INFINITY) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(s.dir.c_str()) != 0) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        if (file_limit != RLIM_INFINITY) {
            const rlimit rl{file_limit, file_limit};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(127);
        }
        execl(TOLVENA_BIN, TOLVENA_BIN, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Exit status as the shell shows it: the low 8 bits, or 128 + the signal that killed it.
int wait_for(pid_t pid) {
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Waits until the run has made its new start (the first snapshot is listed); false if it
// ended before.
bool wait_for_first_snapshot(const Scratch& s, pid_t pid) {
    for (int k = 0; k < 6000; ++k) {
        if (s.exists("_contents.0")) return true;
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string last_line(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const std::size_t b = text.rfind('\n', end);
    return text.substr(b == std::string::npos ? 0 : b + 1, end - (b == std::string::npos ? 0 : b + 1) + 1);
}

// The step number and the time field of an index line ("   3     1234   0.12").
std::string step_and_time(const std::string& line) {
    return line.size() > 5 ? line.substr(5) : line;
}

// A long run of heat transport alone in the heat column, with saves and snapshots far apart, so
// that only the stop writes them.
Overrides long_run() {
    return heat_column("1.e9", {{63, "1.e8"}, {64, "1.e8"}, {67, "1.e8"}});
}

TEST(StopSignal, RunStopsAfterTheStepWithASaveAndASnapshotAndContinuesFromThem) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Scratch s;
        s.write("tolvena.inp", param_file(long_run()));
        const pid_t pid = spawn(s);
        ASSERT_TRUE(wait_for_first_snapshot(s, pid)) << s.read("run.err");

        // While it runs, a second run in the directory is refused and names it.
        const RunResult second = s.run();
        EXPECT_EQ(second.status, 1);
        EXPECT_TRUE(contains(second.err, "another run (process " + std::to_string(pid) + ")")) << second.err;

        ASSERT_EQ(kill(pid, sig), 0);
        EXPECT_EQ(wait_for(pid), 75) << s.read("run.err");
        const std::string log = s.read("sys.msg");
        const std::string said = "stopped by signal " + std::to_string(sig) + " at time ";
        EXPECT_TRUE(contains(log, said)) << log;
        EXPECT_TRUE(contains(log, "\nend: exit status 75 after ")) << log;
        EXPECT_TRUE(contains(s.read("run.err"), "STOP 75")) << s.read("run.err");

        // The save and the snapshot are of the same step, the one the log names.
        const std::string save = last_line(s.read("_contents.rs"));
        const std::string snap = last_line(s.read("_contents.0"));
        ASSERT_FALSE(save.empty());
        EXPECT_EQ(step_and_time(save), step_and_time(snap));
        EXPECT_EQ(snap.substr(0, 4), "   2");  // the new start's snapshot, then the stop's
        const int step = std::stoi(save.substr(5, 8));
        EXPECT_GT(step, 0);
        EXPECT_TRUE(contains(log, "(step " + std::to_string(step) + ")")) << log;

        // A continuation goes on from that save.
        Overrides end_now = long_run();
        end_now[62] = "0.";
        s.write("tolvena.inp", param_file(end_now));
        const RunResult cont = s.run();
        EXPECT_EQ(cont.status, 231) << cont.err;
        EXPECT_TRUE(contains(cont.out, "you CONTINUE from   " + std::to_string(step + 1) + " step")) << cont.out;
    }
}

TEST(StopSignal, FileSizeLimitIsAFailedWriteWithTheProgramsMessage) {
    Scratch s;
    s.write("tolvena.inp", param_file({{62, "0."}}));
    // The first snapshot's grid file (8 bytes per node of 41 x 17) is past this limit.
    const pid_t pid = spawn(s, 4096);
    EXPECT_EQ(wait_for(pid), 1);
    const std::string err = s.read("run.err");
    EXPECT_TRUE(contains(err, "(file size limit reached); the run stops")) << err;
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
