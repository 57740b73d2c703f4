// Walks the pen moves of plot text as a stream.
#pragma once

#include <cstdint>
#include <string_view>

#include "zuda/core/numbers.h"

namespace zuda {

// Calls, in order: v.lift() for every "PU" command, v.move(down, x, y) for every
// position of "PU", "PD" and "PA" (PA with the pen state in force), and
// v.pen(n) for "SP" followed by a digit n. Everything else is skipped.
template <class Visitor>
void walkPenMoves(std::string_view s, Visitor& v) {
  const std::size_t n = s.size();
  auto skipBlanks = [&](std::size_t& i) {
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  };
  bool penDown = false;
  std::size_t i = 0;
  while (i + 1 < n) {
    const char c = s[i];
    const char d = s[i + 1];
    if (c == 'P' && (d == 'U' || d == 'D' || d == 'A')) {
      i += 2;
      if (d != 'A') penDown = d == 'D';
      if (d == 'U') v.lift();
      for (;;) {
        skipBlanks(i);
        if (i >= n || !startsNumber(s[i])) break;
        std::int32_t x = readPenNumber(s, i);
        if (i < n && s[i] == ',') ++i;
        skipBlanks(i);
        if (i >= n || !startsNumber(s[i])) break;
        std::int32_t y = readPenNumber(s, i);
        v.move(penDown, x, y);
        if (i < n && s[i] == ',') ++i;
      }
    } else if (c == 'S' && d == 'P' && i + 2 < n && s[i + 2] >= '0' && s[i + 2] <= '9') {
      v.pen(s[i + 2] - '0');
      i += 3;
    } else {
      ++i;
    }
  }
}

}  // namespace zuda
