#include "engine/auto_link.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory_resource>
#include <set>
#include <tuple>
#include <utility>

namespace plotdesk::engine {
namespace {

bool near(const Point& a, const Point& b, double tol) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy) <= tol;
}

bool compatible(const PrimitiveHeader& a, const PrimitiveHeader& b) {
  return a.page == b.page && a.pen == b.pen && a.linePattern == b.linePattern &&
         a.patternLength == b.patternLength && a.lineMode == b.lineMode;
}

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Stable LSD radix sort of the values by their bits [lowBit, lowBit + bits):
// a few streaming passes, where a comparison sort or a hash table would jump
// around memory.
void radixSort(std::vector<std::uint64_t>& a, int lowBit, int bits) {
  constexpr int kDigit = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigit;
  std::vector<std::uint64_t> tmp(a.size());
  std::array<std::uint32_t, kBuckets> pos{};
  for (int shift = lowBit; shift < lowBit + bits; shift += kDigit) {
    pos.fill(0);
    for (const std::uint64_t v : a) ++pos[(v >> shift) & (kBuckets - 1)];
    if (std::find(pos.begin(), pos.end(), static_cast<std::uint32_t>(a.size())) != pos.end()) continue;
    std::uint32_t sum = 0;
    for (std::uint32_t& p : pos) sum += std::exchange(p, sum);
    for (const std::uint64_t v : a) tmp[pos[(v >> shift) & (kBuckets - 1)]++] = v;
    a.swap(tmp);
  }
}

// Linking only moves vertices between polylines, so every end it ever
// compares is the first or last vertex of an input polyline: endpoint 2j or
// 2j + 1 of polyline j. Which endpoints lie near which is therefore fixed and
// is worked out once, up front: the endpoints are sorted by grid cell (cells
// at least twice the tolerance wide, so near endpoints sit in the same or an
// adjacent cell) and one sweep over the sorted cells pairs them. The linking
// loop then reads the neighbours of its current ends from a flat list kept
// in endpoint order, touching memory almost in sequence.
//
// Where endpoints crowd together (a tolerance large against the drawing)
// the pair list would grow quadratically; then only the sorted cells are
// kept and each query tests the endpoints of the 3 x 3 cells around it.
class EndpointIndex {
 public:
  // `owner` gives each endpoint's first owner (kNone: not an end); `cls`
  // each endpoint's class: endpoints may partner only within a class.
  // `ids` is taken and let go as soon as the endpoints are sorted.
  EndpointIndex(const std::vector<Point>& pts, std::vector<std::uint32_t>&& ids, double tol,
                const std::vector<std::uint32_t>& owner, std::vector<std::uint32_t> cls)
      : tol_(tol), cls_(std::move(cls)) {
    const std::size_t count = ids.size();
    const auto all = static_cast<std::uint32_t>(pts.size());
    offsets_.assign(std::size_t{all} + 1, 0);
    if (count == 0) return;

    // A tolerance beyond any drawing, or ends at infinity, put everything
    // into one cell; the distance test alone then decides.
    bool single = !(tol <= 1e15);
    double minX = pts[ids[0]].x, minY = pts[ids[0]].y, maxX = minX, maxY = minY;
    for (const std::uint32_t e : ids) {
      const Point& p = pts[e];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) single = true;
      minX = std::min(minX, p.x);
      minY = std::min(minY, p.y);
      maxX = std::max(maxX, p.x);
      maxY = std::max(maxY, p.y);
    }
    if (!std::isfinite(maxX - minX) || !std::isfinite(maxY - minY)) single = true;
    // Each endpoint is sorted as one 64-bit value: cell column, cell row and
    // endpoint id. The id takes what it needs and the columns and rows share
    // the rest, which bounds the cell count per axis; huge drawings get
    // larger cells, which only adds candidates. Cells are counted from the
    // lower left corner.
    idBits_ = static_cast<int>(std::bit_width(all - 1));
    const int axisBits = (64 - idBits_) / 2;
    const double maxCell = std::ldexp(1.0, axisBits) - 3.0;  // leaves room for a column or row + 1
    const double size = single ? 1.0
                               : std::max({2.0 * tol, 1.0, (maxX - minX) / maxCell * 1.01,
                                           (maxY - minY) / maxCell * 1.01});
    const double perUnit = 1.0 / size;
    // v >= origin, so the quotient is never negative and truncation floors it.
    auto cellOf = [&](double v, double origin) -> std::uint64_t {
      if (single) return 0;
      return static_cast<std::uint64_t>(std::min((v - origin) * perUnit, maxCell));
    };
    const std::uint64_t maxCx = cellOf(maxX, minX);
    const std::uint64_t maxCy = cellOf(maxY, minY);
    ySh_ = static_cast<int>(std::bit_width(maxCy + 1));
    const int keyBits = ySh_ + static_cast<int>(std::bit_width(maxCx + 1));

    std::vector<std::uint64_t> sorted(count);
    for (std::size_t k = 0; k < count; ++k) {
      const Point& p = pts[ids[k]];
      const std::uint64_t key = (cellOf(p.x, minX) << ySh_) | cellOf(p.y, minY);
      sorted[k] = (key << idBits_) | ids[k];
    }
    std::vector<std::uint32_t>().swap(ids);
    radixSort(sorted, idBits_, keyBits);
    const std::uint64_t idMask = (std::uint64_t{1} << idBits_) - 1;
    const std::uint64_t yMask = (std::uint64_t{1} << ySh_) - 1;

    // First attempt: explicit neighbour pairs, while they stay about as many
    // as the endpoints. Each pair is met once, from its endpoint earlier in
    // the sort order: the rest of its cell and the cell above follow it
    // directly, and the three cells of the next column form a window that
    // only moves forward. Points are read only for endpoints that share a
    // window with another, which most do not.
    const std::size_t budget = 2 * count + 4096;
    // Distance tests are bounded too: endpoints crowded into a few cells but
    // not near each other (labels on one spot) would otherwise be tested
    // pair by pair without ever exceeding the pair budget.
    std::size_t tests = 0;
    const std::size_t testBudget = 16 * count + 65536;
    // The tests within cells alone are known from the cell sizes: a crowded
    // drawing goes to the crowded index without trying.
    std::size_t withinCells = 0;
    for (std::size_t begin = 0, end; begin < count && withinCells <= testBudget; begin = end) {
      end = begin + 1;
      while (end < count && (sorted[end] >> idBits_) == (sorted[begin] >> idBits_)) ++end;
      withinCells += (end - begin) * (end - begin - 1) / 2;
    }
    std::vector<std::array<std::uint32_t, 2>> pairs;
    bool fits = withinCells <= testBudget;
    std::size_t next = 0;
    for (std::size_t k = 0; k < count && fits; ++k) {
      const std::uint64_t key = sorted[k] >> idBits_;
      const std::uint64_t cx = key >> ySh_;
      const std::uint64_t cy = key & yMask;
      const auto a = static_cast<std::uint32_t>(sorted[k] & idMask);
      auto test = [&](std::size_t k2) {
        ++tests;
        const auto b = static_cast<std::uint32_t>(sorted[k2] & idMask);
        if (near(pts[a], pts[b], tol_)) {
          pairs.push_back({a, b});
          pairs.push_back({b, a});
        }
      };
      const std::uint64_t above = (cx << ySh_) | (cy + 1);
      for (std::size_t k2 = k + 1; k2 < count && (sorted[k2] >> idBits_) <= above; ++k2) test(k2);
      const std::uint64_t col = (cx + 1) << ySh_;
      const std::uint64_t first = col | (cy == 0 ? 0 : cy - 1);
      const std::uint64_t last = col | (cy + 1);
      while (next < count && (sorted[next] >> idBits_) < first) ++next;
      for (std::size_t k2 = next; k2 < count && (sorted[k2] >> idBits_) <= last; ++k2) test(k2);
      fits = pairs.size() <= budget && tests <= testBudget;
    }
    if (fits) {
      for (const auto& pr : pairs) ++offsets_[pr[0] + 1];
      for (std::uint32_t e = 0; e < all; ++e) offsets_[e + 1] += offsets_[e];
      neighbours_.resize(pairs.size());
      std::vector<std::uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
      for (const auto& pr : pairs) neighbours_[fill[pr[0]]++] = pr[1];
      return;
    }
    std::vector<std::array<std::uint32_t, 2>>().swap(pairs);
    dense_ = true;
    // Endpoints at one spot (many labels drawn on top of each other) would
    // make every query test all of them. Within each cell, endpoints with
    // the same point and class form one bucket that keeps its live
    // endpoints ordered by owner, so a query tests each bucket once and
    // finds its first owner at or after the scan position in log time.
    auto bits = [](double v) {
      std::uint64_t b;
      std::memcpy(&b, &v, sizeof b);
      return b;
    };
    // Each endpoint's spot read once, in cell order, into one contiguous
    // list; crowded cells are then sorted there, not through the points.
    struct Spot {
      std::uint64_t x, y;
      std::uint32_t cls, id;
      bool operator<(const Spot& o) const { return std::tie(x, y, cls, id) < std::tie(o.x, o.y, o.cls, o.id); }
      bool sameAs(const Spot& o) const { return x == o.x && y == o.y && cls == o.cls; }
    };
    std::vector<Spot> spots(count);
    for (std::size_t k = 0; k < count; ++k) {
      const auto e = static_cast<std::uint32_t>(sorted[k] & idMask);
      spots[k] = {bits(pts[e].x), bits(pts[e].y), cls_[e], e};
    }
    for (std::uint64_t& v : sorted) v >>= idBits_;
    for (std::size_t begin = 0; begin < count;) {
      std::size_t end = begin + 1;
      while (end < count && sorted[end] == sorted[begin]) ++end;
      if (end - begin > 1) {
        std::sort(spots.begin() + static_cast<std::ptrdiff_t>(begin), spots.begin() + static_cast<std::ptrdiff_t>(end));
      }
      begin = end;
    }
    // The spots are the largest list here: keep only the order and where
    // each bucket starts, and let them go before the other lists are made.
    std::vector<std::uint32_t>& order = members_;
    order.resize(count);
    std::vector<bool> startsBucket(count);
    for (std::size_t k = 0; k < count; ++k) {
      order[k] = spots[k].id;
      startsBucket[k] = k == 0 || sorted[k] != sorted[k - 1] || !spots[k - 1].sameAs(spots[k]);
    }
    std::vector<Spot>().swap(spots);
    bucketOfEndpoint_.assign(all, kNone);
    posOf_.assign(all, kNone);
    next_.resize(count + 1);
    std::vector<std::uint32_t> bucketAtPos(count);
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t e = order[k];
      posOf_[e] = static_cast<std::uint32_t>(k);
      next_[k] = static_cast<std::uint32_t>(k);
      if (startsBucket[k]) {
        buckets_.push_back({pts[e], cls_[e], static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k), kNone});
      }
      ++buckets_.back().end;
      bucketAtPos[k] = static_cast<std::uint32_t>(buckets_.size() - 1);
      bucketOfEndpoint_[e] = bucketAtPos[k];
    }
    next_[count] = static_cast<std::uint32_t>(count);
    // Only the crowded index follows owners; copied once the spots are gone,
    // so the copy never adds to the peak.
    owner_ = owner;
    cellOfEndpoint_.assign(all, 0);
    sweep(sorted, [&](std::uint32_t begin, std::uint32_t end, const Window& w) {
      const auto cell = static_cast<std::uint32_t>(windows_.size());
      Window bw{};
      for (int d = 0; d < 3; ++d) {
        if (w[d][0] < w[d][1]) bw[d] = {bucketAtPos[w[d][0]], bucketAtPos[w[d][1] - 1] + 1};
      }
      windows_.push_back(bw);
      for (std::uint32_t k = begin; k < end; ++k) cellOfEndpoint_[order[k]] = cell;
      return true;
    });
  }

  bool dense() const { return dense_; }
  std::uint32_t cls(std::uint32_t e) const { return cls_[e]; }
  // Crowded case: a bucket lists its endpoints in id order, which is their
  // first owners' order; an endpoint leaves that list for good when it stops
  // being an end or changes owner, and an end with a new owner goes into the
  // bucket's small ordered set of moved ends.
  void setOwner(std::uint32_t e, std::uint32_t j) {
    const std::uint32_t old = owner_[e];
    if (old == j) return;
    owner_[e] = j;
    if (!dense_ || bucketOfEndpoint_[e] == kNone) return;
    Bucket& b = buckets_[bucketOfEndpoint_[e]];
    const std::uint32_t pos = posOf_[e];
    if (next_[pos] == pos) {
      next_[pos] = pos + 1;  // out of the first-owner list
    } else if (old != kNone) {
      sets_[b.moved].erase(pack(old, e));
    }
    if (j == kNone) return;
    if (b.moved == kNone) {
      b.moved = static_cast<std::uint32_t>(sets_.size());
      sets_.emplace_back(&pool_);
    }
    sets_[b.moved].insert(pack(j, e));
  }

  // Crowded case: the lowest owner in [cursor, best) of a live endpoint of
  // class `cls` near endpoint `self` at p, other than `line` (the polyline
  // asking, whose own ends stay listed while it grows); `best` when there is none.
  std::uint32_t firstOwnerNear(std::uint32_t self, const Point& p, std::uint32_t cls, std::uint32_t cursor,
                               std::uint32_t best, std::uint32_t line) const {
    for (const auto& range : windows_[cellOfEndpoint_[self]]) {
      for (std::uint32_t k = range[0]; k < range[1]; ++k) {
        const Bucket& b = buckets_[k];
        if (b.cls != cls || !near(p, b.p, tol_)) continue;
        // First owners: the first listed endpoint whose polyline is at or
        // after the scan position, skipping the asking polyline's own ends.
        auto from = std::lower_bound(members_.begin() + b.begin, members_.begin() + b.end, cursor,
                                     [](std::uint32_t e, std::uint32_t c) { return e / 2 < c; });
        for (auto pos = static_cast<std::uint32_t>(from - members_.begin());;) {
          pos = alive(pos);
          if (pos >= b.end) break;
          const std::uint32_t j = members_[pos] / 2;
          if (j == line) {
            ++pos;
            continue;
          }
          if (j < best) best = j;
          break;
        }
        if (b.moved != kNone) {
          const auto& set = sets_[b.moved];
          auto it = set.lower_bound(pack(cursor, 0));
          while (it != set.end() && (*it >> 32) == line) ++it;  // at most its two ends
          if (it != set.end()) best = std::min(best, static_cast<std::uint32_t>(*it >> 32));
        }
      }
    }
    return best;
  }

  // Calls f(e) for the endpoints listed near endpoint `self`, when they are
  // listed; for warming caches ahead of use.
  template <class F>
  void forEachListed(std::uint32_t self, F&& f) const {
    if (dense_) return;
    for (std::uint32_t k = offsets_[self]; k < offsets_[self + 1]; ++k) f(neighbours_[k]);
  }

  // Calls f(e) for every indexed endpoint e near endpoint `self` at p, and
  // possibly for `self`.
  template <class F>
  void forEachNear(std::uint32_t self, F&& f) const {
    for (std::uint32_t k = offsets_[self]; k < offsets_[self + 1]; ++k) f(neighbours_[k]);
  }

 private:
  // For one cell, the sorted positions [begin, end) of the endpoints (of the
  // buckets, once built) in the three cells above, at and below it, in each
  // of the three columns cx - 1, cx, cx + 1 (consecutive in the sort order).
  using Window = std::array<std::array<std::uint32_t, 2>, 3>;

  struct Bucket {
    Point p;
    std::uint32_t cls;
    std::uint32_t begin, end;  // its endpoints in members_, in id order
    std::uint32_t moved;       // index into sets_, or kNone
  };
  static std::uint64_t pack(std::uint32_t ownerId, std::uint32_t e) { return (std::uint64_t{ownerId} << 32) | e; }
  // The first position at or after `pos` still in its first-owner list
  // (members_.size() past the end), shortening the path it walked.
  std::uint32_t alive(std::uint32_t pos) const {
    std::uint32_t root = pos;
    while (next_[root] != root) root = next_[root];
    while (pos != root) pos = std::exchange(next_[pos], root);
    return root;
  }

  // Visits the cells in sort order with their windows; the window bounds
  // only move forward, so the whole sweep is linear. Stops when f says so.
  template <class F>
  bool sweep(const std::vector<std::uint64_t>& keys, F&& f) const {
    const auto count = static_cast<std::uint32_t>(keys.size());
    const std::uint64_t yMask = (std::uint64_t{1} << ySh_) - 1;
    std::array<std::uint32_t, 3> lo{}, hi{};
    for (std::uint32_t begin = 0; begin < count;) {
      const std::uint64_t key = keys[begin];
      std::uint32_t end = begin + 1;
      while (end < count && keys[end] == key) ++end;
      const std::uint64_t cx = key >> ySh_;
      const std::uint64_t cy = key & yMask;
      Window w{};
      for (int d = 0; d < 3; ++d) {
        if (cx == 0 && d == 0) continue;
        const std::uint64_t col = (cx + static_cast<std::uint64_t>(d) - 1) << ySh_;
        const std::uint64_t first = col | (cy == 0 ? 0 : cy - 1);
        const std::uint64_t last = col | (cy + 1);
        while (lo[d] < count && keys[lo[d]] < first) ++lo[d];
        hi[d] = std::max(hi[d], lo[d]);
        while (hi[d] < count && keys[hi[d]] <= last) ++hi[d];
        w[d] = {lo[d], hi[d]};
      }
      if (!f(begin, end, w)) return false;
      begin = end;
    }
    return true;
  }

  double tol_;
  std::vector<std::uint32_t> owner_;  // the live polyline whose current end endpoint e is, or kNone
  std::vector<std::uint32_t> cls_;
  int ySh_ = 1;
  int idBits_ = 1;
  bool dense_ = false;
  std::vector<std::uint32_t> offsets_;     // neighbours of endpoint e: [offsets_[e], offsets_[e + 1])
  std::vector<std::uint32_t> neighbours_;  // endpoint ids
  std::vector<Bucket> buckets_;            // crowded case: in cell order
  std::vector<std::uint32_t> members_;     // endpoints by bucket, each bucket in id order
  std::vector<std::uint32_t> posOf_;       // an endpoint's position in members_
  mutable std::vector<std::uint32_t> next_;  // members_ position: itself while listed, else a later one
  std::pmr::unsynchronized_pool_resource pool_;  // the sets' nodes, without a trip to malloc each
  std::vector<std::pmr::set<std::uint64_t>> sets_;  // (owner, endpoint) of a bucket's moved ends
  std::vector<std::uint32_t> bucketOfEndpoint_;
  std::vector<Window> windows_;             // per cell
  std::vector<std::uint32_t> cellOfEndpoint_;
};

// The current ends of a polyline as endpoint ids; kNone when it is closed,
// empty or joined into another.
struct Ends {
  std::uint32_t first = kNone;
  std::uint32_t last = kNone;
};

}  // namespace

void linkPolylines(std::vector<Polyline>& lines, double tol) {
  if (!(tol >= 0) || lines.size() < 2) return;  // a negative or NaN tolerance never links
  // Endpoint ids are 32-bit; past 2^31 polylines the list would not fit in memory anyway.
  if (lines.size() >= (std::size_t{1} << 31)) return;
  // A list grown by doubling may hold up to twice its size; that spare room
  // is given back before the index below claims its own memory.
  if (lines.capacity() - lines.size() > lines.size() / 8) lines.shrink_to_fit();
  const auto n = static_cast<std::uint32_t>(lines.size());
  std::vector<Point> pts(2 * std::size_t{n});
  std::vector<Ends> ends(n);
  // owner[e]: the live polyline that has endpoint e as a current end, or
  // kNone. The polyline being grown is left out: it is no partner of itself.
  std::vector<std::uint32_t> owner(2 * std::size_t{n}, kNone);
  std::vector<std::uint32_t> ids;
  ids.reserve(2 * std::size_t{n});
  for (std::uint32_t j = 0; j < n; ++j) {
    const Polyline& p = lines[j];
    if (p.vertices.empty() || p.header.closed) continue;
    pts[2 * j] = p.vertices.front();
    pts[2 * j + 1] = p.vertices.back();
    ends[j] = {2 * j, 2 * j + 1};
    owner[2 * j] = owner[2 * j + 1] = j;
    ids.push_back(2 * j);
    ids.push_back(2 * j + 1);
  }
  // Polylines may join when their headers agree on page, pen and line type:
  // one class per such header (a header that agrees with nothing, such as a
  // NaN pattern length, gets a class of its own).
  std::vector<std::uint32_t> cls(2 * std::size_t{n}, kNone);
  {
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::int32_t>, std::uint32_t> classes;
    std::uint32_t next = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (ends[j].first == kNone) continue;
      const PrimitiveHeader& h = lines[j].header;
      std::uint32_t c;
      if (std::isnan(h.patternLength)) {
        c = next++;
      } else {
        const float length = h.patternLength == 0.0F ? 0.0F : h.patternLength;  // -0 agrees with 0
        std::uint32_t lengthBits;
        std::memcpy(&lengthBits, &length, sizeof lengthBits);
        auto [it, added] = classes.try_emplace({h.page, h.pen, h.linePattern, lengthBits, h.lineMode}, next);
        if (added) ++next;
        c = it->second;
      }
      cls[2 * j] = cls[2 * j + 1] = c;
    }
  }
  EndpointIndex index(pts, std::move(ids), tol, owner, std::move(cls));
  auto setOwner = [&](std::uint32_t e, std::uint32_t j) {
    if (index.dense()) index.setOwner(e, j);
    owner[e] = j;
  };

  std::vector<char> removed(n, 0);
  // The polyline being grown: reverse(front) followed by back, so both
  // prepending and appending are amortised constant per vertex; the buffers
  // are reused from polyline to polyline.
  std::vector<Point> front;
  std::vector<Point> back;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The partners are scattered over the list; asking for their records a
    // few polylines ahead overlaps the memory waits: first the owners of the
    // listed neighbours, then the owners' polylines, then their vertices.
    // Polylines that grow by then only make a guess miss.
    if (i + 16 < n) {
      auto want = [&](std::uint32_t e) { __builtin_prefetch(&owner[e]); };
      index.forEachListed(2 * (i + 16), want);
      index.forEachListed(2 * (i + 16) + 1, want);
    }
    if (i + 8 < n) {
      auto want = [&](std::uint32_t e) {
        if (owner[e] < n) __builtin_prefetch(&lines[owner[e]]);
      };
      index.forEachListed(2 * (i + 8), want);
      index.forEachListed(2 * (i + 8) + 1, want);
    }
    if (i + 4 < n) {
      auto want = [&](std::uint32_t e) {
        if (owner[e] < n) __builtin_prefetch(lines[owner[e]].vertices.data());
      };
      index.forEachListed(2 * (i + 4), want);
      index.forEachListed(2 * (i + 4) + 1, want);
    }
    if (ends[i].first == kNone) continue;
    Polyline& line = lines[i];
    std::uint32_t firstId = ends[i].first;
    std::uint32_t lastId = ends[i].last;
    const Ends before = ends[i];
    // Out of the partner lists while it grows; the crowded index skips it by
    // name instead, so a polyline that finds no partner costs it nothing.
    owner[firstId] = owner[lastId] = kNone;
    bool grew = false;
    std::uint32_t cursor = 0;  // the scan position: partners before it were passed
    for (;;) {
      const Point sI = pts[firstId];
      const Point eI = pts[lastId];
      std::uint32_t best = n;
      auto consider = [&](std::uint32_t e) {
        const std::uint32_t j = owner[e];  // kNone is never below best
        if (j < cursor || j >= best) return;
        if (compatible(line.header, lines[j].header)) best = j;
      };
      if (index.dense()) {
        best = index.firstOwnerNear(firstId, sI, index.cls(firstId), cursor, best, i);
        best = index.firstOwnerNear(lastId, eI, index.cls(lastId), cursor, best, i);
      } else {
        index.forEachNear(firstId, consider);
        index.forEachNear(lastId, consider);
      }
      if (best == n) break;

      if (!grew) {
        front.clear();
        back.assign(line.vertices.begin(), line.vertices.end());
        grew = true;
      }
      Polyline& J = lines[best];
      const std::vector<Point>& v = J.vertices;
      const Point sJ = v.front();
      const Point eJ = v.back();
      bool closes = false;
      if (near(sI, sJ, tol) && near(eI, eJ, tol)) {
        back.insert(back.end(), v.rbegin(), v.rend());
        back.push_back(sI);
        closes = true;
      } else if (near(sI, eJ, tol) && near(eI, sJ, tol)) {
        back.insert(back.end(), v.begin(), v.end());
        back.push_back(sI);
        closes = true;
      } else if (near(sI, sJ, tol)) {
        front.insert(front.end(), v.begin(), v.end());
        firstId = ends[best].last;
      } else if (near(sI, eJ, tol)) {
        front.insert(front.end(), v.rbegin(), v.rend());
        firstId = ends[best].first;
      } else if (near(eI, sJ, tol)) {
        back.insert(back.end(), v.begin(), v.end());
        lastId = ends[best].last;
      } else {
        back.insert(back.end(), v.rbegin(), v.rend());
        lastId = ends[best].first;
      }
      setOwner(ends[best].first, kNone);
      setOwner(ends[best].last, kNone);
      ends[best] = {};
      removed[best] = 1;
      std::vector<Point>().swap(J.vertices);
      if (closes) {
        line.header.closed = true;
        break;
      }
      cursor = best + 1;
    }
    if (!grew) {
      owner[firstId] = owner[lastId] = i;
      continue;
    }
    line.vertices.clear();
    line.vertices.reserve(front.size() + back.size());
    line.vertices.insert(line.vertices.end(), front.rbegin(), front.rend());
    line.vertices.insert(line.vertices.end(), back.begin(), back.end());
    if (line.header.closed) {
      ends[i] = {};
    } else {
      // A grown open polyline is a partner for the polylines after it.
      ends[i] = {firstId, lastId};
      owner[firstId] = owner[lastId] = i;
    }
    if (index.dense()) {
      for (const std::uint32_t e : {before.first, before.last}) {
        if (e != ends[i].first && e != ends[i].last) index.setOwner(e, kNone);
      }
      for (const std::uint32_t e : {ends[i].first, ends[i].last}) {
        if (e != kNone) index.setOwner(e, i);
      }
    }
  }

  std::size_t out = 0;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (removed[j]) continue;
    if (out != j) lines[out] = std::move(lines[j]);
    ++out;
  }
  lines.resize(out);
}

}  // namespace plotdesk::engine
