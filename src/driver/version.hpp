// What a build is: the program version, the commit it was built from and the compiler with the
// flags of its compile lines, for `--version` of the simulator and its helper programs.
#pragma once

#include <string>

namespace tolvena {

// "<program> <version>" and the lines "commit: ...", "build type: ...", "compiler: ...",
// "flags: ...", each ending in a newline.
std::string version_text(const std::string& program);

// "tolvena <version>, commit <commit>", for the log's start record.
std::string version_line();

// The vector instruction sets the build may use, as the compiler was told (its -march):
// "sse2 sse4.2 avx avx2" and the like (fused multiply-add is never contracted).
std::string vector_instructions();

}  // namespace tolvena
