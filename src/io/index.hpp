// The text indexes of the record files: "_contents.0" (snapshots) and "_contents.rs" (saves).
// A line holds a record number right-aligned in 4 characters, one blank, the step number in 8,
// one blank and the model time in millions of years in a 6.2 field; both files are read and
// written here, one line at a time.
#pragma once

#include <string>
#include <vector>

#include "io/binfile.hpp"

namespace tolvena {

struct IndexLine {
    std::size_t lineno = 0;          // 1-based line in the file (0 for a line not yet written)
    std::string text;                // the line as read or as it will be written, without '\n'
    std::vector<std::string> items;  // its blank- or comma-separated items
    int fields = 0;                  // leading items readable as record, step, time: 0 to 3
    int rec = 0;
    int nloop = 0;
    double time_myr = 0.0;
    bool whole() const { return fields == 3; }
};

// The line for record rec written at step nloop and model time time_myr. A value too wide for
// its field is written in full, so that the line can always be read back.
IndexLine index_line(int rec, int nloop, double time_myr);

// The lines of an index text that are not blank, each read as far as its items allow.
std::vector<IndexLine> parse_index(const std::string& text);

// The lines of an index file; an empty list when the file does not exist. A file that exists
// but cannot be read ends the run with a message naming it.
std::vector<IndexLine> read_index(const std::string& file);

// Replaces an index file with the given lines, through a temporary file and a rename.
void write_index(const std::string& file, const std::vector<IndexLine>& lines, Sync sync);

}  // namespace tolvena
