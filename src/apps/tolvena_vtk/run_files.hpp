// The snapshot files of a run directory as the converter reads them: the grid size of "nxnz.0",
// the byte order of "platform.s", the snapshot count of "_contents.0", the model times of
// "time.0" and every field file present, each checked to hold the records the index lists. A
// snapshot cut short past the index (a full disk) leaves a torn record in the file it stopped
// in: it is noted and not read.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvena::vtk {

// A run file that does not fit: its message names the file, the expected and the found size.
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Kind { node2, element, surface, points };

// A snapshot file of the run: its name without ".0", what its records hold and their unit.
struct FieldFile {
    std::string name;
    Kind kind;
    std::string unit;
    long long values = 0;  // values per record (points: both halves)
};

struct RunFiles {
    std::string dir;
    int nx = 0, nz = 0;  // node counts
    int nsnap = 0;
    std::vector<double> time_s;      // model time of each snapshot
    std::vector<FieldFile> files;    // the field files present, in the order of the table
    std::vector<std::string> notes;  // what was read around: a torn record past the index
};

// Reads and checks the run in dir; throws RunError.
RunFiles open_run(const std::string& dir);

// Points per record of a point file of size bytes holding the n records the index lists, or -1
// when the size does not tell. reached: a snapshot past the index got as far as the file (every
// file written before it holds a record more), so it may hold a whole or a torn record more;
// passed: that snapshot went on past it (a file written after it holds more than n records).
long long point_count(long long size, long long n, bool reached, bool passed);

// Record rec (1-based) of a field file as single-precision values.
std::vector<float> read_values(const RunFiles& run, const FieldFile& f, int rec);

}  // namespace tolvena::vtk
