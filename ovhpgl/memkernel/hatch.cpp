// Hatch patterns rendered to fill lines by even-odd scanlines.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "ovhpgl/kernel/kernel.h"

namespace ovk {
namespace {

constexpr double kPi = 3.14159265358979323846;
// A pattern finer than this many lines across the loops is not drawn: it
// would take unbounded time and memory and no cutter could follow it.
constexpr double kMaxLines = 200000;

struct LineFamily {
  double angle = 0.0;  // radians
  double x0 = 0.0, y0 = 0.0, dx = 0.0, dy = 0.0;
};

// "angle,x0,y0,dx,dy[,dashes...]"; dashes are not drawn (solid lines).
bool parseDefinition(const std::string& text, LineFamily& out) {
  double v[5] = {0, 0, 0, 0, 0};
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 5; ++i) {
    while (p < end && *p == ' ') ++p;
    if (p < end && *p == '+') ++p;
    auto [next, ec] = std::from_chars(p, end, v[i]);
    if (ec != std::errc() || !std::isfinite(v[i])) return false;
    p = next;
    while (p < end && *p == ' ') ++p;
    if (i < 4) {
      if (p >= end || *p != ',') return false;
      ++p;
    }
  }
  out = {v[0] * kPi / 180.0, v[1], v[2], v[3], v[4]};
  return true;
}

}  // namespace

void HatchType::addDefineString(const std::string& definition) { definitions.push_back(definition); }

std::vector<PtSet> HatchType::renderLoopsToPtsetsList(const std::vector<Loop>& loops) const {
  std::vector<PtSet> out;
  for (const std::string& text : definitions) {
    LineFamily family;
    if (!parseDefinition(text, family) || !(std::fabs(family.dy) > 1e-12)) continue;
    // Work in a frame where the lines run along x.
    const Tran toFrame = rotateTransf(-family.angle);
    const Tran back = rotateTransf(family.angle);
    std::vector<std::pair<Pt, Pt>> edges;
    double low = 0.0, high = 0.0;
    bool any = false;
    for (const Loop& loop : loops) {
      PtList ring;
      for (const PtList& part : loop) {
        for (const Pt& p : part) ring.push_back(p * toFrame);
      }
      if (ring.size() < 3) continue;
      for (size_t i = 0; i < ring.size(); ++i) {
        const Pt& a = ring[i];
        const Pt& b = ring[(i + 1) % ring.size()];
        edges.emplace_back(a, b);
        low = any ? std::min({low, a.y}) : a.y;
        high = any ? std::max({high, a.y}) : a.y;
        any = true;
      }
    }
    if (!any) continue;
    const Pt base = Pt{family.x0, family.y0, 0} * toFrame;
    const double spacing = std::fabs(family.dy);
    if ((high - low) / spacing > kMaxLines) continue;
    const double first = base.y + std::ceil((low - base.y) / spacing) * spacing;
    std::vector<double> xs;
    for (double y = first; y <= high; y += spacing) {
      xs.clear();
      for (const auto& [a, b] : edges) {
        if ((a.y <= y) == (b.y <= y)) continue;
        xs.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        // Many loops times many lines could ask for gigabytes: the fill stops
        // at a size no real drawing reaches.
        if (out.size() >= kMaxPieces) return out;
        PtSet piece;
        piece.kind = 2;
        piece.points = {Pt{xs[i], y, 0} * back, Pt{xs[i + 1], y, 0} * back};
        out.push_back(std::move(piece));
      }
    }
  }
  return out;
}

}  // namespace ovk
