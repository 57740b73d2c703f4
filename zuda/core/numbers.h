// Locale-free number reading and writing for plot text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuda {

// True when c can begin a decimal number (digit, sign or point).
bool startsNumber(char c);

// A decimal number at pos (sign, digits, optional point and digits) truncated
// towards zero and saturated to the 32-bit range; pos moves past it. No digits
// read as 0.
std::int32_t readTruncated(std::string_view s, std::size_t& pos);

// The same number as a double (0 when there are no digits).
double readDecimal(std::string_view s, std::size_t& pos);

// Pen-move number: blanks around it skipped, an optional sign, digits
// saturated to the 32-bit range; a point ends the integer part and its
// fraction is dropped.
std::int32_t readPenNumber(std::string_view s, std::size_t& pos);

// Integer arithmetic that saturates instead of overflowing.
std::int32_t saturate(std::int64_t v);
std::int32_t truncSaturated(double v);

void appendInt(std::string& out, std::int64_t v);

}  // namespace zuda
