// Reading the snapshot and restart records of a finished run, and the report line of a case.
#include "physics/physics_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "io/binfile.hpp"

namespace tolvena::physics {

// Unset, empty and exactly "0" mean off; other text turns it on, "false" and "00" included.
bool validate_mode() {
    const char* v = std::getenv("TOLVENA_VALIDATE");
    return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// The printed line is rounded to six and three digits, while the recorded properties go through
// num and keep ten. The expected value and the tolerance are only printed.
void report(const std::string& name, double measured, double expected, double error, double tolerance) {
    report_line(name, digits(measured, 6), digits(expected, 6), digits(error, 3), digits(tolerance, 3));
    ::testing::Test::RecordProperty(name + "_measured", num(measured));
    ::testing::Test::RecordProperty(name + "_error", num(error));
}

void report_line(const std::string& name, const std::string& measured, const std::string& expected,
                 const std::string& error, const std::string& tolerance) {
    std::printf("VALIDATE %s | %s | %s | %s | %s\n", name.c_str(), measured.c_str(), expected.c_str(), error.c_str(),
                tolerance.c_str());
    // A redirected stdout is usually buffered in blocks, so without the flush a later crash could
    // lose the line.
    std::fflush(stdout);
}

// Both write at whatever length the value takes: the first call measures it.
std::string fixed(double v, int decimals) {
    // With a null buffer snprintf only returns the length, terminator not counted: fixed(2.5, 2)
    // gives 4 for "2.50". An error returns a negative number, which the max turns into an empty
    // string.
    std::string s(static_cast<std::size_t>(std::max(0, std::snprintf(nullptr, 0, "%.*f", decimals, v))), '\0');
    // The extra byte is for the terminator, which lands on the null the string already keeps after
    // its last character.
    std::snprintf(s.data(), s.size() + 1, "%.*f", decimals, v);
    return s;
}

// The g format drops trailing zeros and switches to an exponent for large or tiny values:
// digits(0.25, 3) is "0.25", digits(1234567, 6) is "1.23457e+06".
std::string digits(double v, int significant) {
    std::string s(static_cast<std::size_t>(std::max(0, std::snprintf(nullptr, 0, "%.*g", significant, v))), '\0');
    std::snprintf(s.data(), s.size() + 1, "%.*g", significant, v);
    return s;
}

// Does nothing unless TOLVENA_CURVES names a directory, which must already exist because the
// stream creates only the file. An earlier file of the same name is overwritten.
void curve(const std::string& file, const Curve& c) {
    const char* dir = std::getenv("TOLVENA_CURVES");
    if (dir == nullptr || *dir == '\0') return;
    const std::string path = std::string(dir) + "/" + file + ".csv";
    std::ofstream out(path);
    out << "# " << c.title << "\n# " << c.xlabel << "\n# " << c.ylabel << "\n# " << c.measured_label << "|"
        << c.expected_label << "|" << c.expected2_label << "\n";
    // Fills the gap where measured or expected is shorter than x, so the later columns keep their
    // place.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    char b[128];
    for (std::size_t k = 0; k < c.x.size(); ++k) {
        std::snprintf(b, sizeof b, "%.9g,%.9g,%.9g", c.x[k], k < c.measured.size() ? c.measured[k] : none,
                      k < c.expected.size() ? c.expected[k] : none);
        out << b;
        // The fourth column has no filler: rows beyond the end of expected2 have three columns.
        if (k < c.expected2.size()) {
            std::snprintf(b, sizeof b, ",%.9g", c.expected2[k]);
            out << b;
        }
        out << "\n";
    }
    // Closing flushes the buffered rows, so the test below catches a failed open, write or flush
    // alike.
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

// Ten significant digits, so a double may not come back bit for bit. The longest finite result,
// such as -1.234567890e+308, has 17 characters and fits the buffer.
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9e", v);
    return b;
}

// Writes all nine coefficients even when the caller gives only the first. No newline is added, so
// callers with several segments must join them with one.
std::string segment(int side, int n1, int n2, int code, double c1, double c2, double c3, double c4, double c5,
                    double c6, double c7, double c8, double c9) {
    std::string s =
        std::to_string(side) + " " + std::to_string(n1) + " " + std::to_string(n2) + " " + std::to_string(code);
    for (double c : {c1, c2, c3, c4, c5, c6, c7, c8, c9}) {
        s += ' ';
        s += num(c);
    }
    return s;
}

// The values are read by position: this line, creep_phase_line and heat_phase each hold 21, and a
// value added to or dropped from one shifts those after it.
std::string phase_line(int code, double visc, double rho, double lame_l, double lame_m) {
    return std::to_string(code) + " " + num(visc) + " " + num(rho) + " 0. 0. 3.05 1.25e-1 2.76e5 " + num(lame_l) + " " +
           num(lame_m) + " 4.e7 0. 30. 0. 0. 2.5 1000. 1650. 1800. 1750. 0.1";
}

// Puts n, a and e in the sixth to eighth places, where phase_line has constants, and fixes the
// second value that phase_line takes as visc.
std::string creep_phase_line(int code, double n, double a, double e, double rho, double lame_l, double lame_m) {
    return std::to_string(code) + " 1.e24 " + num(rho) + " 0. 0. " + num(n) + " " + num(a) + " " + num(e) + " " +
           num(lame_l) + " " + num(lame_m) + " 4.e7 0. 30. 0. 0. 2.5 1000. 1650. 1800. 1750. 0.1";
}

// Base set for heat_column. The box function below does not start from it and has its own
// statement 45, so a change here does not reach box.
testing::Overrides pinned_statements() {
    return {
        {8, "0"},
        {9, "0. 0. 0."},
        {10, "0. 100"},
        {11, "0. 0."},
        {14, "0 0. 1 0. 0."},
        {17, "0"},
        {18, "0"},
        {24, "0"},
        {31, "0"},
        {33, "1"},
        {34, "1"},
        {38, "1.e9"},
        {42, "0."},
        {43, "1.e19 1.e24 0 0."},
        {45, "0 0 1 1 1 1 0. 0."},
        {46, "1000. 1200. 0. 0. 1 0. 0 0 0. 0 0. 0. 0. 0."},
        {50, "0. 0."},
        {53, "10"},
        {54, "10"},
        {55, "10"},
        {56, "10"},
        {57, "1. 0.001 0.01"},
        {58, "0.5 0.1"},
        {59, "0"},
        {61, "0.8 1 1"},
        {65, "1 1 1 1 1 1 1 1 1 1 0 1 1 0 0 0 0 0 0 1 0"},
        {66, "0"},
    };
}

std::string heat_phase(double rho, double cond, double cp) {
    return "1 1.e24 " + num(rho) + " 0. 0. 3.05 1.25e-1 2.76e5 3.e10 3.e10 4.e7 0. 30. 0. 0. " + num(cond) + " " +
           num(cp) + " 3000. 3100. 3050. 0.1";
}

// The height is given positive and written negative: 30.0e3 becomes -3.000000000e+04. The boundary
// segment counts nodes, one more than the elements, so nex = 4 spans nodes 1 to 5.
testing::Overrides heat_column(int nex, int nez, double width, double height, double dt, double time_kyr,
                               double dt_out_kyr, double dt_save_kyr, const std::string& phase) {
    testing::Overrides o = pinned_statements();
    for (auto& [k, v] : testing::Overrides{
             {1, std::to_string(nex) + " " + std::to_string(nez)},
             {3, num(width) + " " + num(-height)},
             {12, "1"},
             {13, "2 1 " + std::to_string(nex + 1) + " 1 0. 0. 0. 0. 0. 0. 0. 0. 0."},
             {16, "2"},
             {29, "1"},
             {30, phase},
             {35, "1 " + std::to_string(nez) + " 1"},
             {36, "0"},
             {37, ""},
             {47, "0 3 100 10."},
             {51, "1"},
             {52, num(dt) + " 5.e-1 5.e-1"},
             {62, num(time_kyr)},
             {63, "0."},
             {64, num(dt_out_kyr)},
             {67, num(dt_save_kyr)},
             {60, "0 2"},
             {49, "0. 0."},
         })
        o[k] = v;
    return o;
}

// Leaves out the boundary segments (12, 13) and the phase statements; one_phase supplies 29, 30,
// 34, 35 and 43, the caller the segments.
testing::Overrides box(int nex, int nez, double width, double depth, double g, double dt, double time_kyr,
                       double dt_out_kyr) {
    return {
        {1, std::to_string(nex) + " " + std::to_string(nez)},
        {3, num(width) + " " + num(-depth)},
        {11, "0. 0."},
        {14, "0 0. 1 0. 0."},
        {15, num(g)},
        {19, "0."},
        {20, "0."},
        {22, "1 0."},
        {23, "0. 1 1 1 1"},
        {27, "1 1300."},
        {36, "0"},
        {37, ""},
        {45, "0 0 2 3 1 2 0. 0."},
        {47, "0 3 100 10."},
        {49, "0. 0."},
        {50, "0. 0."},
        {51, "1"},
        {52, num(dt) + " 5.e-1 5.e-1"},
        {57, "1. 0.001 0.01"},
        {60, "1 2"},
        {62, num(time_kyr)},
        {63, "0."},
        {64, num(dt_out_kyr)},
        {65, "1 1 1 1 1 1 1 1 1 1 0 1 1 0 0 0 0 0 0 1 0"},
        {67, "0."},
    };
}

// Changes o in place, replacing earlier entries for these statements. Pass the same nez as for the
// grid, since statement 35 spans rows 1 to nez. Equal vmin and vmax pin the viscosity.
void one_phase(testing::Overrides& o, int nez, int code, double visc, double rho, double lame_l, double lame_m,
               double vmin, double vmax) {
    for (auto& [k, v] : testing::Overrides{
             {29, "1"},
             {30, phase_line(code, visc, rho, lame_l, lame_m)},
             {34, "1"},
             {35, "1 " + std::to_string(nez) + " 1"},
             {43, num(vmin) + " " + num(vmax) + " 0 0."},
         })
        o[k] = v;
}

::testing::AssertionResult run_model(const testing::Scratch& s, const testing::Overrides& o) {
    s.write("tolvena.inp", testing::param_file(o));
    const testing::RunResult r = s.run();
    // An exit status keeps only its low eight bits, so 999 arrives as 999 - 3 * 256 = 231. Status
    // 0 therefore counts as a failure here.
    if (r.status == 999 % 256) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.out << r.err << s.read("sys.msg");
}

namespace {

// First integer of the last line of an index file, 0 when the file is missing or empty.
long long last_number(const std::string& file) {
    std::ifstream f(file);
    std::string line, last;
    // Lines that are empty or hold only spaces are skipped, so a blank last line does not hide the
    // number.
    while (std::getline(f, line))
        if (line.find_first_not_of(' ') != std::string::npos) last = line;
    std::istringstream is(last);
    long long n = 0;
    is >> n;
    return n;
}

// A failed read is recorded but does not stop the test; the vector still has count elements, so
// indexing within count stays in bounds.
std::vector<float> floats(const std::string& file, long long rec, long long count) {
    std::vector<float> v(static_cast<std::size_t>(count));
    EXPECT_TRUE(read_record(file, rec, v.data(), v.size() * sizeof(float))) << file << " record " << rec;
    return v;
}

}  // namespace

// The file holds element counts, not node counts. A bad file only records a failure and
// construction goes on, so callers should check the sizes before indexing.
RunDir::RunDir(std::string d) : dir(std::move(d)) {
    std::ifstream f(dir + "/nxnz.0");
    f >> nex >> nez;
    EXPECT_TRUE(f && nex > 0 && nez > 0) << dir << "/nxnz.0";
}

long long RunDir::snapshots() const {
    return last_number(dir + "/_contents.0");
}

// Stored in single precision, about seven digits, unlike the doubles of saved_time.
double RunDir::time(long long rec) const {
    return floats(dir + "/time.0", rec, 1)[0];
}

std::vector<float> RunDir::element(const std::string& file, long long rec) const {
    return floats(dir + "/" + file, rec, elements());
}

// Two values per node, the whole first component before the second: with 11 x 11 nodes, mesh.0 has
// x at 0 to 120 and z from 121.
std::vector<float> RunDir::node(const std::string& file, long long rec) const {
    return floats(dir + "/" + file, rec, 2 * nodes());
}

long long RunDir::saves() const {
    return last_number(dir + "/_contents.rs");
}

std::pair<double, double> RunDir::saved_time(long long rec) const {
    double v[2] = {0.0, 0.0};
    EXPECT_TRUE(read_record(dir + "/time.rs", rec, v, sizeof v)) << "time.rs record " << rec;
    return {v[0], v[1]};
}

// The caller gives the count because record lengths differ by file: cord.rs holds two values per
// node, temp.rs one.
std::vector<float> RunDir::saved(const std::string& file, long long rec, long long count) const {
    return floats(dir + "/" + file, rec, count);
}

// Plain mean over the four triangles, not weighted by area. Each element has 16 floats with the
// component, counted from 1, running fastest: for c = 3 and element index 2 the base is 32 and the
// entries are 34, 38, 42 and 46.
double saved_stress(const RunDir& r, const std::vector<float>& rec, int c, int j, int i) {
    const std::size_t base = 16 * r.el(j, i);
    double s = 0.0;
    for (int k = 0; k < 4; ++k) s += rec[base + static_cast<std::size_t>(4 * k + (c - 1))];
    return 0.25 * s;
}

}  // namespace tolvena::physics
