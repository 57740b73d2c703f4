/*
 * Finds a label's terminator. On "PU" followed by a digit, next equals textEnd, so that move is
 * left to be read as a command.
 */
#include "zuda/core/label_text.h"

namespace zuda {

LabelSpan findLabelEnd(std::string_view s, std::size_t begin) {
  for (std::size_t i = begin; i < s.size(); ++i) {
    if (s[i] == ';') return {i, i + 1};
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') return {i, i + 2};
    if (s[i] == 'P' && i + 2 < s.size() && s[i + 1] == 'U' && s[i + 2] >= '0' && s[i + 2] <= '9') return {i, i};
  }
  return {s.size(), s.size()};
}

}  // namespace zuda
