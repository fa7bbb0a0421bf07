// The parameter file "tolvena.inp": every statement read into the state records, the unit conversions, node counts and
// the side files. One table describes every value of the file: its statement, member, type, meaning, unit in the file,
// conversion to the unit kept in the state and allowed values; the reader, its diagnostics and the parameter tools all
// work from it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "input/codes.hpp"
#include "input/freefmt.hpp"

namespace tolvena {

inline constexpr const char* param_file_name = "tolvena.inp";

// How a value read is turned into the unit kept in the state.
enum class Conv {
    none,
    kyr_to_s,           // thousands of years to seconds (value x 1000 x sec_year)
    mw_to_w_flux,       // a bottom heat flux (itemp_bc 2) from mW/m2 to W/m2; a temperature is kept
    elements_to_nodes,  // an element count becomes the node count, one more
};

// One value (or a run of values) of a statement. `span` 0: a scalar; -1: entry k of a
// table filled by repeated statements; n > 0: entries 1..n of a table in one statement.
struct ParamField {
    const char* name;
    ItemKind kind;
    void* (*at)(int k);
    int span;
};

// One member of the parameter file.
struct ParamRow {
    int stmt;
    ParamField field;
    const char* meaning;
    const char* unit = "";                 // unit as written in the file ("" for counts, switches, ratios)
    Conv conv = Conv::none;                // conversion to the unit kept in the state
    const char* allowed = "";              // values and ranges the checks enforce, in words
    std::span<const CodeName> codes = {};  // named values of a code or switch
};

// One statement of the file: what it holds and how often it is read.
struct StatementInfo {
    int stmt;
    const char* title;
    const char* repeat;     // "" once; otherwise how many times it is read
    const char* side_file;  // "" or the side file the statement brings in
};

// Every member of the file, in file order.
std::span<const ParamRow> param_rows();
// The 68 statements, in file order.
std::span<const StatementInfo> param_statements();
// The unit kept in the state, and the conversion in words ("" when the value is kept as read).
const char* state_unit(const ParamRow& row);
const char* conversion_text(Conv conv);

// The simulator's start: reads "tolvena.inp" of the working directory, writes "platform.s",
// echoes irphase, runs the checks, reads the intrusion and hydrothermal files, verifies the
// input and then writes "nxnz.0". A failure ends the run with its message and status, and
// leaves "nxnz.0" as it was.
void read_params();
void readmoreparams();

// Reads the statements of a parameter file into the state, as the simulator does, without
// writing any file or line of output. With a trace, records where each statement and value
// stands in the file. A failure ends the process with the simulator's message and status.
void read_param_file(const std::string& path, ReadTrace* trace = nullptr);

// Refuses parameter values that would send a later routine outside the grid or its tables
// (layer rows, inhomogeneity boxes, boundary-segment nodes, the perturbation box, the
// injection zone), that select a mode no routine handles, or reals beyond the range of the
// single-precision snapshots and saves; message and status 1.
void check_ranges();

// The same checks, each run whatever the others found: the message of every value refused,
// in the order check_ranges meets them (the first one is the message check_ranges stops with).
std::vector<std::string> range_problems();

}  // namespace tolvena
