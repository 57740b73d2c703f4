/*
 * Splits plotter pen-move text into polylines and picks out the outer contours among them.
 * splitPaths feeds walkPenMoves into a Splitter, which opens a path at each pen-up move and
 * extends it with pen-down moves. It then drops single-point paths, and joinOpenPaths chains open
 * paths that meet end to end into closed loops. outerContours keeps closed paths whose width is in
 * range and which do not frame the whole sheet, then uses a BoxIndex grid to drop any whose box
 * lies strictly inside another kept box.
 */
#include "zuda/core/contours.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "zuda/core/numbers.h"
#include "zuda/core/pen_moves.h"

namespace zuda {
namespace {

constexpr std::int64_t kFrameMargin = 400;
constexpr std::int64_t kMaxWidth = 120001;
constexpr std::int64_t kMinWidth = 400;

// Receives the pen callbacks from walkPenMoves; at holds the last position, so a pen-down move
// after a lift starts its path there.
struct Splitter {
  std::vector<Path> paths;
  bool open = false;
  Point at{0, 0};

  void lift() { open = false; }
  void pen(int) {}
  void start(Point p) {
    // A path that still holds only its start point is reused, so consecutive pen-up moves leave
    // one path at the last position.
    if (!open || paths.back().points.size() > 1) paths.emplace_back();
    Path& path = paths.back();
    path.points.assign(1, p);
    path.box = {p.x, p.y, p.x, p.y};
    open = true;
  }
  void move(bool down, std::int32_t x, std::int32_t y) {
    const Point p{x, y};
    if (!down) {
      start(p);
    } else {
      // A pen-down move after lift() starts a new path at the position where the pen was lifted.
      if (!open) start(at);
      Path& path = paths.back();
      path.points.push_back(p);
      path.box.minX = std::min(path.box.minX, x);
      path.box.minY = std::min(path.box.minY, y);
      path.box.maxX = std::max(path.box.maxX, x);
      path.box.maxY = std::max(path.box.maxY, y);
    }
    at = p;
  }
};

// Packs x and y as two 32-bit halves, so equal points give equal keys, negative coordinates
// included.
std::uint64_t key(const Point& p) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32) | static_cast<std::uint32_t>(p.y);
}

// Joins open paths end to end into closed chains (see splitPaths).
std::vector<Path> joinOpenPaths(std::vector<Path> paths) {
  // Each open path is listed under the keys of both its endpoints.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> ends;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (paths[k].closed()) continue;
    ends[key(paths[k].start())].push_back(k);
    ends[key(paths[k].end())].push_back(k);
  }
  if (ends.empty()) return paths;
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  std::vector<std::size_t> owner(paths.size(), kFree);  // chain that holds or tried a path
  std::vector<bool> tried(paths.size(), false);
  std::vector<std::pair<std::size_t, bool>> chain;      // member, reversed
  std::vector<std::vector<std::pair<std::size_t, bool>>> joined(paths.size());
  // Greedy walk: from each free open path, follow the first unowned path with an end at the
  // current tail, flipping it when that end is its end point rather than its start. Example: A
  // runs (0,0)→(5,0), B (5,5)→(5,0), C (5,5)→(0,0); from A, B joins reversed and the tail becomes
  // (5,5), then C joins forward and the tail is back at (0,0).
  for (std::size_t first = 0; first < paths.size(); ++first) {
    if (paths[first].closed() || owner[first] != kFree || tried[first]) continue;
    chain.assign(1, {first, false});
    owner[first] = first;
    Point tail = paths[first].end();
    const Point head = paths[first].start();
    while (!(tail == head)) {
      std::size_t next = kFree;
      bool reversed = false;
      for (std::size_t c : ends[key(tail)]) {
        if (owner[c] != kFree) continue;
        next = c;
        reversed = !(paths[c].start() == tail);
        break;
      }
      if (next == kFree) break;
      owner[next] = first;
      chain.push_back({next, reversed});
      tail = reversed ? paths[next].start() : paths[next].end();
    }
    if (tail == head && chain.size() > 1) {
      joined[first] = chain;
    } else {
      // A chain that does not close is not walked again from any of its members.
      for (auto [member, reversed] : chain) {
        owner[member] = kFree;
        tried[member] = true;
      }
    }
  }
  std::vector<Path> out;
  out.reserve(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (owner[k] != kFree && owner[k] != k) continue;  // joined into an earlier chain
    if (joined[k].empty()) {
      out.push_back(std::move(paths[k]));
      continue;
    }
    Path loop;
    loop.box = paths[k].box;
    for (auto [member, reversed] : joined[k]) {
      const std::vector<Point>& pts = paths[member].points;
      // Each member's first point equals the loop's current last point, so only the first member
      // adds it.
      if (loop.points.empty()) loop.points.push_back(pts.front());
      if (reversed) {
        loop.points.insert(loop.points.end(), pts.rbegin() + 1, pts.rend());
      } else {
        loop.points.insert(loop.points.end(), pts.begin() + 1, pts.end());
      }
      const Box& b = paths[member].box;
      loop.box = {std::min(loop.box.minX, b.minX), std::min(loop.box.minY, b.minY), std::max(loop.box.maxX, b.maxX),
                  std::max(loop.box.maxY, b.maxY)};
    }
    out.push_back(std::move(loop));
  }
  return out;
}

}  // namespace

std::string Path::text() const {
  std::string out;
  out.reserve(points.size() * 16);
  for (std::size_t k = 0; k < points.size(); ++k) {
    out += k == 0 ? "PU" : "PD";
    appendInt(out, points[k].x);
    out += ',';
    appendInt(out, points[k].y);
    out += ';';
  }
  return out;
}

namespace {

// Shared edges do not count: a box equal to another, or touching it on one side, is not inside it.
bool strictlyInside(const Box& a, const Box& b) {
  return a.minX > b.minX && a.minY > b.minY && a.maxX < b.maxX && a.maxY < b.maxY;
}

// A uniform grid over the candidates' boxes. A box that holds another holds
// its centre, so only the boxes listed in the centre's cell (and the few large
// boxes kept apart) need a look; markers of many pieces stay near linear.
class BoxIndex {
 public:
  BoxIndex(const std::vector<Path>& paths, const std::vector<std::size_t>& members) : paths_(paths) {
    if (members.empty()) return;
    Box all = paths[members.front()].box;
    for (std::size_t k : members) {
      const Box& b = paths[k].box;
      all = {std::min(all.minX, b.minX), std::min(all.minY, b.minY), std::max(all.maxX, b.maxX),
             std::max(all.maxY, b.maxY)};
    }
    originX_ = all.minX;
    originY_ = all.minY;
    // About one cell per candidate: 100 candidates give an 11 by 11 grid, and no side exceeds
    // 1024.
    const auto side = static_cast<std::int64_t>(std::sqrt(static_cast<double>(members.size()))) + 1;
    columns_ = std::min<std::int64_t>(side, kMaxSide);
    rows_ = columns_;
    // The +1 keeps the largest coordinate inside the last cell; column() and row() clamp as well.
    cellW_ = (static_cast<std::int64_t>(all.maxX) - all.minX) / columns_ + 1;
    cellH_ = (static_cast<std::int64_t>(all.maxY) - all.minY) / rows_ + 1;
    cells_.resize(static_cast<std::size_t>(columns_ * rows_));
    for (std::size_t k : members) {
      const Box& b = paths[k].box;
      const std::int64_t c0 = column(b.minX), c1 = column(b.maxX), r0 = row(b.minY), r1 = row(b.maxY);
      // A box spanning more than 64 cells goes to large_ and is tested on every query instead of
      // being listed in each of its cells.
      if ((c1 - c0 + 1) * (r1 - r0 + 1) > kLargeCells) {
        large_.push_back(k);
        continue;
      }
      for (std::int64_t r = r0; r <= r1; ++r) {
        for (std::int64_t c = c0; c <= c1; ++c) cells_[static_cast<std::size_t>(r * columns_ + c)].push_back(k);
      }
    }
  }

  bool insideAnother(std::size_t k) const {
    const Box& b = paths_[k].box;
    // A box strictly inside another has its centre inside that other box, so the holder is listed
    // in the centre's cell or in large_.
    const std::int64_t cx = (static_cast<std::int64_t>(b.minX) + b.maxX) / 2;
    const std::int64_t cy = (static_cast<std::int64_t>(b.minY) + b.maxY) / 2;
    auto holds = [&](std::size_t o) { return o != k && strictlyInside(b, paths_[o].box); };
    const auto& cell = cells_[static_cast<std::size_t>(row(cy) * columns_ + column(cx))];
    return std::any_of(cell.begin(), cell.end(), holds) || std::any_of(large_.begin(), large_.end(), holds);
  }

 private:
  static constexpr std::int64_t kMaxSide = 1024;
  static constexpr std::int64_t kLargeCells = 64;

  std::int64_t column(std::int64_t x) const { return std::clamp<std::int64_t>((x - originX_) / cellW_, 0, columns_ - 1); }
  std::int64_t row(std::int64_t y) const { return std::clamp<std::int64_t>((y - originY_) / cellH_, 0, rows_ - 1); }

  const std::vector<Path>& paths_;
  std::int64_t originX_ = 0, originY_ = 0, columns_ = 1, rows_ = 1, cellW_ = 1, cellH_ = 1;
  std::vector<std::vector<std::size_t>> cells_;
  std::vector<std::size_t> large_;
};

}  // namespace

std::vector<Path> splitPaths(std::string_view text) {
  Splitter s;
  walkPenMoves(text, s);
  // Single-point paths, left by pen-up moves that no line followed, are dropped before joining.
  std::erase_if(s.paths, [](const Path& p) { return p.points.size() < 2; });
  return joinOpenPaths(std::move(s.paths));
}

std::vector<bool> outerContours(const std::vector<Path>& paths, std::int32_t declaredX, std::int32_t declaredY) {
  // The sheet extent is the declared size or the largest coordinate drawn, whichever is greater.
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
    // A frame is a closed path reaching within 400 units of all four sheet edges, with the lower
    // edges taken at 0.
    const bool frame = b.minX < kFrameMargin && b.minY < kFrameMargin && b.maxX + kFrameMargin > largestX &&
                       b.maxY + kFrameMargin > largestY;
    const std::int64_t width = static_cast<std::int64_t>(b.maxX) - b.minX;
    // Kept widths lie strictly between 400 and 120001 units; height is not limited.
    if (frame || width >= kMaxWidth || width <= kMinWidth) continue;
    candidates.push_back(k);
  }
  std::vector<bool> kept(paths.size(), false);
  for (std::size_t k : candidates) kept[k] = true;
  // Only candidates go into the index, so a frame or an out-of-range path never hides another.
  BoxIndex index(paths, candidates);
  for (std::size_t k : candidates) {
    if (index.insideAnother(k)) kept[k] = false;
  }
  // Entries are true only for closed candidate paths that are not strictly inside another
  // candidate; all others are false.
  return kept;
}

}  // namespace zuda
