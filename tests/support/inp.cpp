// Parameter files for tests, built from tests/support/base.inp.
#include "support/inp.hpp"

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace tolvena::testing {

namespace {

struct Stmt {
    int number;
    std::string comment;
    std::string data;
};

// Splits the example into statements: each starts at a comment line "; N ..." and holds the
// data lines up to the next comment line.
std::vector<Stmt> example() {
    std::ifstream f(std::string(TOLVENA_SOURCE_DIR) + "/tests/support/base.inp");
    std::vector<Stmt> out;
    std::string line;
    while (std::getline(f, line)) {
        if (!line.empty() && line[0] == ';') {
            std::size_t p = 1;
            while (p < line.size() && line[p] == ' ') ++p;
            if (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) {
                out.push_back({std::stoi(line.substr(p)), line, ""});
            }
            continue;
        }
        if (out.empty()) continue;
        if (!out.back().data.empty()) out.back().data += '\n';
        out.back().data += line;
    }
    return out;
}

}  // namespace

std::string param_file(const Overrides& replace) {
    std::vector<Stmt> stmts = example();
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
        if (!s.data.empty()) os << s.data << '\n';
    }
    return os.str();
}

std::string example_statement(int n) {
    for (const Stmt& s : example())
        if (s.number == n) return s.data;
    return {};
}

}  // namespace tolvena::testing
