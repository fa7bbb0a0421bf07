// Reading and writing of the index files "_contents.0" and "_contents.rs".
#include "io/index.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "driver/log.hpp"
#include "input/freefmt.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

// A fixed field, or the value at its full width when it is too wide for the field.
std::string field(const char* format, const FmtItem& v, const std::string& wide) {
    const std::string s = fmt(format, {v});
    // An overflowing field comes back as asterisks, which no number contains: record 12345 in i4
    // gives "****", so "12345" is returned instead.
    return s.find('*') == std::string::npos ? s : wide;
}

// A run of separators counts as one, so "3,, 40" gives two items and no item is ever empty.
std::vector<std::string> split_items(const std::string& line) {
    std::vector<std::string> items;
    std::size_t p = 0;
    const char* seps = " \t\r,";
    while ((p = line.find_first_not_of(seps, p)) != std::string::npos) {
        const std::size_t e = line.find_first_of(seps, p);
        items.push_back(line.substr(p, e == std::string::npos ? std::string::npos : e - p));
        // After an item that reaches the end of the line p is npos, and the next search from there
        // ends the loop.
        p = e;
    }
    return items;
}

}  // namespace

IndexLine index_line(int rec, int nloop, double time_myr) {
    char wide_t[64];
    std::snprintf(wide_t, sizeof wide_t, "%.2f", time_myr);
    const std::string text = field("(i4)", rec, std::to_string(rec)) + " " +
                             field("(i8)", nloop, std::to_string(nloop)) + " " + field("(f6.2)", time_myr, wide_t);
    // Parsing the finished text back keeps items, fields and numbers in step with what will be
    // written.
    IndexLine l = parse_index(text).front();
    l.lineno = 0;
    return l;
}

std::vector<IndexLine> parse_index(const std::string& text) {
    std::vector<IndexLine> lines;
    std::istringstream in(text);
    std::string line;
    std::size_t lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        IndexLine l;
        l.lineno = lineno;
        l.text = line;
        l.items = split_items(line);
        // Blank lines are dropped but still counted in lineno; callers such as last_snapshot rely
        // on items[0] existing.
        if (l.items.empty()) continue;
        const std::size_t n = l.items.size();
        // Reading stops at the first bad item: "7 x 1.5" gives fields = 1, though its third item
        // is a number.
        if (n >= 1 && parse_int(l.items[0], l.rec)) {
            l.fields = 1;
            if (n >= 2 && parse_int(l.items[1], l.nloop)) {
                l.fields = 2;
                if (n >= 3 && parse_real(l.items[2], l.time_myr)) l.fields = 3;
            }
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

std::vector<IndexLine> read_index(const std::string& file) {
    if (file_size(file) < 0) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) fatal("cannot open " + file + " for reading (" + os_reason(errno) + ")");
    std::stringstream ss;
    ss << in.rdbuf();
    // An empty file sets failbit on ss, not badbit on in, so it passes here and yields no lines.
    if (in.bad()) fatal("cannot read " + file);
    return parse_index(ss.str());
}

void write_index(const std::string& file, const std::vector<IndexLine>& lines, Sync sync) {
    std::string text;
    // Only text is written, so changing rec, nloop or time_myr alone leaves the file's line as it
    // was.
    for (const IndexLine& l : lines) text += l.text + "\n";
    write_file_atomic(file, text, sync);
}

}  // namespace tolvena
