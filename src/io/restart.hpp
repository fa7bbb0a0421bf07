// Save and restart files.
#pragma once

#include <string>
#include <vector>

#include "io/index.hpp"

namespace tolvena {

void savekolm();
void rskolm();

// Notes, before the parameter file is read (which rewrites "nxnz.0" for this start), the grid
// that the saves of the directory were written for, from "nxnz.0"; rskolm refuses to continue
// them on another grid. Nothing is noted without "_contents.rs" or a readable "nxnz.0".
void note_saved_grid();

// The record number that a "restart.rec" file names: its first integer. Ends the run with a
// message naming the file when it holds none.
int read_restart_choice(const std::string& path);

// The index line to continue from: the one with record number *chosen when given (the first
// such line), else the last. A torn line, or no such line, ends the run with the program's
// messages; index names the file in them.
IndexLine choose_restart_line(const std::vector<IndexLine>& lines, const int* chosen, const std::string& index);

// A new start refuses to run beside the record files of an earlier run whose index is gone:
// its first save would cut them to one record.
void refuse_orphan_records();

// A new start renames a "restart.rec" it finds to "restart.rec.unused" and says so in the log:
// there is no save to continue from, and left in place it would send the first later
// continuation back to that record, over the newer saves.
void set_aside_restart_choice();

// The record files a save writes, and their index.
std::vector<std::string> save_outputs();

}  // namespace tolvena
