// Parameter files for tests: the statements of tests/support/base.inp, with chosen statements replaced.
// Statement n of the result is the data text given for n, or the example's; a statement the
// example lacks (zone tables 5 and 7) is inserted in order. Multi-line statements (tables)
// are given as one string with '\n' between lines.
#pragma once

#include <map>
#include <string>

namespace tolvena::testing {

using Overrides = std::map<int, std::string>;

// The whole parameter file text.
std::string param_file(const Overrides& replace = {});

// The data text of statement n of the example (empty if it has none).
std::string example_statement(int n);

// The same for any commented parameter file (an example model's tolvena.inp): its statements
// with chosen ones replaced, and the data text of one statement.
std::string param_file_from(const std::string& file, const Overrides& replace);
std::string statement_of(const std::string& file, int n);

// Heat only in a 4 x 30 column, cooling from 1000 deg C at a top held at 0 on a fixed 3 kyr
// step; saves every 102 kyr (34 steps), so saves of a continued run fall at the times of the
// others. `extra` replaces further statements.
Overrides heat_column(const std::string& time_max_kyr, const Overrides& extra = {});

}  // namespace tolvena::testing
