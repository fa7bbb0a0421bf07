// Parameter files for tests, built from tests/support/base.inp.
#include "support/inp.hpp"

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace tolvena::testing {

namespace {

// The comment line is kept whole so that it can be written back unchanged; data holds its lines
// joined by newlines, without a final one.
struct Stmt {
    int number;
    std::string comment;
    std::string data;
};

// Splits a parameter file into statements: each starts at a comment line "; N ..." and holds
// the data lines up to the next comment line.
std::vector<Stmt> statements(const std::string& file) {
    // A file that cannot be opened yields no lines and so an empty list, without an error.
    std::ifstream f(file);
    std::vector<Stmt> out;
    std::string line;
    while (std::getline(f, line)) {
        if (!line.empty() && line[0] == ';') {
            std::size_t p = 1;
            while (p < line.size() && line[p] == ' ') ++p;
            // A comment without a number starts no statement and is dropped; the data after it
            // still goes to the statement before.
            if (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) {
                out.push_back({std::stoi(line.substr(p)), line, ""});
            }
            continue;
        }
        // Lines ahead of the first numbered comment belong to no statement and are dropped.
        if (out.empty()) continue;
        if (!out.back().data.empty()) out.back().data += '\n';
        out.back().data += line;
    }
    return out;
}

const std::string base_file = std::string(TOLVENA_SOURCE_DIR) + "/tests/support/base.inp";

// An override replaces the data of every statement with its number and keeps their comment lines.
// A number not found is inserted before the first larger one, which puts it in place only if the
// file is in ascending order: 2 goes between 1 and 3.
std::string rewrite(std::vector<Stmt> stmts, const Overrides& replace) {
    for (const auto& [n, text] : replace) {
        bool found = false;
        for (Stmt& s : stmts)
            if (s.number == n) {
                s.data = text;
                found = true;
            }
        if (!found) {
            auto it = stmts.begin();
            while (it != stmts.end() && it->number < n) ++it;
            stmts.insert(it, Stmt{n, "; " + std::to_string(n), text});
        }
    }
    std::ostringstream os;
    for (const Stmt& s : stmts) {
        os << s.comment << '\n';
        // An empty text, such as the one heat_column gives for 37, leaves the comment line with no
        // data line under it.
        if (!s.data.empty()) os << s.data << '\n';
    }
    return os.str();
}

}  // namespace

std::string param_file(const Overrides& replace) {
    return rewrite(statements(base_file), replace);
}

std::string param_file_from(const std::string& file, const Overrides& replace) {
    return rewrite(statements(file), replace);
}

// The first match is returned. An empty result can mean either that the statement is absent or
// that it has no data.
std::string statement_of(const std::string& file, int n) {
    for (const Stmt& s : statements(file))
        if (s.number == n) return s.data;
    return {};
}

std::string example_statement(int n) {
    return statement_of(base_file, n);
}

Overrides heat_column(const std::string& time_max_kyr, const Overrides& extra) {
    Overrides o{{1, "4 30"},
                {3, "12.e3 -30.e3"},
                {12, "1"},
                {13, "2 1 5 1 0. 0. 0. 0. 0. 0. 0. 0. 0."},
                {16, "2"},
                {19, "0."},
                {20, "2000."},
                {22, "1 1000."},
                {23, "1000. 1 5 1 31"},
                {27, "0 0."},
                {36, "0"},
                {37, ""},
                {44, "0 60.e3 -60.e3 0. 20.e3"},
                {47, "0 3 100 10."},
                {51, "1"},
                {52, "9.4674e10 5.e-1 5.e-1"},
                {62, time_max_kyr},
                {63, "1."},
                {64, "0."},
                {67, "100."}};
    // The caller's entries go in last, so they win over the values above for the same number and
    // add any others.
    for (const auto& [n, text] : extra) o[n] = text;
    return o;
}

}  // namespace tolvena::testing
