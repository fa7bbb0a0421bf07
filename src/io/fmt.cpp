// Fixed-width text formatting by edit descriptors.
#include "io/fmt.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tolvena {

namespace {

// Turns a Fortran-style format and a list of values into text. parse expands the format into a
// flat list of descriptors, and fmt walks that list, copying blanks and literals and passing each
// data descriptor with the next value to apply. apply picks the formatter by kind, and the numeric
// ones end in right, which pads on the left or fills the field with stars. free_real and
// short_real stand apart and format a number without a field width.
struct Desc {
    char kind;  // 'a' text, 'i' integer, 'f' fixed, 'e' exponent 0.ddd, 's' scientific, 'x' blanks, 'l' literal
    int width;  // 0 for A without width
    int decimals;
    std::string literal;
};

// Data descriptors use up a value; blanks and literals do not.
bool is_data(const Desc& d) {
    return d.kind != 'x' && d.kind != 'l';
}

int read_int(std::string_view f, std::size_t& p) {
    int v = 0;
    while (p < f.size() && std::isdigit(static_cast<unsigned char>(f[p]))) v = v * 10 + (f[p++] - '0');
    return v;
}

// Parentheses, commas and blanks are only skipped, so a repeat count applies to one descriptor and
// not to a group. For example, 4es12.4 becomes four entries of kind 's', width 12 and 4 decimals.
std::vector<Desc> parse(std::string_view f) {
    std::vector<Desc> out;
    std::size_t p = 0;
    while (p < f.size()) {
        const char c = f[p];
        if (c == '(' || c == ')' || c == ',' || c == ' ') {
            ++p;
            continue;
        }
        if (c == '\'' || c == '"') {
            const std::size_t end = f.find(c, p + 1);
            // Without a closing quote, end is npos, the length is clamped by substr, and the rest
            // of the format becomes the literal.
            Desc d{'l', 0, 0, std::string(f.substr(p + 1, end - p - 1))};
            out.push_back(d);
            p = end == std::string_view::npos ? f.size() : end + 1;
            continue;
        }
        int repeat = 1;
        if (std::isdigit(static_cast<unsigned char>(c))) repeat = read_int(f, p);
        if (p >= f.size()) break;
        const char k = static_cast<char>(std::tolower(static_cast<unsigned char>(f[p++])));
        Desc d{k, 0, 0, {}};
        // The number before x is a count of blanks, so it becomes the width of one entry instead
        // of a repeat.
        if (k == 'x') {
            d.width = repeat;
            repeat = 1;
        } else {
            // ES is told from E by the letter after it, which must be consumed before the width is
            // read.
            if (k == 'e' && p < f.size() && std::tolower(static_cast<unsigned char>(f[p])) == 's') {
                d.kind = 's';
                ++p;
            }
            d.width = read_int(f, p);
            if (p < f.size() && f[p] == '.') {
                ++p;
                d.decimals = read_int(f, p);
            }
        }
        for (int r = 0; r < repeat; ++r) out.push_back(d);
    }
    return out;
}

std::string stars(int w) {
    return std::string(static_cast<std::size_t>(w), '*');
}

std::string right(const std::string& s, int w) {
    // A number that does not fit is never cut, since a shortened one would look valid: 12.346 in
    // width 5 prints five stars.
    if (static_cast<int>(s.size()) > w) return stars(w);
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Drops the optional zero before the decimal point when the field is too narrow for it.
std::string fit_real(std::string s, int w) {
    if (static_cast<int>(s.size()) > w) {
        // Only a leading zero may go: in width 4, -0.50 becomes -.50, while 10.55 keeps its zero
        // because the match at position 1 does not follow a minus sign.
        const std::size_t z = s.find("0.");
        if (z != std::string::npos && (z == 0 || (z == 1 && s[0] == '-'))) s.erase(z, 1);
    }
    return right(s, w);
}

// Exponent part: E+dd for two digits, +ddd without the letter for three.
std::string exponent(int e) {
    char buf[16];
    // Both forms take four characters, E+05 or +105, so the field width does not depend on the
    // size of the exponent.
    if (std::abs(e) <= 99)
        std::snprintf(buf, sizeof buf, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
    else
        std::snprintf(buf, sizeof buf, "%c%03d", e < 0 ? '-' : '+', std::abs(e));
    return buf;
}

std::string fixed(double v, int w, int d) {
    if (!std::isfinite(v)) return right(std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity"), w);
    // The largest double has 309 digits before the point, which leaves room for nearly 200
    // decimals.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    return fit_real(buf, w);
}

// Scientific notation d.ddd with `digits` digits after the point; returns mantissa and exponent.
void sci(double v, int digits, std::string& mant, int& e) {
    char buf[128];
    // The library rounds and carries into the exponent, so 9.996 with two digits arrives as
    // 1.00E+01 and needs no correction here.
    std::snprintf(buf, sizeof buf, "%.*E", digits, v);
    std::string s(buf);
    const std::size_t epos = s.find('E');
    mant = s.substr(0, epos);
    e = std::atoi(s.c_str() + epos + 1);
}

std::string expo(double v, int w, int d) {
    if (!std::isfinite(v)) return right(std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity"), w);
    std::string mant;
    int e = 0;
    std::string s;
    // Zero is handled apart because the shift by one below would print its exponent as +01.
    // signbit keeps the sign of a negative zero, which a comparison with 0 would miss.
    if (v == 0.0) {
        s = (std::signbit(v) ? "-0." : "0.") + std::string(static_cast<std::size_t>(d), '0') + exponent(0);
    } else {
        // 0.ddd form: the d significant digits of d-1 decimals in scientific notation.
        sci(v, d > 0 ? d - 1 : 0, mant, e);
        std::string digits;
        for (char c : mant)
            if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
        // Moving the point one place left raises the exponent by one: 1234.6 with d = 4 comes from
        // sci as 1.235 and 3, and prints as 0.1235E+04.
        s = std::string(v < 0 ? "-" : "") + "0." + digits.substr(0, static_cast<std::size_t>(d)) + exponent(e + 1);
    }
    return fit_real(s, w);
}

std::string scientific(double v, int w, int d) {
    if (!std::isfinite(v)) return right(std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity"), w);
    std::string mant;
    int e = 0;
    sci(v, d, mant, e);
    // Uses right and not fit_real, because the digit before the point is significant here and
    // dropping it would change the value.
    return right(mant + exponent(e), w);
}

double as_real(const FmtItem& it) {
    if (const double* d = std::get_if<double>(&it)) return *d;
    if (const int* i = std::get_if<int>(&it)) return *i;
    if (const long long* l = std::get_if<long long>(&it)) return static_cast<double>(*l);
    return 0.0;
}

long long as_int(const FmtItem& it) {
    if (const int* i = std::get_if<int>(&it)) return *i;
    if (const long long* l = std::get_if<long long>(&it)) return *l;
    // The cast drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2.
    if (const double* d = std::get_if<double>(&it)) return static_cast<long long>(*d);
    return 0;
}

std::string apply(const Desc& d, const FmtItem& it) {
    switch (d.kind) {
        case 'a': {
            const std::string* s = std::get_if<std::string>(&it);
            const std::string text = s != nullptr ? *s : std::string();
            if (d.width == 0) return text;
            // Text too long for its field keeps its leftmost characters instead of turning into
            // stars; shorter text is padded on the left.
            if (static_cast<int>(text.size()) >= d.width) return text.substr(0, static_cast<std::size_t>(d.width));
            return std::string(static_cast<std::size_t>(d.width) - text.size(), ' ') + text;
        }
        case 'i':
            return right(std::to_string(as_int(it)), d.width);
        case 'f':
            return fixed(as_real(it), d.width, d.decimals);
        case 'e':
            return expo(as_real(it), d.width, d.decimals);
        case 's':
            return scientific(as_real(it), d.width, d.decimals);
        default:
            return {};
    }
}

}  // namespace

std::string fmt(std::string_view format, std::initializer_list<FmtItem> items) {
    const std::vector<Desc> descs = parse(format);
    std::string out;
    auto next = items.begin();
    // Guards the loop below: a format of only blanks and literals never uses up a value, so
    // repeating it while values remain would not end.
    bool any_data = false;
    for (const Desc& d : descs) any_data = any_data || is_data(d);
    std::size_t k = 0;
    while (!descs.empty()) {
        // When values remain at the end of the format, a new line starts and the format is used
        // again from its first descriptor: (i3) with 1 and 2 gives two lines.
        if (k == descs.size()) {
            if (next == items.end() || !any_data) break;
            out += '\n';
            k = 0;
        }
        const Desc& d = descs[k++];
        if (d.kind == 'x') {
            out.append(static_cast<std::size_t>(d.width), ' ');
        } else if (d.kind == 'l') {
            out += d.literal;
        } else {
            // Output stops at the first data descriptor without a value, so literals before it are
            // still written and those after it are not.
            if (next == items.end()) break;
            out += apply(d, *next++);
        }
    }
    return out;
}

std::string free_real(double v) {
    char buf[64];
    // Seventeen significant digits are enough to read the same double back, though 0.1 then shows
    // as 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17G", v);
    return buf;
}

std::string short_real(double v, int digits) {
    char buf[64];
    // Here digits counts significant digits, not decimals: 1234.5 with 3 gives 1.23e+03.
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

}  // namespace tolvena
