// Contour scan: which closed paths of a drawing are its outer contours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuda {

struct Box {
  std::int32_t minX;
  std::int32_t minY;
  std::int32_t maxX;
  std::int32_t maxY;
};

struct Path {
  std::int32_t startX = 0;
  std::int32_t startY = 0;
  std::int32_t endX = 0;
  std::int32_t endY = 0;
  Box box{};
  bool drawn = false;  // has at least one pen-down point
  std::string text;    // "PU x,y;" then "PD x,y;" items

  bool closed() const { return drawn && startX == endX && startY == endY; }
};

// One path per pen-up start; pen-down points extend it.
std::vector<Path> splitPaths(std::string_view text);

// Marks the retained outer contours. Candidates are the closed paths; dropped
// are a border frame (within 400 units of all four limits of the drawing, whose
// size is the larger of the declared size and the paths' extent), widths of
// 120001 or more or of 400 or less, and boxes strictly inside the box of
// another candidate that survived the first two rules.
std::vector<bool> outerContours(const std::vector<Path>& paths, std::int32_t declaredX, std::int32_t declaredY);

}  // namespace zuda
