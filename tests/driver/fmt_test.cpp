// The fixed-format writer: each edit descriptor, repeat counts, and the asterisks of a value
// too wide for its field (so that fixed-length records keep their length).
#include "io/fmt.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvena {
namespace {

// Compares the text that fmt returns for a format and a list of items with the exact text
// expected, blanks included. The fmt calls run while the table is being built, so the loop
// afterwards only compares finished strings, and a mismatch in one row does not stop the rest. The
// last two rows put several descriptors together into whole output lines.
TEST(Fmt, EditDescriptors) {
    struct Case {
        const char* name;
        std::string got;
        std::string want;
    };
    // 1234.5 in e10.2 is 0.12E+04, eight characters after two blanks. 1.0e100 becomes 0.10 times
    // ten to the 101, and the E gives way to the third exponent digit. 12.5 in f5.3 would need the
    // six characters 12.500, so five asterisks fill the field; 1000.0 in f9.6 would need eleven
    // and gives nine.
    const Case cases[] = {
        {"aW right-aligns", fmt("(a5)", {std::string("ab")}), "   ab"},
        {"aW cuts to its width", fmt("(a3)", {std::string("abcdef")}), "abc"},
        {"A at its own length", fmt("(A,A)", {std::string("xy"), std::string(" z")}), "xy z"},
        {"iW", fmt("(i5)", {42}), "   42"},
        {"iW negative", fmt("(i4)", {-12}), " -12"},
        {"iW too wide", fmt("(i3)", {12345}), "***"},
        {"fW.D rounds", fmt("(f10.3)", {3.14159}), "     3.142"},
        {"fW.D filling its field", fmt("(f5.3)", {2.0}), "2.000"},
        {"fW.D negative", fmt("(f6.2)", {-0.5}), " -0.50"},
        {"fW.D drops the optional zero when narrow", fmt("(f3.2)", {0.5}), ".50"},
        {"fW.D too wide", fmt("(f5.3)", {12.5}), "*****"},
        {"eW.D mantissa 0.dd", fmt("(e10.2)", {1234.5}), "  0.12E+04"},
        {"eW.D small", fmt("(e9.2)", {0.00056}), " 0.56E-03"},
        {"eW.D zero", fmt("(e9.2)", {0.0}), " 0.00E+00"},
        {"eW.D negative", fmt("(e10.2)", {-0.0456}), " -0.46E-01"},
        {"eW.D three-digit exponent", fmt("(e10.2)", {1.0e100}), "  0.10+101"},
        {"esW.D one digit before the point", fmt("(es12.4)", {6000.0}), "  6.0000E+03"},
        {"esW.D negative", fmt("(es11.3)", {-1.5e-7}), " -1.500E-07"},
        {"esW.D too wide", fmt("(es8.4)", {1.0}), "********"},
        {"nx blanks", fmt("(i2,3x,i2)", {1, 2}), " 1    2"},
        {"repeat count", fmt("(4i5)", {20, 21, 1, 5}), "   20   21    1    5"},
        {"repeat of a real descriptor", fmt("(2f4.1)", {1.0, 2.5}), " 1.0 2.5"},
        {"items outlasting the descriptors start a new line", fmt("(i3)", {1, 2}), "  1\n  2"},
        {"progress line",
         fmt("(i7,A,i7,A,f9.6,A,f9.6,A,i7)", {4, std::string("'s step."), 4, std::string("'s mstep Time[My]="), 3.0e-5,
                                              std::string(", dt="), 1000.0, std::string(" inj_cnt="), 0}),
         "      4's step.      4's mstep Time[My]= 0.000030, dt=********* inj_cnt=      0"},
        {"1000-step line", fmt("(a19,i12,f10.3)", {std::string("nloop, time (kyr)="), 1000, 9.99}),
         " nloop, time (kyr)=        1000     9.990"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

}  // namespace
}  // namespace tolvena
