// Fixed-width text formatting by edit descriptors, so that every fixed layout of the program
// is a one-liner next to its format string: aW, A, iW, fW.D, eW.D, esW.D, nX, 'literal',
// with repeat counts (4i5). A value too wide for its field is written as W asterisks, so
// fixed-length records keep their length. When the items outlast the descriptors, a new
// line starts and the descriptors are used again from the first.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace tolvena {

using FmtItem = std::variant<int, long long, double, std::string>;

// Formats items by a parenthesised descriptor list such as "(a19,i12,f10.3)".
std::string fmt(std::string_view format, std::initializer_list<FmtItem> items);

// One real in free format with full double precision.
std::string free_real(double v);

// One real with at most `digits` significant digits, for the lines people read ("2.00002").
std::string short_real(double v, int digits);

}  // namespace tolvena
