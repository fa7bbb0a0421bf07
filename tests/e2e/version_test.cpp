// `tolvena --version`: the version, the commit of the tree the program was built from, and the
// flags of its real compile lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string run_version() {
    const std::string cmd = std::string("'") + TOLVENA_BIN + "' --version";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return {};
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    EXPECT_EQ(pclose(p), 0);
    return out;
}

std::string line_after(const std::string& text, const std::string& key) {
    const std::size_t p = text.find("\n" + key);
    if (p == std::string::npos) return {};
    const std::size_t a = p + 1 + key.size();
    return text.substr(a, text.find('\n', a) - a);
}

TEST(Version, NamesTheCommitAndTheRealCompileFlags) {
    const std::string out = run_version();
    EXPECT_EQ(out.rfind("tolvena ", 0), 0u) << out;
    const std::string commit = line_after(out, "commit: ");
    EXPECT_FALSE(commit.empty()) << out;
    const std::string flags = line_after(out, "flags: ");
    // the flags the build adds beside the compiler's defaults reach the text
    for (const char* f : {"-std=c++20", "-Wall", "-Wshadow=local"}) EXPECT_NE(flags.find(f), std::string::npos) << f;
    EXPECT_TRUE(flags.find("-O3") != std::string::npos || flags.find("-O1") != std::string::npos ||
                flags.find("-O0") != std::string::npos)
        << flags;
    EXPECT_FALSE(line_after(out, "compiler: ").empty()) << out;
}

}  // namespace
