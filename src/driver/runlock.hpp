// The run lock: one run per working directory. An exclusive lock on "tolvena.lock", which the
// kernel releases when the process ends however it ends, so a crashed or killed run never
// leaves a stale lock behind.
#pragma once

namespace tolvena {

// Name of the lock file in the working directory.
inline constexpr const char* lock_file = "tolvena.lock";

// Takes the lock before anything else is read or written, and writes this process's id into
// the lock file. When another run holds it, ends with status 1 and a message naming the
// directory and the holder's process id.
void take_run_lock();

}  // namespace tolvena
