// Field-by-field comparison of run outputs with reference outputs. The files are read through
// the program's own record reader; a file is split into its records (snapshots from the count in
// "_contents.0", saves from "_contents.rs") and the worst value over the whole file is reported
// with its record and its place on the grid.
#include "golden/compare.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>

#include "io/binfile.hpp"

namespace tolvena::testing {

namespace {

namespace fs = std::filesystem;

// compare_file cuts "forc.0" by this length and not at line ends, so it must stay equal to the
// width of the records in the file.
constexpr std::size_t forc_reclen = 28;  // one fixed-width text record per boundary-force line

// Files compared byte for byte: the two indexes and the grid size.
const char* const exact_files[] = {"_contents.0", "_contents.rs", "nxnz.0"};
// Single-precision fields that hold whole numbers (phase numbers).
const char* const integer_fields[] = {"phas.0", "phasez.rs"};
// Text files of numbers: integers compared exactly, reals within the tolerance.
const char* const text_files[] = {"area.dat", "pisos.rs"};

// name is a std::string, so == compares the text of the names and not their addresses.
bool listed(const std::string& name, const auto& names) {
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

bool ends_with(const std::string& s, const std::string& tail) {
    // The length test comes first because the subtraction would wrap around for a name shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The whole file, read as one record; empty when it is missing.
std::string slurp(const std::string& file) {
    const long long size = file_size(file);
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Passing the file's size as the record length makes record 1 the whole file. An empty file
    // and a failed read both give an empty string.
    if (!read_record(file, 1, bytes.data(), bytes.size())) return {};
    return bytes;
}

// getline drops the newline, and one at the very end adds no empty line, so "a\nb" and "a\nb\n"
// give the same two lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The record number at the start of the last line of an index file (0 when there is none).
long long last_record(const std::string& file) {
    long long n = 0;
    // Each line that is not blank overwrites n, so the last one decides; atoll stops at the first
    // character after the number and ignores the rest of the line.
    for (const std::string& line : split_lines(slurp(file)))
        if (line.find_first_not_of(" \t\r") != std::string::npos) n = std::atoll(line.c_str());
    return n;
}

struct Grid {
    long long ex = 0;  // elements in x
    long long ez = 0;  // elements in z
};

Grid read_grid(const std::string& dir) {
    std::istringstream in(slurp(dir + "/nxnz.0"));
    Grid g;
    in >> g.ex >> g.ez;
    return g;
}

// The place of value idx within a record of reclen values, in the grid's terms when the record
// length tells the layout (row index fastest, as every field is stored).
std::string place(std::size_t idx, std::size_t reclen, const Grid& g) {
    const auto v = static_cast<long long>(idx);
    const long long n = static_cast<long long>(reclen);
    // The layout is guessed from the record length alone, and element layouts are tried before
    // node layouts. The guess only words the message; it has no effect on whether a value passes.
    // A 4 x 3 element grid has 12 elements and 20 nodes.
    const long long elems = g.ex * g.ez;
    const long long nodes = (g.ex + 1) * (g.ez + 1);
    auto at = [](long long k, long long rows, const char* what) {
        // Rows run fastest: with 3 rows, index 7 is j = 7 % 3 + 1 = 2 and i = 7 / 3 + 1 = 3.
        return std::string(what) + " (j=" + std::to_string(k % rows + 1) + ", i=" + std::to_string(k / rows + 1) + ")";
    };
    if (elems > 0 && n == elems) return at(v, g.ez, "element");
    // Sixteen values per element are four components for each of four triangles, component
    // fastest. Index 37 is component 2 of triangle 2 of element index 2. This case must precede
    // the next one, which would also accept 16.
    if (elems > 0 && n % elems == 0 && n / elems == 16)
        return "component " + std::to_string(v % 4 + 1) + " of triangle " + std::to_string(v / 4 % 4 + 1) + " of " +
               at(v / 16, g.ez, "element");
    if (elems > 0 && n % elems == 0 && n / elems > 1)
        return "component " + std::to_string(v % (n / elems) + 1) + " of " + at(v / (n / elems), g.ez, "element");
    if (nodes > 0 && n == nodes) return at(v, g.ez + 1, "node");
    // Here the components are two whole blocks, not interleaved as in the element fields: with 20
    // nodes, index 25 is component 2 of node index 5, which is j=2, i=2.
    if (nodes > 0 && n == 2 * nodes)
        return "component " + std::to_string(v / nodes + 1) + " of " + at(v % nodes, g.ez + 1, "node");
    if (n == g.ex + 1) return "node column " + std::to_string(v + 1);
    return "value " + std::to_string(v + 1);
}

std::string show(double x) {
    std::ostringstream os;
    // Nine significant digits are enough to tell any two different single-precision values apart.
    os.precision(9);
    os << x;
    return os.str();
}

double relative(double a, double b) {
    // Equality is tested first so that two zeros do not become 0/0; a NaN on both sides counts as
    // a match, on one side as an infinite difference.
    if (a == b || (std::isnan(a) && std::isnan(b))) return 0.0;
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::infinity();
    // Dividing by the larger magnitude makes the result independent of the argument order: 2.0
    // against 1.5 gives 0.25.
    return std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b));
}

// The worst value found so far in one file, and how many values and records differ.
struct Worst {
    double rel = 0.0;
    std::size_t rec = 0;
    std::string where;
    std::string ref;
    std::string run;
    std::size_t bad_values = 0;
    std::size_t bad_records = 0;
    std::size_t last_bad_rec = 0;

    void note(double r, std::size_t record, const std::string& at, const std::string& a, const std::string& b) {
        ++bad_values;
        // Counting changes of the record number is enough because the callers go through records
        // in ascending order. Records are numbered from 1, so the initial 0 matches none of them.
        if (record != last_bad_rec) ++bad_records, last_bad_rec = record;
        // The first difference is stored whatever its size, so the place and texts are filled in;
        // later ones must be strictly larger, so a tie keeps the earliest.
        if (bad_values > 1 && r <= rel) return;
        rel = r;
        rec = record;
        where = at;
        ref = a;
        run = b;
    }
};

std::string report(const std::string& name, std::size_t nrec, const Worst& w, double tol) {
    std::ostringstream os;
    os << name << ": record " << w.rec << " of " << nrec << ", worst at " << w.where << ": reference " << w.ref
       << ", run " << w.run << " (relative difference " << w.rel << ", tolerance " << tol << "); " << w.bad_values
       << " values in " << w.bad_records << " records differ";
    return os.str();
}

// Both byte strings must have the same size, which compare_file checks first: the count is taken
// from ref and used to copy from run as well.
template <typename T>
std::string compare_values(const std::string& name, const std::string& ref, const std::string& run, long long nrec,
                           const Grid& g, double tol) {
    const std::size_t count = ref.size() / sizeof(T);
    std::vector<T> a(count), b(count);
    std::memcpy(a.data(), ref.data(), count * sizeof(T));
    std::memcpy(b.data(), run.data(), count * sizeof(T));
    const auto n = static_cast<std::size_t>(std::max(nrec, 1LL));
    // A count that does not divide evenly is treated as one record. With nrec = 3, 36 values make
    // records of 12, and value index 25 falls in record 3 at index 1; 37 values make a single
    // record.
    const std::size_t records = count % n == 0 ? n : 1;
    // The lower bound of 1 keeps the divisions by reclen valid when there are no values.
    const std::size_t reclen = std::max<std::size_t>(count / records, 1);
    Worst w;
    for (std::size_t k = 0; k < count; ++k) {
        const double r = relative(a[k], b[k]);
        if (r > tol) w.note(r, k / reclen + 1, place(k % reclen, reclen, g), show(a[k]), show(b[k]));
    }
    return w.bad_values == 0 ? std::string() : report(name, records, w, tol);
}

bool is_integer(const std::string& t) {
    std::size_t p = t[0] == '+' || t[0] == '-' ? 1 : 0;
    // A sign alone is not an integer, nor is "1.0", because every character after the sign must be
    // a digit.
    return p < t.size() && std::all_of(t.begin() + static_cast<long>(p), t.end(),
                                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool as_real(const std::string& t, double& v) {
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    // The whole token must be consumed: "1.5x" is refused although strtod can read its start.
    return end != t.c_str() && *end == '\0';
}

std::vector<std::string> tokens(const std::string& record) {
    std::istringstream in(record);
    std::vector<std::string> out;
    std::string t;
    while (in >> t) out.push_back(t);
    return out;
}

// Text records of numbers, token by token.
std::string compare_text(const std::string& name, const std::vector<std::string>& ref,
                         const std::vector<std::string>& run) {
    // Records are paired by position, so differing counts end the comparison at once.
    if (ref.size() != run.size())
        return name + ": the reference holds " + std::to_string(ref.size()) + " records, the run " +
               std::to_string(run.size());
    Worst w;
    for (std::size_t r = 0; r < ref.size(); ++r) {
        const auto a = tokens(ref[r]);
        const auto b = tokens(run[r]);
        if (a.size() != b.size()) {
            // Tokens cannot be paired when their counts differ, so the record is noted once, as an
            // infinite difference with its full text.
            w.note(std::numeric_limits<double>::infinity(), r + 1, "the whole record", "'" + ref[r] + "'",
                   "'" + run[r] + "'");
            continue;
        }
        for (std::size_t k = 0; k < a.size(); ++k) {
            // Equal text passes without being parsed, so matching tokens need not be numbers.
            if (a[k] == b[k]) continue;
            double x = 0.0, y = 0.0;
            // The tolerance applies only if both tokens are reals. "1.50" against "1.5" gives 0,
            // while "3" against "4", or "3" against "3.0", is infinite.
            const bool reals = !is_integer(a[k]) && !is_integer(b[k]) && as_real(a[k], x) && as_real(b[k], y);
            const double rel = reals ? relative(x, y) : std::numeric_limits<double>::infinity();
            if (rel > golden_rtol)
                w.note(rel, r + 1, "value " + std::to_string(k + 1), "'" + a[k] + "'", "'" + b[k] + "'");
        }
    }
    return w.bad_values == 0 ? std::string() : report(name, ref.size(), w, golden_rtol);
}

std::vector<std::string> fixed_records(const std::string& bytes, std::size_t len) {
    std::vector<std::string> out;
    // substr stops at the end of the bytes, so a last piece shorter than len is kept and compared
    // too.
    for (std::size_t p = 0; p < bytes.size(); p += len) out.push_back(bytes.substr(p, len));
    return out;
}

std::string compare_exact(const std::string& name, const std::string& ref, const std::string& run) {
    const auto a = split_lines(ref);
    const auto b = split_lines(run);
    // The loop runs to the longer file; "no line" has no quotes, so it differs from every real
    // line, even an empty one.
    for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
        const std::string x = k < a.size() ? "'" + a[k] + "'" : "no line";
        const std::string y = k < b.size() ? "'" + b[k] + "'" : "no line";
        if (x != y) return name + ": line " + std::to_string(k + 1) + ": reference " + x + ", run " + y;
    }
    // Reached when all split lines agree, for example when only one file ends with a newline.
    return name + ": the bytes differ (line ends)";
}

// The failure message for one file, empty when it matches within its tolerance.
std::string compare_file(const std::string& name, const std::string& ref, const std::string& run,
                         const std::string& ref_dir, const Grid& g) {
    // compare_golden calls this only for files whose bytes differ, so an index file has already
    // failed here and compare_exact just finds the line to report.
    if (listed(name, exact_files)) return compare_exact(name, ref, run);
    if (name == "forc.0") return compare_text(name, fixed_records(ref, forc_reclen), fixed_records(run, forc_reclen));
    if (listed(name, text_files)) return compare_text(name, split_lines(ref), split_lines(run));
    const bool save = ends_with(name, ".rs");
    // The record count comes from the reference's own index, chosen by suffix: saves use one
    // index, all remaining files the other.
    const long long nrec = last_record(ref_dir + (save ? "/_contents.rs" : "/_contents.0"));
    if (ref.size() != run.size())
        return name + ": the reference holds " + std::to_string(ref.size()) + " bytes (" + std::to_string(nrec) +
               " records), the run wrote " + std::to_string(run.size());
    // Phase numbers get a tolerance of 0, so any difference in them is reported.
    const double tol = listed(name, integer_fields) ? 0.0 : golden_rtol;
    // The element type must match what the file stores: "time.rs" is read as doubles, the other
    // binary files as floats.
    if (name == "time.rs") return compare_values<double>(name, ref, run, nrec, g, tol);
    return compare_values<float>(name, ref, run, nrec, g, tol);
}

}  // namespace

std::vector<std::string> golden_files(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error_code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file()) continue;
        const std::string n = e.path().filename().string();
        if (ends_with(n, ".0") || ends_with(n, ".rs") || n == "area.dat") names.push_back(n);
    }
    // compare_golden looks names up by binary search, which needs this order.
    std::sort(names.begin(), names.end());
    return names;
}

GoldenOutcome compare_golden(const std::string& ref_dir, const std::string& run_dir) {
    GoldenOutcome out;
    const auto ref_names = golden_files(ref_dir);
    const auto run_names = golden_files(run_dir);
    // Without this message, two folders without output files would compare as a success.
    if (ref_names.empty()) out.failures.push_back(ref_dir + " holds no reference files");
    for (const auto& n : run_names)
        if (!std::binary_search(ref_names.begin(), ref_names.end(), n))
            out.failures.push_back(n + ": written by the run but not among the references");
    // The grid is read from the references, so places are named in their terms even if the run
    // wrote another "nxnz.0".
    const Grid g = read_grid(ref_dir);
    for (const auto& n : ref_names) {
        if (!std::binary_search(run_names.begin(), run_names.end(), n)) {
            out.failures.push_back(n + ": among the references but not written by the run");
            continue;
        }
        const std::string ref = slurp(ref_dir + "/" + n);
        const std::string run = slurp(run_dir + "/" + n);
        if (ref == run) {
            ++out.identical;
            continue;
        }
        const std::string msg = compare_file(n, ref, run, ref_dir, g);
        // An empty message means that the bytes differ but every value is within its tolerance,
        // which is recorded without being a failure.
        if (msg.empty())
            out.inexact.push_back(n);
        else
            out.failures.push_back(msg);
    }
    return out;
}

}  // namespace tolvena::testing
