// The version text, from the values the build wrote in: the project version, the compiler, and
// the commit and compile flags of a header rewritten at every build.
#include "driver/version.hpp"

#include "build_commit.hpp"

namespace tolvena {

std::string version_text(const std::string& program) {
    return program + " " + TOLVENA_VERSION + "\n" + "commit: " + TOLVENA_COMMIT + "\n" +
           "build type: " + TOLVENA_BUILD_TYPE + "\n" + "compiler: " + TOLVENA_COMPILER + "\n" +
           "flags: " + TOLVENA_CXX_FLAGS + "\n";
}

}  // namespace tolvena
