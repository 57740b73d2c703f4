#include "zuda/core/contours.h"

#include <algorithm>

#include "zuda/core/numbers.h"
#include "zuda/core/pen_moves.h"

namespace zuda {
namespace {

constexpr std::int64_t kFrameMargin = 400;
constexpr std::int64_t kMaxWidth = 120001;
constexpr std::int64_t kMinWidth = 400;

void appendPoint(std::string& out, const char* cmd, std::int32_t x, std::int32_t y) {
  out += cmd;
  appendInt(out, x);
  out += ',';
  appendInt(out, y);
  out += ';';
}

struct Splitter {
  std::vector<Path> paths;
  bool open = false;
  std::int32_t x = 0;
  std::int32_t y = 0;

  void lift() { open = false; }
  void pen(int) {}
  void start(std::int32_t px, std::int32_t py) {
    if (!open || paths.back().drawn) paths.emplace_back();
    Path& p = paths.back();
    p.startX = p.endX = px;
    p.startY = p.endY = py;
    p.box = {px, py, px, py};
    p.text.clear();
    appendPoint(p.text, "PU", px, py);
    open = true;
  }
  void move(bool down, std::int32_t px, std::int32_t py) {
    if (!down) {
      start(px, py);
    } else {
      if (!open) start(x, y);
      Path& p = paths.back();
      appendPoint(p.text, "PD", px, py);
      p.drawn = true;
      p.endX = px;
      p.endY = py;
      p.box.minX = std::min(p.box.minX, px);
      p.box.minY = std::min(p.box.minY, py);
      p.box.maxX = std::max(p.box.maxX, px);
      p.box.maxY = std::max(p.box.maxY, py);
    }
    x = px;
    y = py;
  }
};

bool strictlyInside(const Box& a, const Box& b) {
  return a.minX > b.minX && a.minY > b.minY && a.maxX < b.maxX && a.maxY < b.maxY;
}

}  // namespace

std::vector<Path> splitPaths(std::string_view text) {
  Splitter s;
  walkPenMoves(text, s);
  std::erase_if(s.paths, [](const Path& p) { return !p.drawn; });
  return std::move(s.paths);
}

std::vector<bool> outerContours(const std::vector<Path>& paths, std::int32_t declaredX, std::int32_t declaredY) {
  std::int64_t largestX = declaredX;
  std::int64_t largestY = declaredY;
  for (const Path& p : paths) {
    largestX = std::max<std::int64_t>(largestX, p.box.maxX);
    largestY = std::max<std::int64_t>(largestY, p.box.maxY);
  }
  std::vector<std::size_t> candidates;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const Path& p = paths[k];
    if (!p.closed()) continue;
    const Box& b = p.box;
    const bool frame = b.minX < kFrameMargin && b.minY < kFrameMargin && b.maxX + kFrameMargin > largestX &&
                       b.maxY + kFrameMargin > largestY;
    const std::int64_t width = static_cast<std::int64_t>(b.maxX) - b.minX;
    if (frame || width >= kMaxWidth || width <= kMinWidth) continue;
    candidates.push_back(k);
  }
  // Sorted by area, only a larger box can hold a box strictly inside it.
  auto area = [&](std::size_t k) {
    const Box& b = paths[k].box;
    return (static_cast<std::int64_t>(b.maxX) - b.minX) * (static_cast<std::int64_t>(b.maxY) - b.minY);
  };
  std::vector<std::size_t> bySize = candidates;
  std::sort(bySize.begin(), bySize.end(), [&](std::size_t a, std::size_t b) { return area(a) > area(b); });
  std::vector<bool> kept(paths.size(), false);
  for (std::size_t k : candidates) kept[k] = true;
  for (std::size_t k : candidates) {
    for (std::size_t o : bySize) {
      if (area(o) <= area(k)) break;
      if (strictlyInside(paths[k].box, paths[o].box)) {
        kept[k] = false;
        break;
      }
    }
  }
  return kept;
}

}  // namespace zuda
