// The free-format reader of the text inputs: values separated by blanks or commas, a
// statement continuing onto following lines (blank lines passed over), the rest of the last
// line used ignored, r*v repeats, a slash ending a statement early, E/e/D/d exponents and
// bare or quoted names. Comment lines (";" in column 1) are skipped only where a statement
// starts, by advancetonextinputline.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "driver/state.hpp"

namespace tolvena {

// Where the values of a file stand: for each value stored, its item name and the token it
// came from (0-based line, byte columns [begin, end)); a repeat r*v gives every value it
// fills the span of the whole token. The parameter tools edit files through it.
struct TokenSpan {
    std::string item;
    std::size_t line, begin, end;
    bool repeat;
};
// Lines [first, last] (0-based) of repetition k (0 for a statement read once) of statement stmt.
struct StatementSpan {
    int stmt, k;
    std::size_t first, last;
};
struct ReadTrace {
    std::vector<TokenSpan> tokens;
    std::vector<StatementSpan> statements;
};

struct FreeReader {
    std::string file;                // name used in diagnostics
    std::vector<std::string> lines;  // whole file
    std::size_t next = 0;            // 0-based index of the next unread line
    ReadTrace* trace = nullptr;      // where values come from, when wanted
};

enum class ItemKind { Int, Real, Text };

struct Item {
    ItemKind kind;
    void* ptr;
    const char* name;
};

inline Item item(int& v, const char* name) {
    return {ItemKind::Int, &v, name};
}
inline Item item(double& v, const char* name) {
    return {ItemKind::Real, &v, name};
}
inline Item item(Name20& v, const char* name) {
    return {ItemKind::Text, &v, name};
}

// Loads a file; returns false when it cannot be opened.
bool free_open(FreeReader& r, const std::string& path);

// Ends the run (status 1) when the file cannot be opened.
void free_open_or_fail(FreeReader& r, const std::string& path);

// Reads one statement into its items. stmt is the statement number shown in diagnostics
// (0 for files without numbered statements). A missing value at the end of the file or a
// value of the wrong type ends the run with a message naming file, line, statement and item.
void read_statement(FreeReader& r, int stmt, std::initializer_list<Item> items);

// The same with a run-time list of items.
void read_statement(FreeReader& r, int stmt, const std::vector<Item>& items);

// Reads one line and ignores it (a statement whose value is not wanted).
void skip_line(FreeReader& r, int stmt, const char* what);

// Skips comment lines (";" in column 1) so that the next statement starts at the first
// line that is not a comment.
void advancetonextinputline(FreeReader& r);

// Parses one free-format token as an integer or a real; false when it is not one, and for a
// real beyond the range of a double.
bool parse_int(const std::string& tok, int& v);
bool parse_real(const std::string& tok, double& v);

}  // namespace tolvena
