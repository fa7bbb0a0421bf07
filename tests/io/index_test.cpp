// The index lines of "_contents.0" and "_contents.rs": their layout, and how far a line that
// was written by hand, cut short or padded can be read.
#include "io/index.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvena {
namespace {

TEST(IndexLine, FixedFieldsAndFullWidthWhenAValueIsTooWide) {
    EXPECT_EQ(index_line(1, 0, 0.0).text, "   1        0   0.00");
    EXPECT_EQ(index_line(12, 6289, 0.5000163).text, "  12     6289   0.50");
    EXPECT_EQ(index_line(10000, 123456789, 1234.5).text, "10000 123456789 1234.50");
}

TEST(IndexLine, LinesAreReadAsFarAsTheirItemsGo) {
    struct Case {
        const char* name;
        const char* text;
        std::size_t lines;   // lines that are not blank
        std::size_t lineno;  // of the last of them
        int fields;          // of the last of them
        int rec;
        int nloop;
    };
    const Case cases[] = {
        {"whole line", "   3      120   0.75\n", 1, 1, 3, 3, 120},
        {"blank lines around", "\n   1       10   0.10\n\n   2       20   0.20\n  \n", 2, 4, 3, 2, 20},
        {"carriage returns and commas", "1,10,0.1\r\n2, 20, 0.2\r\n", 2, 2, 3, 2, 20},
        {"no final newline", "   4       40   0.40", 1, 1, 3, 4, 40},
        {"torn in the step", "   1       10   0.10\n   2       2", 2, 2, 2, 2, 2},
        {"torn after the record", "   1       10   0.10\n   2", 2, 2, 1, 2, 0},
        {"not a number", "abc 10 0.10\n", 1, 1, 0, 0, 0},
        {"record beyond the integers", "99999999999 1 0.00\n", 1, 1, 0, 0, 0},
        {"real record number", "3.5 100 0.00\n", 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = parse_index(c.text);
        ASSERT_EQ(lines.size(), c.lines);
        const IndexLine& l = lines.back();
        EXPECT_EQ(l.lineno, c.lineno);
        EXPECT_EQ(l.fields, c.fields);
        EXPECT_EQ(l.whole(), c.fields == 3);
        EXPECT_EQ(c.fields >= 1 ? l.rec : 0, c.rec);
        EXPECT_EQ(c.fields >= 2 ? l.nloop : 0, c.nloop);
    }
}

}  // namespace
}  // namespace tolvena
