// The free-format reader of the text inputs.
#include "input/freefmt.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "driver/log.hpp"

namespace tolvena {

namespace {

const char* kind_name(ItemKind k) {
    switch (k) {
        case ItemKind::Int:
            return "an integer";
        case ItemKind::Real:
            return "a real";
        default:
            return "a name";
    }
}

[[noreturn]] void bad_input(const FreeReader& r, std::size_t line, int stmt, const Item& it, const std::string& found) {
    std::string where = r.file + " line " + std::to_string(line + 1) + ": ";
    std::string what = std::string("expected ") + kind_name(it.kind) + " for `" + it.name + "`";
    if (stmt > 0) what += " (statement " + std::to_string(stmt) + ")";
    fatal(where + what + ", found " + found);
}

bool is_sep(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits off the next token of a line from position p; begin is where it starts. Returns
// false at the end of the line. A token is a quoted string, a comma, a slash or a run of
// other characters.
bool next_token(const std::string& s, std::size_t& p, std::string& tok, bool& quoted, std::size_t& begin) {
    while (p < s.size() && is_sep(s[p])) ++p;
    if (p >= s.size()) return false;
    begin = p;
    quoted = false;
    const char c = s[p];
    if (c == ',' || c == '/') {
        tok = std::string(1, c);
        ++p;
        return true;
    }
    if (c == '\'' || c == '"') {
        const std::size_t end = s.find(c, p + 1);
        tok = s.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
        p = end == std::string::npos ? s.size() : end + 1;
        quoted = true;
        return true;
    }
    const std::size_t b = p;
    while (p < s.size() && !is_sep(s[p]) && s[p] != ',' && s[p] != '/') ++p;
    tok = s.substr(b, p - b);
    return true;
}

// Stores one value; false when the text does not fit the item's type.
bool store(const Item& it, const std::string& tok) {
    switch (it.kind) {
        case ItemKind::Int:
            return parse_int(tok, *static_cast<int*>(it.ptr));
        case ItemKind::Real:
            return parse_real(tok, *static_cast<double*>(it.ptr));
        default:
            name20_set(*static_cast<Name20*>(it.ptr), tok);
            return true;
    }
}

}  // namespace

bool parse_int(const std::string& tok, int& v) {
    if (tok.empty()) return false;
    std::size_t k = 0;
    if (tok[0] == '+' || tok[0] == '-') k = 1;
    if (k == tok.size()) return false;
    for (std::size_t n = k; n < tok.size(); ++n)
        if (!std::isdigit(static_cast<unsigned char>(tok[n]))) return false;
    errno = 0;
    const long long x = std::strtoll(tok.c_str(), nullptr, 10);
    if (errno != 0 || x > INT_MAX || x < INT_MIN) return false;
    v = static_cast<int>(x);
    return true;
}

bool parse_real(const std::string& tok, double& v) {
    if (tok.empty()) return false;
    std::string t = tok;
    // mantissa: sign, digits, optional point, digits; exponent: E/e/D/d, optional sign, digits
    std::size_t p = 0;
    if (t[p] == '+' || t[p] == '-') ++p;
    std::size_t digits = 0;
    while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p]))) ++p, ++digits;
    if (p < t.size() && t[p] == '.') {
        ++p;
        while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p]))) ++p, ++digits;
    }
    if (digits == 0) return false;
    if (p < t.size()) {
        const char e = t[p];
        if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return false;
        t[p] = 'E';
        ++p;
        if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
        std::size_t ed = 0;
        while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p]))) ++p, ++ed;
        if (ed == 0 || p != t.size()) return false;
    }
    // A value beyond the range of a double ("1e400") is refused like "inf": an infinity
    // taken in as a size or a density runs on as NaN through every field.
    const double x = std::strtod(t.c_str(), nullptr);
    if (!std::isfinite(x)) return false;
    v = x;
    return true;
}

bool free_open(FreeReader& r, const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    r.file = path;
    r.lines.clear();
    r.next = 0;
    std::string line;
    while (std::getline(in, line)) r.lines.push_back(line);
    return true;
}

void free_open_or_fail(FreeReader& r, const std::string& path) {
    if (!free_open(r, path)) fatal("cannot open " + path + " for reading (" + os_reason(errno) + ")");
}

void read_statement(FreeReader& r, int stmt, std::initializer_list<Item> items) {
    read_statement(r, stmt, std::vector<Item>(items));
}

void read_statement(FreeReader& r, int stmt, const std::vector<Item>& items) {
    std::size_t k = 0;            // next item to fill
    bool last_was_value = false;  // a comma after a value is just a separator
    int repeat_left = 0;
    std::string repeat_value;
    bool repeat_null = false;
    std::size_t repeat_begin = 0;  // where the repeat token stands, for the trace
    std::size_t repeat_end = 0;
    std::size_t repeat_line = 0;
    while (k < items.size()) {
        if (r.next >= r.lines.size()) {
            const std::size_t line = r.lines.empty() ? 0 : r.lines.size() - 1;
            std::string where = r.file + " line " + std::to_string(line + 1) + ": ";
            std::string what =
                std::string("end of file while expecting ") + kind_name(items[k].kind) + " for `" + items[k].name + "`";
            if (stmt > 0) what += " (statement " + std::to_string(stmt) + ")";
            fatal(where + what);
        }
        const std::size_t lineno = r.next;
        const std::string& s = r.lines[r.next++];
        std::size_t p = 0;
        std::size_t begin = 0;
        std::string tok;
        bool quoted = false;
        // The end of a line counts as a blank: last_was_value carries over, so a comma that
        // opens the next line only separates the value before it from the one after it.
        while (k < items.size()) {
            if (repeat_left > 0) {
                if (!repeat_null && !store(items[k], repeat_value))
                    bad_input(r, lineno, stmt, items[k], "'" + repeat_value + "'");
                if (r.trace != nullptr && !repeat_null)
                    r.trace->tokens.push_back({items[k].name, repeat_line, repeat_begin, repeat_end, true});
                ++k;
                --repeat_left;
                continue;
            }
            if (!next_token(s, p, tok, quoted, begin)) break;
            if (!quoted && tok == "/") return;
            if (!quoted && tok == ",") {
                if (!last_was_value) ++k;  // an empty value leaves its item unchanged
                last_was_value = false;
                continue;
            }
            last_was_value = true;
            const std::size_t star = quoted ? std::string::npos : tok.find('*');
            if (star != std::string::npos) {
                int count = 0;
                if (!parse_int(tok.substr(0, star), count) || count < 1)
                    bad_input(r, lineno, stmt, items[k], "'" + tok + "' (bad repeat count)");
                repeat_left = count;
                repeat_value = tok.substr(star + 1);
                const std::size_t rl = repeat_value.size();
                if (rl >= 2 && (repeat_value[0] == '\'' || repeat_value[0] == '"') &&
                    repeat_value[rl - 1] == repeat_value[0])
                    repeat_value = repeat_value.substr(1, rl - 2);  // r*'name'
                repeat_null = repeat_value.empty();
                repeat_line = lineno;
                repeat_begin = begin;
                repeat_end = p;
                continue;  // the copies are stored at the top of the loop, all on this line
            }
            if (!store(items[k], tok)) bad_input(r, lineno, stmt, items[k], "'" + tok + "'");
            if (r.trace != nullptr) r.trace->tokens.push_back({items[k].name, lineno, begin, p, false});
            ++k;
        }
    }
}

void skip_line(FreeReader& r, int stmt, const char* what) {
    if (r.next >= r.lines.size()) {
        std::string msg = r.file + ": end of file while expecting the line of `" + what + "`";
        if (stmt > 0) msg += " (statement " + std::to_string(stmt) + ")";
        fatal(msg);
    }
    ++r.next;
}

void advancetonextinputline(FreeReader& r) {
    while (r.next < r.lines.size() && !r.lines[r.next].empty() && r.lines[r.next][0] == ';') ++r.next;
}

}  // namespace tolvena
