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

struct Point {
  std::int32_t x;
  std::int32_t y;
  bool operator==(const Point&) const = default;
};

struct Path {
  std::vector<Point> points;  // the pen-up start, then the pen-down points
  Box box{};

  const Point& start() const { return points.front(); }
  const Point& end() const { return points.back(); }
  bool closed() const { return points.size() > 1 && start() == end(); }
  std::string text() const;  // "PU x,y;" then "PD x,y;" items
};

// One path per pen-up start that is drawn on; pen-down points extend it. Open
// paths whose ends meet are then joined: a chain of them that closes on itself
// becomes one closed path, placed where its first member was (members may run
// backwards in it). Chains that do not close leave their members as they were.
std::vector<Path> splitPaths(std::string_view text);

// Marks the retained outer contours. Candidates are the closed paths; dropped
// are a border frame (within 400 units of all four limits of the drawing, whose
// size is the larger of the declared size and the paths' extent), widths of
// 120001 or more or of 400 or less, and boxes strictly inside the box of
// another candidate that survived the first two rules.
std::vector<bool> outerContours(const std::vector<Path>& paths, std::int32_t declaredX, std::int32_t declaredY);

}  // namespace zuda
