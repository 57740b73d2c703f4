/*
 * Draws pen strokes pixel by pixel under the line rule of raster canvases. lineTo hands each
 * segment from the current point to drawSegment, which drops non-finite input, clips far ends to
 * the 2^28 square and snaps the ends. It then narrows the steps by binary search to those whose
 * stamp can reach the window, and joins steps on one row into runs. stamp clips each run's pen
 * square to the window and passes its rows to the subclass's fillSpan. The window comes from
 * setWindow, which each subclass's beginPage calls; until then it is empty and nothing is drawn.
 */
#include "render/raster_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace plotdesk::render {
namespace {

// Keeps every product of the integer line below 2^63.
constexpr double kLimit = 268435456.0;  // 2^28 pixels
constexpr int kMaxPen = 4096;

// Rounds toward minus infinity where / truncates toward zero: floorDiv(-3, 2) is -2, not -1.
long long floorDiv(long long a, long long d) {  // d > 0
  long long q = a / d;
  if (a % d != 0 && a < 0) --q;
  return q;
}

long long snap(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

// Clips the segment to the square |x|, |y| <= kLimit; false when nothing is
// left. It is measured from the end nearer the square, so an end inside it
// stays exact however far the other one lies.
bool clipToLimit(double& x0, double& y0, double& x1, double& y1) {
  // Nearness is the larger of |x| and |y|, the square's own measure; the ends are swapped back
  // before returning, so the caller's order is kept.
  const bool swapped = std::max(std::fabs(x1), std::fabs(y1)) < std::max(std::fabs(x0), std::fabs(y0));
  if (swapped) std::swap(x0, x1), std::swap(y0, y1);
  const double dx = x1 - x0, dy = y1 - y0;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  // For each side, the point at parameter t stays inside while p[k] * t <= q[k]; a side parallel
  // to the segment (p[k] = 0) rejects it when the start lies outside.
  const double q[4] = {x0 + kLimit, kLimit - x0, y0 + kLimit, kLimit - y0};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double r = q[k] / p[k];
    if (p[k] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
  }
  if (t0 > t1) return false;
  const double sx = x0, sy = y0;
  if (t0 > 0) {
    x0 = std::clamp(sx + t0 * dx, -kLimit, kLimit);
    y0 = std::clamp(sy + t0 * dy, -kLimit, kLimit);
  }
  if (t1 < 1) {
    x1 = std::clamp(sx + t1 * dx, -kLimit, kLimit);
    y1 = std::clamp(sy + t1 * dy, -kLimit, kLimit);
  }
  if (swapped) std::swap(x0, x1), std::swap(y0, y1);
  return true;
}

// First i in [lo, hi) where a monotone predicate turns true, or hi.
template <class Pred>
long long firstWhere(long long lo, long long hi, Pred pred) {
  while (lo < hi) {
    long long mid = lo + (hi - lo) / 2;
    if (pred(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

}  // namespace

int RasterCanvas::pixelsFor(double size) {
  if (!(size > 0)) return 0;
  return static_cast<int>(std::ceil(std::min(size, kLimit)));
}

void RasterCanvas::setWindow(int width, int firstRow, int endRow) {
  width_ = std::max(width, 0);
  firstRow_ = firstRow;
  endRow_ = std::max(endRow, firstRow);
  hasCurrent_ = false;
}

void RasterCanvas::setPen(const Pen& pen) {
  // Non-finite widths fall back to 1 pixel; 2.5 rounds to a 3-pixel pen and 0.2 is raised to 1.
  double w = std::isfinite(pen.width) ? std::clamp(pen.width, 1.0, double(kMaxPen)) : 1.0;
  penPixels_ = static_cast<int>(std::lround(w));
}

void RasterCanvas::moveTo(double x, double y) {
  curX_ = x;
  curY_ = y;
  hasCurrent_ = true;
}

void RasterCanvas::lineTo(double x, double y) {
  if (hasCurrent_) drawSegment(curX_, curY_, x, y);
  moveTo(x, y);
}

void RasterCanvas::stamp(long long x0, long long x1, long long y) {
  // For n = 4 the offsets run from lo = -1 to hi = 2, so an even pen reaches one pixel further
  // right and down than left and up.
  const long long lo = -((penPixels_ - 1) / 2), hi = lo + penPixels_ - 1;
  const long long c0 = std::max<long long>(x0 + lo, 0), c1 = std::min<long long>(x1 + hi, width_ - 1);
  const long long r0 = std::max<long long>(y + lo, firstRow_), r1 = std::min<long long>(y + hi, endRow_ - 1);
  if (c0 > c1) return;
  for (long long r = r0; r <= r1; ++r) fillSpan(static_cast<int>(r), static_cast<int>(c0), static_cast<int>(c1));
}

void RasterCanvas::drawSegment(double fx0, double fy0, double fx1, double fy1) {
  if (!std::isfinite(fx0) || !std::isfinite(fy0) || !std::isfinite(fx1) || !std::isfinite(fy1)) return;
  if (width_ <= 0 || firstRow_ >= endRow_) return;
  const long long lo = -((penPixels_ - 1) / 2), hi = lo + penPixels_ - 1;
  // Cheap reject of segments wholly above or below the window (snapping
  // moves a coordinate by at most half a pixel).
  if (std::max(fy0, fy1) + 0.5 + double(hi) < firstRow_) return;
  if (std::min(fy0, fy1) - 0.5 + double(lo) >= endRow_) return;
  if (std::max({std::fabs(fx0), std::fabs(fy0), std::fabs(fx1), std::fabs(fy1)}) > kLimit &&
      !clipToLimit(fx0, fy0, fx1, fy1)) {
    return;
  }
  long long p0[2] = {snap(fx0), snap(fy0)};
  long long p1[2] = {snap(fx1), snap(fy1)};
  // Line pixels whose stamp can reach the window, bounds exclusive.
  const long long low[2] = {-hi, firstRow_ - hi};
  const long long high[2] = {width_ - lo, endRow_ - lo};

  // Ties pick x; ordering the ends along the major axis makes a segment and its reverse take the
  // same steps.
  const int a = std::llabs(p1[0] - p0[0]) >= std::llabs(p1[1] - p0[1]) ? 0 : 1;  // major axis
  const int b = 1 - a;
  if (p1[a] < p0[a]) std::swap(p0, p1);
  const long long n = p1[a] - p0[a];
  const long long dm = p1[b] - p0[b];
  // Step i gets i * dm / n rounded half up: n = 4, dm = 1 gives 0, 0, 1, 1, 1. After clipping, n
  // and |dm| are at most 2^29, so 2 * i * dm fits a long long.
  auto minor = [&](long long i) { return n == 0 ? p0[b] : p0[b] + floorDiv(2 * i * dm + n, 2 * n); };

  long long first = std::max<long long>(0, low[a] - p0[a]);
  long long last = std::min<long long>(n, high[a] - 1 - p0[a]);
  if (first > last) return;
  // The minor coordinate is monotone in i: keep the steps inside its window.
  if (dm >= 0) {
    // For rising dm, first becomes the first step at or past low[b] and last the step before the
    // first at or past high[b]; falling dm mirrors both tests.
    first = firstWhere(first, last + 1, [&](long long i) { return minor(i) >= low[b]; });
    last = firstWhere(first, last + 1, [&](long long i) { return minor(i) >= high[b]; }) - 1;
  } else {
    first = firstWhere(first, last + 1, [&](long long i) { return minor(i) < high[b]; });
    last = firstWhere(first, last + 1, [&](long long i) { return minor(i) < low[b]; }) - 1;
  }
  // Steps go up the major axis, so on one row the pixels run left to right
  // and are stamped as one run.
  bool open = false;
  long long runX0 = 0, runX1 = 0, runY = 0;
  for (long long i = first; i <= last; ++i) {
    long long c[2];
    c[a] = p0[a] + i;
    c[b] = minor(i);
    // Only an x-major segment puts consecutive steps on one row, one column apart; a y-major one
    // changes row every step, so each pixel is stamped alone.
    if (open && c[1] == runY && c[0] == runX1 + 1) {
      runX1 = c[0];
      continue;
    }
    // Stamping run x0..x1 sets the same pixels as stamping each of its pixels, with one fillSpan
    // per row.
    if (open) stamp(runX0, runX1, runY);
    open = true;
    runX0 = runX1 = c[0];
    runY = c[1];
  }
  if (open) stamp(runX0, runX1, runY);
}

void GreyImageCanvas::beginPage(double width, double height) {
  width_ = pixelsFor(width);
  height_ = pixelsFor(height);
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kPaper);
  setWindow(width_, 0, height_);
}

void GreyImageCanvas::fillSpan(int row, int firstX, int lastX) {
  std::memset(pixels_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + firstX, kInk,
              static_cast<std::size_t>(lastX - firstX + 1));
}

BitBandCanvas::BitBandCanvas(int firstRow, int endRow) : firstRow_(firstRow), endRow_(std::max(endRow, firstRow)) {}

void BitBandCanvas::setRows(int firstRow, int endRow) {
  firstRow_ = firstRow;
  endRow_ = std::max(endRow, firstRow);
}

void BitBandCanvas::beginPage(double width, double height) {
  pageWidth_ = pixelsFor(width);
  stride_ = (static_cast<std::size_t>(pageWidth_) + 7) / 8;
  bits_.assign(stride_ * static_cast<std::size_t>(endRow_ - firstRow_), 0xFF);
  // The window ends at the page's height but never before firstRow, so band rows past the page are
  // never inked; its width is the page's, so padding bits stay paper.
  setWindow(pageWidth_, firstRow_, std::min(endRow_, std::max(pixelsFor(height), firstRow_)));
}

const std::uint8_t* BitBandCanvas::row(int pageRow) const {
  if (pageRow < firstRow_ || pageRow >= endRow_ || bits_.empty()) return nullptr;
  return bits_.data() + static_cast<std::size_t>(pageRow - firstRow_) * stride_;
}

bool BitBandCanvas::ink(int x, int pageRow) const {
  const std::uint8_t* r = row(pageRow);
  if (r == nullptr || x < 0 || x >= pageWidth_) return false;
  // A 0 bit is ink: pixel 9 is mask 0x40 of byte 1.
  return (r[x >> 3] & (0x80 >> (x & 7))) == 0;
}

void BitBandCanvas::fillSpan(int row, int firstX, int lastX) {
  std::uint8_t* r = bits_.data() + static_cast<std::size_t>(row - firstRow_) * stride_;
  const int b0 = firstX >> 3, b1 = lastX >> 3;
  // For firstX = 3 and lastX = 5 in one byte, head is 0x1F and tail 0xFC; only their common bits
  // 0x1C are cleared.
  const std::uint8_t head = static_cast<std::uint8_t>(0xFF >> (firstX & 7));        // bits from firstX on
  const std::uint8_t tail = static_cast<std::uint8_t>(0xFF << (7 - (lastX & 7)));   // bits up to lastX
  if (b0 == b1) {
    r[b0] &= static_cast<std::uint8_t>(~(head & tail));
    return;
  }
  r[b0] &= static_cast<std::uint8_t>(~head);
  if (b1 > b0 + 1) std::memset(r + b0 + 1, 0, static_cast<std::size_t>(b1 - b0 - 1));
  r[b1] &= static_cast<std::uint8_t>(~tail);
}

}  // namespace plotdesk::render
