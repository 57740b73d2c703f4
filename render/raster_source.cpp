/*
 * Turns a drawing's strokes into what an inkjet cutter needs: 1-bit print rows and HPGL cut paths,
 * both measured from the extents the constructor takes over all strokes. Printing runs setRaster,
 * then bandRange in prepare mode, then drawBand for bands in the returned range. bandRange
 * converts print segments to device units once and lists for each band the segments that can reach
 * it, and drawBand inks those segments row by row through fillSegmentRow. A later setRaster drops
 * the lists, so drawBand gives blank bands until bandRange prepares again; cutHpgl needs neither.
 */
#include "render/raster_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/files.h"

namespace plotdesk::render {

int StrokeRules::typeOf(int pen) const {
  if (pen >= 1 && pen <= 8) return types[static_cast<std::size_t>(pen - 1)];
  return 2;
}

bool withinSegment(double c, double m, double r0, double c0, double r1, double c1, double r) {
  const double dr = r1 - r0, dc = c1 - c0;
  const double len2 = dr * dr + dc * dc;
  double t = 0.0;
  // t is the point's projection onto the segment, clamped to its ends; a zero-length segment keeps
  // t = 0. Example: segment (0,0)-(0,10) with r = 2: point (c 12, m 0) is exactly 2 from the end,
  // so it counts.
  if (len2 > 0.0) t = std::clamp(((m - r0) * dr + (c - c0) * dc) / len2, 0.0, 1.0);
  const double qm = r0 + t * dr - m, qc = c0 + t * dc - c;
  return qm * qm + qc * qc <= r * r;
}

RasterSource::RasterSource(std::vector<PenStroke> strokes, StrokeRules rules, RasterScale scale)
    : strokes_(std::move(strokes)), rules_(rules), scale_(scale) {
  Box box;
  for (const PenStroke& s : strokes_) {
    if (s.points.size() < 2) continue;
    for (const auto& p : s.points) {
      if (std::isfinite(p[0]) && std::isfinite(p[1])) box.add(p[0], p[1]);
    }
  }
  if (box.valid) extents_ = {box.minY, box.maxY, box.minX, box.maxX, false};
}

double RasterSource::halfWidthPx() const {
  // 0.3 mm at 300 dpi across gives 0.3 * 300 / 25.4 / 2, about 1.77 pixels.
  return std::max(0.5, scale_.lineWidthMm * dpiAcross_ / 25.4 / 2.0);
}

void RasterSource::setRaster(int width, int bandRows, int dpiAlong, int dpiAcross) {
  width_ = std::max(0, width);
  bandRows_ = std::max(1, bandRows);
  dpiAlong_ = dpiAlong;
  dpiAcross_ = dpiAcross;
  bands_.clear();
}

BandRange RasterSource::bandRange(double along0, double along1, int mode) {
  BandRange range;
  if (extents_.empty) return range;
  const double k = pixelsPerMmAlong();
  const double startRow = std::max(0.0, (along0 - extents_.along0) * k);
  const double endRow = std::max(startRow, (along1 - extents_.along0) * k);
  // Bands beyond what an int counts are never asked for: a page is bounded.
  const double maxBand = 1e8;
  range.first = static_cast<int>(std::min(maxBand, std::floor(startRow / bandRows_)));
  // Example: 1200-row bands at about 11.81 px/mm and a part 200 mm long from along0 span rows
  // 0..2362.2, so bands 0 to ceil(1.97) - 1 = 1; a zero-length part still gets band first.
  range.last = static_cast<int>(std::min(maxBand, std::ceil(endRow / bandRows_) - 1));
  range.last = std::max(range.first, range.last);
  if (mode == kMeasure) {
    // 100 mm across at 300 dpi is 1181.1 px, so columns 0..1181: 1182 of them.
    const double w = std::floor((extents_.across1 - extents_.across0) * pixelsPerMmAcross()) + 1.0;
    range.widthPx = static_cast<int>(std::min(w, 2147483647.0));
    return range;
  }
  // Prepare: device segments of the print strokes, sorted into the bands.
  segments_.clear();
  // Any mode but kMeasure prepares; each call replaces the previous lists, with slot 0 of bands_
  // standing for band range.first.
  const std::size_t count = static_cast<std::size_t>(range.last - range.first + 1);
  bands_.assign(count, {});
  preparedFirst_ = range.first;
  const double kc = pixelsPerMmAcross(), h = halfWidthPx();
  for (const PenStroke& s : strokes_) {
    if (!rules_.prints(s.pen)) continue;
    for (std::size_t i = 1; i < s.points.size(); ++i) {
      Segment seg{(s.points[i - 1][0] - extents_.along0) * k, (s.points[i - 1][1] - extents_.across0) * kc,
                  (s.points[i][0] - extents_.along0) * k, (s.points[i][1] - extents_.across0) * kc};
      if (!std::isfinite(seg.r0) || !std::isfinite(seg.c0) || !std::isfinite(seg.r1) || !std::isfinite(seg.c1)) {
        continue;
      }
      // Rows are widened by h for round ends: rows 1190..1210 with h 1.77 reach 1188.2..1211.8 and
      // land in bands 0 and 1.
      const double lo = std::min(seg.r0, seg.r1) - h, hi = std::max(seg.r0, seg.r1) + h;
      const double b0 = std::max<double>(range.first, std::floor(lo / bandRows_));
      const double b1 = std::min<double>(range.last, std::floor(hi / bandRows_));
      if (b0 > b1) continue;
      const auto index = static_cast<std::uint32_t>(segments_.size());
      segments_.push_back(seg);
      for (int b = static_cast<int>(b0); b <= static_cast<int>(b1); ++b) {
        bands_[static_cast<std::size_t>(b - range.first)].push_back(index);
      }
    }
  }
  return range;
}

namespace {

// Sets columns first..last of a row to ink (0 bits).
void inkSpan(std::uint8_t* row, int first, int last) {
  int fb = first >> 3, lb = last >> 3;
  const std::uint8_t headMask = static_cast<std::uint8_t>(0xFFu >> (first & 7));
  const std::uint8_t tailMask = static_cast<std::uint8_t>(0xFFu << (7 - (last & 7)));
  if (fb == lb) {
    row[fb] = static_cast<std::uint8_t>(row[fb] & ~(headMask & tailMask));
    return;
  }
  row[fb] = static_cast<std::uint8_t>(row[fb] & ~headMask);
  if (lb > fb + 1) std::memset(row + fb + 1, 0, static_cast<std::size_t>(lb - fb - 1));
  row[lb] = static_cast<std::uint8_t>(row[lb] & ~tailMask);
}

struct Span {
  double lo = 1, hi = 0;
  bool empty() const { return !(lo <= hi); }
  void join(double a, double b) {
    if (!(a <= b)) return;
    if (empty()) {
      lo = a;
      hi = b;
    } else {
      lo = std::min(lo, a);
      hi = std::max(hi, b);
    }
  }
};

}  // namespace

void RasterSource::fillSegmentRow(std::uint8_t* row, const Segment& s, int deviceRow) const {
  const double m = deviceRow, h = halfWidthPx();
  // The capsule meets the row in one interval: the union of the two end
  // discs and the strip along the segment.
  Span span;
  // An end disc meets the row in columns within sqrt(h² - dm²) of the end's column, or not at all
  // when the row is more than h away.
  for (const auto& [er, ec] : {std::pair{s.r0, s.c0}, std::pair{s.r1, s.c1}}) {
    const double dm = m - er;
    if (dm * dm <= h * h) {
      const double w = std::sqrt(h * h - dm * dm);
      span.join(ec - w, ec + w);
    }
  }
  const double dr = s.r1 - s.r0, dc = s.c1 - s.c0;
  const double len2 = dr * dr + dc * dc;
  // The strip needs the projection onto the segment to fall between its ends and the distance from
  // its line to be at most h; each condition is solved for c, and one that does not depend on c
  // passes the whole row or none of it.
  if (len2 > 0.0) {
    double lo = -1e300, hi = 1e300;
    const double len = std::sqrt(len2);
    // 0 <= ((m - r0) dr + (c - c0) dc) <= len2
    const double base = (m - s.r0) * dr;
    if (dc != 0.0) {
      double a = s.c0 + (0.0 - base) / dc, b = s.c0 + (len2 - base) / dc;
      lo = std::max(lo, std::min(a, b));
      hi = std::min(hi, std::max(a, b));
    } else if (base < 0.0 || base > len2) {
      hi = lo - 1;
    }
    // |(m - r0) dc - (c - c0) dr| <= h len
    const double cross = (m - s.r0) * dc;
    if (dr != 0.0) {
      double a = s.c0 + (cross - h * len) / dr, b = s.c0 + (cross + h * len) / dr;
      lo = std::max(lo, std::min(a, b));
      hi = std::min(hi, std::max(a, b));
    } else if (std::fabs(cross) > h * len) {
      hi = lo - 1;
    }
    span.join(lo, hi);
  }
  // Every piece lies in the capsule's single interval on this row, so their hull is that interval;
  // spans clear of the raster's columns stop here.
  if (span.empty() || span.hi < -1.0 || span.lo > width_) return;
  int first = static_cast<int>(std::max(0.0, std::ceil(span.lo) - 1.0));
  int last = static_cast<int>(std::min(static_cast<double>(width_ - 1), std::floor(span.hi) + 1.0));
  // The edges are settled by the pixel rule itself, so rounding in the
  // interval never moves a pixel.
  while (first <= last && !withinSegment(first, m, s.r0, s.c0, s.r1, s.c1, h)) ++first;
  while (last >= first && !withinSegment(last, m, s.r0, s.c0, s.r1, s.c1, h)) --last;
  if (first <= last) inkSpan(row, first, last);
}

void RasterSource::drawBand(std::uint8_t* rows, int band) const {
  const std::size_t st = stride();
  // The band starts as paper, so unprepared bands and a zero-width raster come out blank; rows
  // must hold bandRows() x stride() bytes.
  std::memset(rows, 0xFF, st * static_cast<std::size_t>(bandRows_));
  if (width_ <= 0) return;
  const long long slot = static_cast<long long>(band) - preparedFirst_;
  if (slot < 0 || slot >= static_cast<long long>(bands_.size())) return;
  const long long top = static_cast<long long>(band) * bandRows_;
  const double h = halfWidthPx();
  for (std::uint32_t index : bands_[static_cast<std::size_t>(slot)]) {
    const Segment& s = segments_[index];
    // Only rows within h of the segment's rows can take ink; clipped to the band, row m lands at
    // byte (m - top) * stride.
    const double lo = std::max<double>(static_cast<double>(top), std::ceil(std::min(s.r0, s.r1) - h));
    const double hi = std::min<double>(static_cast<double>(top + bandRows_ - 1), std::floor(std::max(s.r0, s.r1) + h));
    for (long long m = static_cast<long long>(lo); m <= static_cast<long long>(hi); ++m) {
      fillSegmentRow(rows + static_cast<std::size_t>(m - top) * st, s, static_cast<int>(m));
    }
  }
  // Padding bits past the last column stay paper.
  if (width_ % 8 != 0) {
    const auto pad = static_cast<std::uint8_t>(0xFFu >> (width_ % 8));
    for (int r = 0; r < bandRows_; ++r) rows[static_cast<std::size_t>(r) * st + st - 1] |= pad;
  }
}

namespace {

void appendInt(std::string& out, double v) {
  const double clamped = std::clamp(std::round(v), -2147483647.0, 2147483647.0);
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long>(clamped));
  out.append(buf, res.ptr);
}

}  // namespace

std::string RasterSource::cutHpgl(double along0, double along1) const {
  // Example: pen 1, stroke types off, factors 1, a stroke from the extents' corner to 10 mm along
  // the feed, part covering it: IN;SP1;PU0,0;PD400,0;PU;. A drawing with no points gives only IN;.
  std::string out = "IN;";
  if (extents_.empty) return out;
  const double ka = scale_.alongFactor * 40.0, kc = scale_.acrossFactor * 40.0;
  auto put = [&](std::array<double, 2> p) {
    appendInt(out, (p[0] - extents_.along0) * ka);
    out += ',';
    appendInt(out, (p[1] - extents_.across0) * kc);
  };
  for (const PenStroke& s : strokes_) {
    if (!rules_.cuts(s.pen) || s.points.size() < 2) continue;
    bool down = false;
    std::array<double, 2> last{};
    for (std::size_t i = 1; i < s.points.size(); ++i) {
      auto a = s.points[i - 1], b = s.points[i];
      // A non-finite point breaks the stroke, so the next piece starts with a fresh pen select and
      // move.
      if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(b[0]) || !std::isfinite(b[1])) {
        down = false;
        continue;
      }
      // Clip the segment to the part along the feed.
      double t0 = 0.0, t1 = 1.0;
      const double d = b[0] - a[0];
      // Keeps the t where the along coordinate lies in along0..along1: for along0, a[0] + t*d >=
      // along0, with the signs flipped for along1; a segment parallel to an edge and outside it
      // gets t0 = 2 and is dropped.
      for (auto [edge, sign] : {std::pair{along0, 1.0}, std::pair{along1, -1.0}}) {
        const double num = sign * (a[0] - edge), den = sign * d;
        if (den == 0.0) {
          if (num < 0.0) t0 = 2.0;
        } else if (den > 0.0) {
          t0 = std::max(t0, -num / den);
        } else {
          t1 = std::min(t1, -num / den);
        }
      }
      if (t0 > t1) {
        down = false;
        continue;
      }
      std::array<double, 2> p{a[0] + t0 * d, a[1] + t0 * (b[1] - a[1])};
      std::array<double, 2> q{a[0] + t1 * d, a[1] + t1 * (b[1] - a[1])};
      // The pen is selected, lifted and moved unless the last piece ended exactly at p with the
      // pen down.
      if (!down || p != last) {
        out += "SP";
        appendInt(out, rules_.cutPen(s.pen));
        out += ";PU";
        put(p);
        out += ';';
      }
      out += "PD";
      put(q);
      out += ';';
      // A piece cut short at its end by the part's edge leaves the pen counted as up, so the next
      // piece starts with a move.
      down = t1 >= 1.0;
      last = q;
    }
  }
  out += "PU;";
  return out;
}

Status RasterSource::exportCut(const std::string& path, double along0, double along1) const {
  // Hands the HPGL text to writeFileAtomic and returns its Status.
  return writeFileAtomic(path, cutHpgl(along0, along1));
}

}  // namespace plotdesk::render
