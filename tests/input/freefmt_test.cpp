// The free-format reader: each value rule, comment skipping where a statement starts, and
// the diagnostics of input that cannot be read.
#include "input/freefmt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvena {
namespace {

// Feeds lines held in memory to the free-format reader and checks the values stored, the line
// where reading goes on, and the message and exit status of input it rejects. reader fills a
// FreeReader without opening a file; its file name serves the messages. Each item ties a variable
// to the name shown in messages, and read_statement fills the items in order. Tests that make
// several calls on one reader rely on next staying where the previous call left it.
FreeReader reader(std::vector<std::string> lines) {
    FreeReader r;
    r.file = "tolvena.inp";
    r.lines = std::move(lines);
    return r;
}

// One statement of two integers and one real, the items primed with 7, 8, 9.5 so that an
// item left unchanged is visible.
struct Case {
    const char* name;
    std::vector<std::string> lines;
    int a, b;
    double x;
    std::size_t next;  // 0-based line where the following statement starts
};

TEST(FreeFormat, ValueRules) {
    // Text left over on the last line used is dropped, so '1 2 3.5 4 remark' still gives next = 1.
    // A repeat may span item types: 3*6 gives 6, 6 and 6.0. 2* followed by a blank stands for two
    // nulls and leaves 7 and 8 in place. A comma at a line break adds no null value, unlike two
    // commas within a line.
    const Case cases[] = {
        {"blanks and tabs", {"1   2\t3.5"}, 1, 2, 3.5, 1},
        {"commas", {"1,2,3.5"}, 1, 2, 3.5, 1},
        {"comma with blanks around it", {"1 , 2 ,3.5"}, 1, 2, 3.5, 1},
        {"continues onto the next line", {"1 2", "3.5"}, 1, 2, 3.5, 2},
        {"blank lines passed over while values are wanted", {"1", "", "   ", "2 3.5"}, 1, 2, 3.5, 4},
        {"rest of the last line ignored", {"1 2 3.5 4 remark, with / slash", "next"}, 1, 2, 3.5, 1},
        {"remark after a continued statement", {"1", "2 3.5 the rest"}, 1, 2, 3.5, 2},
        {"repeat factor", {"2*4 3.5"}, 4, 4, 3.5, 1},
        {"repeat across items of both types", {"3*6"}, 6, 6, 6.0, 1},
        {"repeat of nulls leaves items unchanged", {"2* 3.5"}, 7, 8, 3.5, 1},
        {"slash ends the statement early", {"1 / 2 3.5", "next"}, 1, 8, 9.5, 1},
        {"slash right after a value", {"1 2/3.5"}, 1, 2, 9.5, 1},
        {"slash at the start", {"/"}, 7, 8, 9.5, 1},
        {"two commas give a null value", {"1,,3.5"}, 1, 8, 3.5, 1},
        {"leading comma gives a null value", {",2 3.5"}, 7, 2, 3.5, 1},
        {"comma opening a continuation line only separates", {"1", ",2 3.5"}, 1, 2, 3.5, 2},
        {"comma closing a line only separates", {"1,", "2 3.5"}, 1, 2, 3.5, 2},
        {"signed integers", {"+1 -2 -3.5"}, 1, -2, -3.5, 1},
        {"real without a point", {"1 2 35"}, 1, 2, 35.0, 1},
        {"real E exponent", {"1 2 3.5E2"}, 1, 2, 350.0, 1},
        {"real e exponent with sign", {"1 2 3.5e-2"}, 1, 2, 0.035, 1},
        {"real D exponent", {"1 2 3.5D+03"}, 1, 2, 3500.0, 1},
        {"real d exponent, no point", {"1 2 35d1"}, 1, 2, 350.0, 1},
        {"real with a point only", {"1 2 .5"}, 1, 2, 0.5, 1},
        {"real ending in a point", {"1 2 3."}, 1, 2, 3.0, 1},
        {"carriage return of a DOS line", {"1 2 3.5\r"}, 1, 2, 3.5, 1},
        {"real below the range of a double reads as zero", {"1 2 1e-400"}, 1, 2, 0.0, 1},
        {"largest double", {"1 2 1.7976931348623157e308"}, 1, 2, 1.7976931348623157e308, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeReader r = reader(c.lines);
        // Primed anew for each case, because a null value or a slash must leave them alone: '1 / 2
        // 3.5' changes a and keeps 8 and 9.5.
        int a = 7, b = 8;
        double x = 9.5;
        read_statement(r, 1, {item(a, "a"), item(b, "b"), item(x, "x")});
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_EQ(r.next, c.next);
    }
}

TEST(FreeFormat, NamesArePaddedOrCutToTwentyCharacters) {
    struct NameCase {
        const char* line;
        std::string stored;
    };
    // Without quotes a name ends at a comma or blank, while quotes let it hold a blank. The 26
    // letters are cut after t, the twentieth, in both forms.
    const NameCase cases[] = {
        {"temp.dat", "temp.dat            "},
        {"'temp.dat' remark", "temp.dat            "},
        {"\"my file.dat\"", "my file.dat         "},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst"},
        {"'abcdefghijklmnopqrstuvwxyz'", "abcdefghijklmnopqrst"},
        {"  name,other", "name                "},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.line);
        FreeReader r = reader({c.line});
        Name20 n;
        // Filled with a mark that no case expects, so a position the reader did not pad with a
        // blank shows up.
        n.fill('?');
        read_statement(r, 25, {item(n, "tempfile")});
        EXPECT_EQ(std::string(n.data(), n.size()), c.stored);
    }
}

TEST(FreeFormat, CommentsAreSkippedOnlyWhereAStatementStarts) {
    // comment lines before a statement are passed over
    FreeReader r = reader({"; one", ";two", "5", "; three", "6"});
    int v = 0;
    // Passes two comment lines, moving next from 0 to 2. The read takes it to 3, the second call
    // passes '; three' to 4, and the second read ends at 5, the number of lines.
    advancetonextinputline(r);
    read_statement(r, 1, {item(v, "v")});
    EXPECT_EQ(v, 5);
    advancetonextinputline(r);
    read_statement(r, 2, {item(v, "v")});
    EXPECT_EQ(v, 6);
    advancetonextinputline(r);  // at the end of the file nothing more happens
    EXPECT_EQ(r.next, 5u);

    // a line with a blank before the semicolon is no comment, nor is one after a blank line
    FreeReader r2 = reader({"", "; comment", "5"});
    // The blank line stops the skipping at once, so next stays 0. A statement read from here would
    // pass over the blank line and meet the comment as data.
    advancetonextinputline(r2);
    EXPECT_EQ(r2.next, 0u);
    FreeReader r3 = reader({" ; comment", "5"});
    advancetonextinputline(r3);
    EXPECT_EQ(r3.next, 0u);
}

TEST(FreeFormat, SkipLineIgnoresOneWholeLine) {
    FreeReader r = reader({"anything at all 1 2", "7"});
    // The line is not parsed, so words that an integer item would reject are accepted here.
    skip_line(r, 25, "tempfile");
    int v = 0;
    read_statement(r, 26, {item(v, "v")});
    EXPECT_EQ(v, 7);
}

// Reads one statement and drops the values, as the death tests look only at the exit and the
// message. 34 is the statement number those messages must show.
void read_abx(const std::vector<std::string>& lines) {
    FreeReader r = reader(lines);
    int a = 0;
    int b = 0;
    double x = 0;
    read_statement(r, 34, {item(a, "a"), item(b, "b"), item(x, "x")});
}

// Malformed input ends the run with status 1 and one message naming the file, the line,
// the statement, the item and the text found.
TEST(FreeFormatDeathTest, UnreadableInputNamesFileLineStatementAndItem) {
    struct Bad {
        const char* name;
        std::vector<std::string> lines;
        const char* message;  // regular expression
    };
    const Bad cases[] = {
        {"letters for an integer",
         {"1", "x 2 3."},
         "tolvena.inp line 2: expected an integer for `b` \\(statement 34\\), found 'x'"},
        {"real for an integer",
         {"1.5 2 3."},
         "tolvena.inp line 1: expected an integer for `a` \\(statement 34\\), found '1.5'"},
        {"two points in a real", {"1 2 3.5.1"}, "line 1: expected a real for `x` \\(statement 34\\), found '3.5.1'"},
        {"exponent without digits", {"1 2 3.5E"}, "expected a real for `x` \\(statement 34\\), found '3.5E'"},
        {"infinity", {"1 2 inf"}, "tolvena.inp line 1: expected a real for `x` \\(statement 34\\), found 'inf'"},
        {"real beyond the range of a double",
         {"1 2 1e400"},
         "tolvena.inp line 1: expected a real for `x` \\(statement 34\\), found '1e400'"},
        {"negative real beyond the range",
         {"1 2 -1.5D999"},
         "expected a real for `x` \\(statement 34\\), found '-1.5D999'"},
        {"integer beyond 32 bits",
         {"3000000000 2 3."},
         "expected an integer for `a` \\(statement 34\\), found '3000000000'"},
        {"comment after a blank line read as data",
         {"1", "", "; remark", "2 3."},
         "line 3: expected an integer for `b` \\(statement 34\\), found ';'"},
        {"zero repeat count",
         {"0*1 2 3."},
         "expected an integer for `a` \\(statement 34\\), found '0\\*1' \\(bad repeat count\\)"},
        {"repeat of a bad value", {"2*x 3."}, "expected an integer for `a` \\(statement 34\\), found 'x'"},
        {"end of file", {"1 2"}, "tolvena.inp line 1: end of file while expecting a real for `x` \\(statement 34\\)"},
        {"empty file", {}, "tolvena.inp line 1: end of file while expecting an integer for `a` \\(statement 34\\)"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // The read runs in a child process, so its exit does not end the test program. The pattern
        // may match any part of standard error, so some cases can leave out the file name.
        EXPECT_EXIT(read_abx(c.lines), ::testing::ExitedWithCode(1), c.message);
    }
    EXPECT_EXIT(
        {
            FreeReader r = reader({});
            skip_line(r, 32, "phasefile");
        },
        ::testing::ExitedWithCode(1),
        "tolvena.inp: end of file while expecting the line of `phasefile` \\(statement 32\\)");
    EXPECT_EXIT(
        {
            FreeReader r;
            free_open_or_fail(r, "/nonexistent/tolvena.inp");
        },
        ::testing::ExitedWithCode(1), "cannot open /nonexistent/tolvena.inp for reading");
}

}  // namespace
}  // namespace tolvena
