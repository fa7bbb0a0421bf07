// Start-up check of the outputs: the log, the boundary-force history, the snapshot files the
// switches select and, when the run saves, the record files, with their indexes.
// reads: inout (dt_print, io_forc, dt_save and the snapshot switches)
#include "io/writable.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "io/output.hpp"
#include "io/restart.hpp"

namespace tolvena {

void check_outputs_writable() {
    std::vector<std::string> files{"sys.msg"};
    if (inout.dt_print != 0.0 && inout.io_forc == 1) files.emplace_back("forc.0");
    for (const auto& f : snapshot_outputs()) files.push_back(f);
    if (inout.dt_save != 0.0)
        for (const auto& f : save_outputs()) files.push_back(f);
    const auto refuse = [](const std::string& what, int err) {
        fatal("cannot write " + what + " (" + std::strerror(err) + "); the run stops before its first step");
    };
    for (const std::string& f : files) {
        // Opened for writing without creating or emptying it, and closed again at once.
        const int fd = open(f.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
        } else if (errno != ENOENT) {
            refuse(f, errno);
        }
    }
    // New files, and the indexes rewritten through a temporary file, need the directory.
    if (access(".", W_OK) != 0) refuse("the working directory", errno);
}

}  // namespace tolvena
