// The check, made once at start-up, that every file the run will write can be written, so that
// a read-only file is found before the first step rather than at the first snapshot or save.
#pragma once

namespace tolvena {

void check_outputs_writable();

}  // namespace tolvena
