// What a build is: the program version, the commit it was built from and the compiler with the
// flags of its compile lines, for `--version` of the simulator and its helper programs.
#pragma once

#include <string>

namespace tolvena {

// "<program> <version>" and the lines "commit: ...", "build type: ...", "compiler: ...",
// "flags: ...", each ending in a newline.
std::string version_text(const std::string& program);

}  // namespace tolvena
