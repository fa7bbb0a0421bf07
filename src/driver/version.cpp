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

std::string version_line() {
    return std::string("tolvena ") + TOLVENA_VERSION + ", commit " + TOLVENA_COMMIT;
}

std::string vector_instructions() {
    std::string s;
    const auto add = [&s](const char* name) {
        if (!s.empty()) s += ' ';
        s += name;
    };
#ifdef __SSE2__
    add("sse2");
#endif
#ifdef __SSE4_2__
    add("sse4.2");
#endif
#ifdef __AVX__
    add("avx");
#endif
#ifdef __AVX2__
    add("avx2");
#endif
#ifdef __AVX512F__
    add("avx512f");
#endif
#ifdef __ARM_NEON
    add("neon");
#endif
#ifdef __ARM_FEATURE_SVE
    add("sve");
#endif
    return s.empty() ? "none beyond the base instruction set" : s;
}

}  // namespace tolvena
