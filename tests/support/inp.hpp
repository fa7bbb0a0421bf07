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

}  // namespace tolvena::testing
