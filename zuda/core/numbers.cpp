/*
 * Number reading and writing for plot text. Integer parts are accumulated in 64 bits and saturated
 * to the 32-bit range, and fractions are consumed but dropped. readDecimal keeps the fraction
 * through std::from_chars.
 */
#include "zuda/core/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zuda {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();

// Digits at pos accumulated with saturation just beyond the 32-bit range.
std::int64_t readDigits(std::string_view s, std::size_t& pos, bool& any) {
  std::int64_t v = 0;
  while (pos < s.size() && isDigit(s[pos])) {
    any = true;
    // Multiplying stops once v exceeds the 32-bit maximum, but the remaining digits are still
    // consumed. v then stays at most 21474836479, and saturate clamps it.
    if (v <= kMax) v = v * 10 + (s[pos] - '0');
    ++pos;
  }
  return v;
}

}  // namespace

bool startsNumber(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.'; }

std::int32_t saturate(std::int64_t v) {
  if (v > kMax) return static_cast<std::int32_t>(kMax);
  if (v < kMin) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(v);
}

std::int32_t truncSaturated(double v) {
  if (std::isnan(v)) return 0;
  // NaN gives 0, values beyond the range give its limits, and everything else is truncated toward
  // zero.
  if (v >= static_cast<double>(kMax)) return static_cast<std::int32_t>(kMax);
  if (v <= static_cast<double>(kMin)) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(v);
}

std::int32_t readTruncated(std::string_view s, std::size_t& pos) {
  bool negative = false;
  // A sign without digits still advances pos and yields 0. "-12.9" reads as -12.
  if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) negative = s[pos++] == '-';
  bool any = false;
  std::int64_t v = readDigits(s, pos, any);
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    readDigits(s, pos, any);
  }
  return saturate(negative ? -v : v);
}

double readDecimal(std::string_view s, std::size_t& pos) {
  std::size_t start = pos;
  if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) ++pos;
  bool any = false;
  while (pos < s.size() && isDigit(s[pos])) any = (++pos, true);
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    while (pos < s.size() && isDigit(s[pos])) any = (++pos, true);
  }
  if (!any) return 0.0;
  std::string_view text = s.substr(start, pos - start);
  // std::from_chars does not accept a leading '+', so it is stripped first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double v = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

std::int32_t readPenNumber(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && isBlank(s[pos])) ++pos;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) negative = s[pos++] == '-';
  bool any = false;
  std::int64_t v = readDigits(s, pos, any);
  if (pos < s.size() && s[pos] == '.') {
    ++pos;  // the fraction is dropped, never joined to the integer part
    readDigits(s, pos, any);
  }
  while (pos < s.size() && isBlank(s[pos])) ++pos;
  return saturate(negative ? -v : v);
}

void appendInt(std::string& out, std::int64_t v) {
  // 24 bytes hold any 64-bit integer, the 20 characters of the minimum included.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace zuda
