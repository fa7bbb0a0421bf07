// The program's OpenMP threads spin briefly before they sleep, unless the user chose how they
// wait: the runtime's own report of its settings (OMP_DISPLAY_ENV) shows what it read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/inp.hpp"
#include "support/scratch.hpp"

namespace tolvena {
namespace {

using testing::Scratch;

// Sets or (value nullptr) unsets a variable for one scope, restoring what the test had.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* was = std::getenv(name);
        had_ = was != nullptr;
        if (had_) was_ = was;
        if (value == nullptr)
            unsetenv(name);
        else
            setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, was_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    bool had_;
    std::string was_;
};

TEST(Spin, ShortUnlessTheUserChoseHowThreadsWait) {
    struct Case {
        const char* name;
        const char* wait_policy;  // OMP_WAIT_POLICY, nullptr: not set
        const char* spin_count;   // GOMP_SPINCOUNT, nullptr: not set
        const char* shown;        // the runtime's spin count
    };
    const Case cases[] = {
        {"nothing set", nullptr, nullptr, "GOMP_SPINCOUNT = '10000'"},
        {"passive", "passive", nullptr, "GOMP_SPINCOUNT = '0'"},
        {"active", "active", nullptr, "GOMP_SPINCOUNT = '30000000000'"},
        {"a spin count", nullptr, "77", "GOMP_SPINCOUNT = '77'"},
    };
    const ScopedEnv display("OMP_DISPLAY_ENV", "verbose");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv policy("OMP_WAIT_POLICY", c.wait_policy);
        const ScopedEnv spin("GOMP_SPINCOUNT", c.spin_count);
        Scratch s;
        s.write("tolvena.inp", testing::param_file({}));
        const testing::RunResult r = s.run();
        ASSERT_EQ(r.status, 999 % 256) << r.err;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("you have NEW start conditions"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace tolvena
