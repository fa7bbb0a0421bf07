// The scratch workspace of the parameter tool and the child processes that run the
// simulator's own start-up in it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/tolvena_params/tool.hpp"
#include "driver/runlock.hpp"
#include "driver/state.hpp"
#include "driver/step.hpp"
#include "input/params.hpp"
#include "io/restart.hpp"
#include "io/writable.hpp"
#include "markers/particles.hpp"
#include "markers/tracers.hpp"
#include "surface/surf.hpp"

namespace tolvena::params_tool {

namespace fs = std::filesystem;

namespace {

const char* const restart_index = "_contents.rs";
const char* const log_file = "sys.msg";

// Side files the simulator opens by their fixed names.
const char* const fixed_side_files[] = {"phasedat.inp", "intrus.inp", "hydrother.inp", restart_index};

// mkdtemp fills in the X's in place, so tmpl holds the real name afterwards. The run directory
// sits one level below it, which leaves room for side files named "../x" inside the workspace.
std::string make_root() {
    std::string tmpl = (fs::temp_directory_path() / "tolvena-params-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        complain("cannot create a scratch directory under " + fs::temp_directory_path().string());
        std::exit(1);
    }
    std::error_code ec;
    fs::create_directory(tmpl + "/run", ec);
    if (ec) {
        complain("cannot create a scratch directory in " + tmpl);
        std::exit(1);
    }
    return tmpl;
}

// The stream is tested after close, because buffered text may fail to reach the disk only then.
bool write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    f.close();
    return static_cast<bool>(f);
}

// Lines appended to the log, without the step-and-time line that heads each message.
std::string log_messages(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    // A last line without a newline gains one here, so the texts joined in message() stay on
    // separate lines.
    while (std::getline(in, line))
        if (line.rfind("Loops: ", 0) != 0) out += line + "\n";
    return out;
}

bool is_stop_line(const std::string& line) {
    return line.rfind("STOP ", 0) == 0;
}

}  // namespace

// Standard output is flushed first so that the two streams keep their order when both go to the
// same place.
void complain(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "tolvena-params: %s\n", line.c_str());
}

// ok tells an empty file from a failed read: both return "", but an empty file leaves ok true,
// since the failed insertion marks ss and not f.
std::string read_text(const std::string& path, bool& ok) {
    std::ifstream f(path, std::ios::binary);
    ok = static_cast<bool>(f);
    if (!ok) return "";
    std::stringstream ss;
    ss << f.rdbuf();
    ok = !f.bad();
    return ss.str();
}

// run is built from root, so root must be declared before it in the class. The failure paths
// remove the directory by hand, because std::exit in a constructor never reaches the destructor.
Workspace::Workspace(const std::string& file) : root(make_root()), run(root + "/run") {
    std::error_code ec;
    source = fs::absolute(fs::path(file), ec).parent_path().string();
    bool ok = false;
    const std::string text = read_text(file, ok);
    // Opening a directory as a stream can succeed on Linux, so it is ruled out separately.
    if (!ok || fs::is_directory(file, ec)) {
        complain("cannot open " + file + " for reading");
        fs::remove_all(root, ec);
        std::exit(1);
    }
    if (!write_text(run + "/" + param_file_name, text)) {
        complain("cannot write the scratch copy in " + run);
        fs::remove_all(root, ec);
        std::exit(1);
    }
    for (const char* name : fixed_side_files) bring(name);
    mark_records();
}

// Takes the parameter text itself; source_dir serves to find the side files, and its restart
// records are not marked here.
Workspace::Workspace(const std::string& contents, const std::string& source_dir)
    : root(make_root()), run(root + "/run"), source(source_dir) {
    if (!write_text(run + "/" + param_file_name, contents)) {
        complain("cannot write the scratch copy in " + run);
        std::exit(1);
    }
    for (const char* name : fixed_side_files) bring(name);
}

void Workspace::mark_records() const {
    // a new start refuses to run beside restart records without their index: a one-byte file
    // of each name stands for the records here, which can be large
    std::error_code ec;
    // With the error code, an unreadable source directory gives an empty loop instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(source, ec)) {
        const std::string name = e.path().filename().string();
        // The length test keeps the subtraction from wrapping and asks for at least one character
        // before ".rs". The index is left out because bring() has copied the real one, which a
        // one-byte mark would overwrite.
        if (name.size() < 4 || name.compare(name.size() - 3, 3, ".rs") != 0 || name == restart_index) continue;
        std::error_code size_ec;
        if (!e.is_regular_file(size_ec) || e.file_size(size_ec) == 0 || size_ec) continue;
        write_text(run + "/" + name, "x");
    }
}

Workspace::~Workspace() {
    std::error_code ec;
    fs::remove_all(root, ec);
}

// With the run directory /tmp/t/run, "../a.inp" becomes /tmp/t/a.inp and is copied, while
// "../../a.inp" becomes /tmp/a.inp, is "../a.inp" relative to the root, and is dropped. A missing
// source file is skipped silently, leaving the simulator's own start-up to deal with its absence.
void Workspace::bring(const std::string& name) const {
    if (name.empty() || fs::path(name).is_absolute()) return;  // an absolute name is read where it is
    const fs::path from = fs::path(source) / name;
    const fs::path to = (fs::path(run) / name).lexically_normal();
    // a name that climbs out of the run directory is mirrored only while it stays in the workspace
    const std::string rel = to.lexically_relative(root).string();
    if (rel.empty() || rel.rfind("..", 0) == 0) return;
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) return;
    fs::create_directories(to.parent_path(), ec);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

std::string ChildResult::message() const {
    std::string m = log;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line))
        if (!is_stop_line(line)) m += line + "\n";
    return m + out;
}

// Tries the sources in order: the first useful line of standard error, the first log line, the
// last non-empty line of standard output, then the bare status.
std::string ChildResult::first_line() const {
    std::istringstream e(err);
    std::string line;
    while (std::getline(e, line))
        if (!line.empty() && !is_stop_line(line)) return line;
    std::istringstream l(log);
    if (std::getline(l, line) && !line.empty()) return line;
    // a check that prints its reason on standard output: the last line printed
    std::string last;
    std::istringstream o(out);
    while (std::getline(o, line))
        if (!line.empty()) last = line;
    if (!last.empty()) return last;
    return std::string("the run stops with status ") + std::to_string(status);
}

// Runs body in a forked child, so that its changes to global state and the working directory, or a
// stop of the whole process, leave the parent untouched. Results come back through files and the
// exit status.
ChildResult run_child(const Workspace& ws, const std::function<void()>& body) {
    static int serial = 0;
    ++serial;
    const std::string out_file = ws.path(std::string("out.") + std::to_string(serial));
    const std::string err_file = ws.path(std::string("err.") + std::to_string(serial));
    const std::string log_path = ws.run + "/" + log_file;
    std::error_code ec;
    // Clears messages left by anything that ran here before, so that r.log belongs to this child.
    fs::remove(log_path, ec);
    // Text still buffered at the fork would be copied into the child and written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        complain("cannot start a child process");
        std::exit(1);
    }
    if (pid == 0) {
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 125 means that the child could not be set up and body never ran.
        if (out < 0 || err < 0 || chdir(ws.run.c_str()) != 0) _exit(125);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        body();
        // _exit skips the stdio flush as well as the exit handlers inherited from the parent, so
        // the output must be flushed by hand.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    int raw = 0;
    // A signal can interrupt waitpid, so the wait is repeated.
    while (waitpid(pid, &raw, 0) < 0) {
    }
    ChildResult r{};
    // An exit with 3 gives 3; death by signal 11 gives 128 + 11 = 139.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    bool ok = false;
    r.out = read_text(out_file, ok);
    r.err = read_text(err_file, ok);
    r.log = log_messages(read_text(log_path, ok));
    fs::remove(log_path, ec);
    return r;
}

ChildResult outputs_writable(const Workspace& ws, const std::string& file) {
    std::error_code ec;
    // Made absolute before the fork, because the child changes directory before it reads the file.
    const std::string path = fs::absolute(fs::path(file), ec).string();
    return run_child(ws, [&] {
        // in the user's directory: this check only opens the outputs without creating or
        // changing them, and tests the directory
        if (chdir(ws.source.c_str()) != 0) return;
        process.sec_year = seconds_per_year;
        read_param_file(path);
        check_outputs_writable();
    });
}

void bring_tempfile(const Workspace& ws) {
    // The name is read in a child because reading fills the global parameters. The copied file is
    // on disk and outlasts the child, whose result is ignored.
    run_child(ws, [&] {
        read_param_file(param_file_name);
        if (inout.irtemp > 0) ws.bring(name20_trim(inout.tempfile));
    });
}

// Meant as a body for run_child: it looks for the index by relative name, so the current directory
// must be the run directory, and it fills global state.
void start_up() {
    process.sec_year = seconds_per_year;
    read_params();
    if (access(restart_index, F_OK) == 0) return;  // a continuation restores the saved state instead
    refuse_orphan_records();
    setkolm();
    process.ifresh = 1;
    if (tracers.tr_on > 0) init_tracer();
    if (tracers.surf_on > 0) init_surf();
    if (particles.part_per_el > 0) particle_seed();
}

// Returns the process id of the holder of a lock on the directory's lock file, or "" if there is
// none.
std::string run_holding(const std::string& dir) {
    struct stat st {};
    if (stat((dir + "/" + lock_file).c_str(), &st) != 0) return "";
    bool ok = false;
    std::string holder = read_text(dir + "/" + lock_file, ok);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    // lines such as "3: FLOCK  ADVISORY  WRITE 4711 fe:00:10953035 0 EOF"; waiters are marked "->"
    std::istringstream locks(read_text("/proc/locks", ok));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream f(line);
        std::string n, kind, mode, access_mode, pid, id;
        f >> n >> kind >> mode >> access_mode >> pid >> id;
        // In a waiter's line "->" takes the place of the kind, so this test drops it too.
        if (kind != "FLOCK") continue;
        unsigned maj = 0, min = 0;
        unsigned long long ino = 0;
        // The device numbers are hexadecimal and the inode decimal: "fe:00:10953035" gives 254, 0
        // and 10953035.
        if (std::sscanf(id.c_str(), "%x:%x:%llu", &maj, &min, &ino) != 3 || ino != st.st_ino) continue;
        // the same file, or a lock on a file of that inode whose holder wrote its id into it
        if ((maj == major(st.st_dev) && min == minor(st.st_dev)) || pid == holder) return pid;
    }
    return "";
}

bool write_atomic(const std::string& target, const std::string& text, std::string& error) {
    // a link is followed, so that the file it names is replaced and the link stays
    std::error_code ec;
    std::string path = target;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        path = fs::weakly_canonical(target, ec).string();
        if (ec) {
            error = "cannot follow the link " + target;
            return false;
        }
    }
    // The temporary file lies in the target's own directory because rename cannot cross file
    // systems.
    std::string tmp = path + ".tmp-XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        error = "cannot create a temporary file beside " + path;
        return false;
    }
    struct stat st {};
    // mkstemp creates the file with mode 0600; an existing target's permissions are carried over,
    // and a new file keeps 0600.
    if (stat(path.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        // write may take just part of the text, so the loop goes on from done.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    ok = ok && fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even after an earlier
    // failure.
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        error = "write error on " + path + " (disk full?); the file is unchanged";
    }
    return ok;
}

}  // namespace tolvena::params_tool
