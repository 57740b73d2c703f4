/*
 * Turns a paginated LegacyDrawing into one byte string per output file. The constructor buckets
 * polylines and labels by page. run then walks the pages with one of three page routines (stroke
 * linking, pen order, or plain), and each opens a file, writes labels and polylines and grows that
 * file's bounding box. Per polyline, geometry picks the plain, V-cut or cutter form. Pen and line
 * type instructions are written only when they change, and that state is reset at each page. Once
 * all pages are done, trailer appends marks, JS and the optional cut, feed, SK and PG instructions
 * to every file.
 */
#include "engine/legacy/legacy_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "engine/machine_marks.h"
#include "engine/vcut.h"
#include "platform/numbers.h"

namespace plotdesk::engine {
namespace {

// Tolerance for the zero-length test and the vertical-segment test in shortenedEnd.
constexpr double kEpsilon = 0.00001;

// Writes "x,y" with no terminator; callers add the ";" or "," themselves.
void appendPoint(std::string& out, const Point& p) {
  appendNumber(out, p.x);
  out += ',';
  appendNumber(out, p.y);
}

class Writer {
 public:
  // Each polyline and label page must lie in 0..highestPage, because the buckets are indexed by it
  // directly. The leave-cut distances are scaled by the same factor of 40 that the page extents
  // use.
  Writer(const LegacyDrawing& d, const LegacySettings& s) : d_(d), s_(s) {
    const size_t pages = static_cast<size_t>(d.highestPage) + 1;
    linesOf_.resize(pages);
    labelsOf_.resize(pages);
    for (size_t i = 0; i < d.polylines.size(); ++i) linesOf_[static_cast<size_t>(d.polylines[i].page)].push_back(i);
    for (size_t i = 0; i < d.labels.size(); ++i) labelsOf_[static_cast<size_t>(d.labels[i].page)].push_back(i);
    a_ = s.distLeaveCut * 40.0;
    b_ = s.distLeaveCut2 * 40.0;
  }

  std::vector<LegacyPageFile> run();

 private:
  void open(size_t index);
  // Forgetting the last line type and pen makes the first polyline of every page write LT and SP
  // again.
  void newPage() { haveLineType_ = false, havePen_ = false; }
  void label(const LegacyLabel& l);
  void polyline(const LegacyPolyline& p, bool forcePen);
  void geometry(const LegacyPolyline& p);
  void plainForm(const LegacyPolyline& p, bool shortenLast);
  void vCutForm(const LegacyPolyline& p);
  void cutterForm(const LegacyPolyline& p);
  void texts(const LegacyPolyline& p, size_t before, bool& pdOpen);
  void shortenedEnd(const Point& q, const Point& r);
  void pen(int pen);
  void plainPage(size_t page);
  void penOrderPage(size_t page, size_t& lastFile);
  void linkingPage(size_t page);
  void trailer(LegacyPageFile& f, bool last);
  bool hasPen(size_t page, int pen) const;

  const LegacyDrawing& d_;
  const LegacySettings& s_;
  std::vector<std::vector<size_t>> linesOf_;
  std::vector<std::vector<size_t>> labelsOf_;
  std::vector<LegacyPageFile> files_;
  std::vector<bool> opened_;
  // Points into files_; open resets it after any resize, so it must be taken again after each
  // open.
  LegacyPageFile* f_ = nullptr;
  double a_ = 0.0;
  double b_ = 0.0;
  bool haveLineType_ = false;
  LegacyLineType lineType_;
  bool havePen_ = false;
  int pen_ = 0;
  // Scratch buffer reused by vCutForm for applyVCut's output.
  std::vector<Polyline> segments_;
};

// Grows files_ on demand, so in pen-per-file mode indices can run past the page count.
void Writer::open(size_t index) {
  if (files_.size() <= index) {
    files_.resize(index + 1);
    opened_.resize(index + 1, false);
  }
  f_ = &files_[index];
  // A file is set up only once: its box starts with the minimum at the page extents and the
  // maximum at zero. Every file except the first begins with "IN;".
  if (!opened_[index]) {
    opened_[index] = true;
    f_->box = {};
    f_->box.minX = s_.pageExtentX();
    f_->box.minY = s_.pageExtentY();
    f_->box.maxX = 0.0;
    f_->box.maxY = 0.0;
    if (index > 0) f_->bytes = "IN;";
  }
}

void Writer::pen(int pen) {
  f_->bytes += "SP";
  f_->bytes += formatInt(s_.writtenPen(pen));
  f_->bytes += ';';
}

// Each label gets its own SP, followed by the four stored attribute instruction texts, a PU to its
// position, and its text. Only the position grows the box.
void Writer::label(const LegacyLabel& l) {
  std::string& out = f_->bytes;
  pen(l.pen);
  out += l.di;
  out += l.si;
  out += l.lo;
  out += l.dt;
  out += "PU";
  appendPoint(out, l.position);
  out += ';';
  out += l.text;
  f_->box.add(l.position.x, l.position.y);
}

void Writer::polyline(const LegacyPolyline& p, bool forcePen) {
  std::string& out = f_->bytes;
  // LT is written as "LT;" for a pattern of zero or less, "LTp;" without a positive length, and
  // "LTp,len[,mode];" otherwise.
  if (!haveLineType_ || !p.lineType.sameAs(lineType_)) {
    out += "LT";
    const LegacyLineType& t = p.lineType;
    if (t.pattern > 0) {
      out += formatInt(t.pattern);
      if (t.length > 0) {
        out += ',';
        appendNumber(out, static_cast<double>(t.length));
        if (!t.mode.empty()) {
          out += ',';
          out += t.mode;
        }
      }
    }
    out += ';';
    lineType_ = p.lineType;
    haveLineType_ = true;
  }
  // forcePen writes SP even when the pen is unchanged; pen order uses it for the first polyline of
  // each pen group.
  if (forcePen || !havePen_ || p.pen != pen_) pen(p.pen);
  pen_ = p.pen;
  havePen_ = true;
  geometry(p);
}

void Writer::geometry(const LegacyPolyline& p) {
  const std::vector<Point>& v = p.vertices;
  const size_t n = v.size();
  // A polyline with fewer than two vertices is still written when it carries texts, so its arcs or
  // circles are not lost.
  if (n < 2 && p.texts.empty()) return;
  // Two equal vertices cut nothing; a circle or arc standing by them still counts.
  if (n == 2 && v[0] == v[1] && p.texts.empty()) return;
  for (const Point& pt : v) f_->box.add(pt.x, pt.y);
  // Pen 1 is left out of the cutter form because that form cuts spikes with pen 1. A two-vertex
  // cutter polyline takes the plain form instead, shortened at its end only for a V-cut pen 2.
  const bool cutterPen = s_.effectiveCutterHandle() && p.pen != 1;
  if (cutterPen && n >= 3) {
    cutterForm(p);
  } else if (cutterPen) {
    plainForm(p, p.pen == 2 && s_.vCutPen(2) && n == 2);
  } else if (s_.vCutPen(p.pen)) {
    vCutForm(p);
  } else {
    plainForm(p, false);
  }
}

void Writer::texts(const LegacyPolyline& p, size_t before, bool& pdOpen) {
  for (const EmbeddedText& t : p.texts) {
    // At the end position (before equal to the vertex count), texts with any larger index are
    // written too, so none is dropped. An open PD list is closed first, so the next vertex starts
    // a new PD.
    if (t.before != before && !(before == p.vertices.size() && t.before > before)) continue;
    if (pdOpen) f_->bytes += ';';
    pdOpen = false;
    f_->bytes += t.text;
    f_->bytes += ';';
  }
}

// Writes PU to the first vertex, then comma-joined PD points; for example three vertices give
// "PUx0,y0;PDx1,y1,x2,y2;".
void Writer::plainForm(const LegacyPolyline& p, bool shortenLast) {
  std::string& out = f_->bytes;
  const std::vector<Point>& v = p.vertices;
  bool pdOpen = false;
  for (size_t k = 0; k < v.size(); ++k) {
    texts(p, k, pdOpen);
    if (k == 0) {
      out += "PU";
      appendPoint(out, v[0]);
      out += ';';
    } else if (shortenLast && k + 1 == v.size()) {
      shortenedEnd(v[k - 1], v[k]);
    } else {
      out += pdOpen ? "," : "PD";
      appendPoint(out, v[k]);
      pdOpen = true;
    }
  }
  if (pdOpen) out += ';';
  pdOpen = false;
  texts(p, v.size(), pdOpen);
}

// Every pen flag is passed to applyVCut. Each edge k is then written as its own PU/PD pair taken
// from segment k of the result; edges without a segment are skipped.
void Writer::vCutForm(const LegacyPolyline& p) {
  std::string& out = f_->bytes;
  const std::vector<Point>& v = p.vertices;
  segments_.clear();
  if (v.size() >= 2) {
    const std::vector<Polyline> whole{Polyline{PrimitiveHeader{}, v}};
    const std::size_t which[] = {0};
    std::array<bool, 8> all{};
    all.fill(true);
    applyVCut(whole, which, segments_, all, a_, b_);
  }
  bool pdOpen = false;
  for (size_t k = 0; k < v.size(); ++k) {
    texts(p, k, pdOpen);
    if (k + 1 < v.size() && k < segments_.size()) {
      out += "PU";
      appendPoint(out, segments_[k].vertices[0]);
      out += ";PD";
      appendPoint(out, segments_[k].vertices[1]);
      out += ';';
    }
  }
  texts(p, v.size(), pdOpen);
}

// Writes a PD to the point on q→r lying a_ before r. Example: q=(0,0), r=(100,0), a_=40 gives k=0,
// m=40, e=(60,0); q=(0,0), r=(0,100) takes the vertical branch and gives e=(0,60). When the
// segment is no longer than a_, nothing is written, so the end is dropped.
void Writer::shortenedEnd(const Point& q, const Point& r) {
  const double dx = r.x - q.x;
  const double dy = r.y - q.y;
  if (dx * dx + dy * dy - a_ * a_ < kEpsilon) return;
  Point e;
  if (std::fabs(dx) >= kEpsilon) {
    const double k = dy / dx;
    // m is the X offset for a distance a_ along a line of slope k, because a_² = m² + (k·m)².
    const double m = std::sqrt(a_ * a_ / (k * k + 1));
    e.x = dx >= 0 ? r.x - m : r.x + m;
    e.y = r.y + k * (e.x - r.x);
  } else {
    e.x = q.x;
    e.y = dy >= 0 ? r.y - a_ : r.y + a_;
  }
  f_->bytes += "PD";
  appendPoint(f_->bytes, e);
  f_->bytes += ';';
}

// The cutter form: out-and-back spikes are cut with pen 1, so the knife of the
// polyline's own pen never cuts the same line twice.
void Writer::cutterForm(const LegacyPolyline& p) {
  std::string& out = f_->bytes;
  const std::vector<Point>& v = p.vertices;
  const size_t n = v.size();
  auto point = [&](const Point& pt) {
    appendPoint(out, pt);
    out += ';';
  };
  size_t s = 2;
  size_t e = n;
  // The first edge is retraced as the last edge of a closed ring, so it is cut once with pen 1,
  // and the loop skips it at both ends (start at 3, stop before n-1). Callers guarantee at least
  // three vertices.
  if (v[0] == v[n - 1] && v[1] == v[n - 2]) {
    out += "SP1;PU";
    point(v[0]);
    out += "PD";
    point(v[1]);
    s = 3;
    e = n - 1;
  }
  pen(p.pen);
  size_t g = s;
  // Each vertex is written two steps behind g, so a spike v[g-2]→v[g-1]→v[g] is seen before its
  // tip is written. The spike is cut with pen 1, and the own pen resumes at v[g].
  while (g < e) {
    out += g == 2 ? "PU" : "PD";
    if (v[g] == v[g - 2]) {
      point(v[g - 2]);
      out += "SP1;PU";
      point(v[g - 2]);
      out += "PD";
      point(v[g - 1]);
      out += "PD";
      point(v[g]);
      pen(p.pen);
      out += "PU";
      point(v[g]);
      if (g + 2 >= e) {
        g += 1;
        break;
      }
      g += 2;
    } else {
      point(v[g - 2]);
      g += 1;
    }
  }
  // Writes the vertices still pending from g-2 on. For pen 2 with V-cut on, the last edge is
  // shortened instead of drawn in full.
  for (size_t h = g - 2; h < e; ++h) {
    if (p.pen == 2 && s_.vCutPen(2) && h == e - 1) {
      shortenedEnd(v[h - 1], v[h]);
      break;
    }
    out += "PD";
    point(v[h]);
  }
  // All texts are appended after the geometry, whatever their before index.
  for (const EmbeddedText& t : p.texts) {
    out += t.text;
    out += ';';
  }
}

void Writer::plainPage(size_t page) {
  open(page);
  newPage();
  for (size_t i : labelsOf_[page]) label(d_.labels[i]);
  for (size_t i : linesOf_[page]) polyline(d_.polylines[i], false);
}

bool Writer::hasPen(size_t page, int pen) const {
  for (size_t i : labelsOf_[page]) {
    if (d_.labels[i].pen == pen) return true;
  }
  for (size_t i : linesOf_[page]) {
    if (d_.polylines[i].pen == pen) return true;
  }
  return false;
}

// Without pen-per-file, the file index is the page. With it, each pen that has content on the page
// gets the next file index, counted across all pages, and pens with nothing on the page open no
// file.
void Writer::penOrderPage(size_t page, size_t& nextFile) {
  const bool fileEach = s_.effectiveAddSPNewFile();
  if (!fileEach) open(page);
  newPage();
  for (int q : d_.penList) {
    if (fileEach) {
      if (!hasPen(page, q)) continue;
      open(nextFile++);
    }
    for (size_t i : labelsOf_[page]) {
      if (d_.labels[i].pen == q) label(d_.labels[i]);
    }
    bool first = true;
    for (size_t i : linesOf_[page]) {
      if (d_.polylines[i].pen != q) continue;
      polyline(d_.polylines[i], first);
      first = false;
    }
    // PG follows a pen group only when it wrote a polyline; labels alone do not add one.
    if (s_.sooAddPagebreak && !first) f_->bytes += "PG;";
  }
}

// Joins strokes of one pen and line type whose ends meet, rings first.
void Writer::linkingPage(size_t page) {
  open(page);
  newPage();
  std::vector<LegacyPolyline> output;
  std::vector<LegacyPolyline> cands;
  for (size_t i : linesOf_[page]) {
    const LegacyPolyline& p = d_.polylines[i];
    // Closed, text-bearing and empty strokes pass through unchanged; only the rest are joined.
    if (p.closed || !p.texts.empty() || p.vertices.empty()) {
      output.push_back(p);
    } else {
      cands.push_back(p);
    }
  }
  const double tol = s_.minDistanceClose;
  auto near = [tol](const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y) <= tol; };
  // End points by grid cell, so a partner is found without scanning every stroke.
  const double cell = std::max(tol, 1.0);
  auto cellOf = [cell](double v) { return static_cast<std::int64_t>(std::floor(std::clamp(v / cell, -4e15, 4e15))); };
  auto keyOf = [](std::int64_t x, std::int64_t y) {
    // Two cells can share a key; that only adds candidates, because near() still checks the real
    // distance.
    return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(y);
  };
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid;
  auto enter = [&](std::uint32_t i, const Point& p) { grid[keyOf(cellOf(p.x), cellOf(p.y))].push_back(i); };
  for (std::uint32_t i = 0; i < cands.size(); ++i) {
    enter(i, cands[i].vertices.front());
    enter(i, cands[i].vertices.back());
  }
  std::vector<bool> used(cands.size(), false);
  std::vector<std::uint32_t> found;
  // Returns the lowest index above `after` that is unused, not i, has the same pen and line type,
  // and has an end within tol of either end of i; returns -1 if there is none.
  auto nextPartner = [&](std::uint32_t i, long long after) -> long long {
    const LegacyPolyline& I = cands[i];
    const Point ends[2] = {I.vertices.front(), I.vertices.back()};
    long long best = -1;
    for (const Point& e : ends) {
      const std::int64_t cx = cellOf(e.x);
      const std::int64_t cy = cellOf(e.y);
      for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          auto it = grid.find(keyOf(cx + dx, cy + dy));
          if (it == grid.end()) continue;
          for (std::uint32_t j : it->second) {
            if (j == i || used[j] || static_cast<long long>(j) <= after) continue;
            if (best >= 0 && static_cast<long long>(j) >= best) continue;
            const LegacyPolyline& J = cands[j];
            if (J.pen != I.pen || !J.lineType.sameAs(I.lineType)) continue;
            const Point& sJ = J.vertices.front();
            const Point& eJ = J.vertices.back();
            if (near(ends[0], sJ) || near(ends[0], eJ) || near(ends[1], sJ) || near(ends[1], eJ)) best = j;
          }
        }
      }
    }
    return best;
  };
  std::vector<LegacyPolyline> rings;
  for (std::uint32_t i = 0; i < cands.size(); ++i) {
    if (used[i]) continue;
    long long after = -1;
    for (;;) {
      const long long j = nextPartner(i, after);
      if (j < 0) break;
      std::vector<Point>& I = cands[i].vertices;
      const std::vector<Point>& J = cands[static_cast<size_t>(j)].vertices;
      const Point sI = I.front();
      const Point eI = I.back();
      const Point& sJ = J.front();
      const Point& eJ = J.back();
      used[static_cast<size_t>(j)] = true;
      if ((near(sI, sJ) && near(eI, eJ)) || (near(sI, eJ) && near(eI, sJ))) {
        const bool reversed = near(sI, sJ) && near(eI, eJ);
        I.pop_back();
        if (reversed) {
          I.insert(I.end(), J.rbegin(), J.rend());
        } else {
          I.insert(I.end(), J.begin(), J.end());
        }
        used[i] = true;
        rings.push_back(std::move(cands[i]));
        break;
      }
      // Each join keeps one copy of the meeting point. Example: I=A,B and J=A,C meet start to
      // start, so J reversed without its last point (C) goes in front, giving C,A,B.
      if (near(sI, sJ)) {
        std::vector<Point> grown(J.rbegin(), J.rend() - 1);
        grown.insert(grown.end(), I.begin(), I.end());
        I.swap(grown);
      } else if (near(sI, eJ)) {
        std::vector<Point> grown(J.begin(), J.end());
        grown.insert(grown.end(), I.begin() + 1, I.end());
        I.swap(grown);
      } else if (near(eI, sJ)) {
        I.insert(I.end(), J.begin() + 1, J.end());
      } else {
        I.pop_back();
        I.insert(I.end(), J.rbegin(), J.rend());
      }
      // Only partners above the last joined index are tried next, so a lower-indexed stroke is not
      // revisited even if it now touches a grown end.
      after = j;
    }
    // A grown stroke is entered again under its new ends so later strokes can find it. Its old
    // entries stay, but near() checks the current ends.
    if (!used[i]) {
      enter(i, cands[i].vertices.front());
      enter(i, cands[i].vertices.back());
    }
  }
  // Output order: pass-through strokes, then rings, then the remaining strokes by index.
  for (LegacyPolyline& r : rings) output.push_back(std::move(r));
  for (std::uint32_t i = 0; i < cands.size(); ++i) {
    if (!used[i]) output.push_back(std::move(cands[i]));
  }
  if (s_.effectiveSpOrder()) {
    for (int q : d_.penList) {
      for (size_t i : labelsOf_[page]) {
        if (d_.labels[i].pen == q) label(d_.labels[i]);
      }
      bool any = false;
      for (const LegacyPolyline& p : output) {
        if (p.pen != q) continue;
        polyline(p, false);
        any = true;
      }
      if (s_.sooAddPagebreak && any) f_->bytes += "PG;";
    }
  } else {
    for (size_t i : labelsOf_[page]) label(d_.labels[i]);
    for (const LegacyPolyline& p : output) polyline(p, false);
  }
}

// Holding position and inkjet mark come before the JS with the box maximum; material cut and feed
// come after it. SK separates files and is left off the last one.
void Writer::trailer(LegacyPageFile& f, bool last) {
  const DisposeSettings marks = s_.markSettings();
  std::string& out = f.bytes;
  if (s_.holdPosition) writeHoldingPosition(out, marks);
  if (s_.inkjetMark) writeInkjetMark(out, f.box, marks);
  out += "JS";
  appendNumber(out, f.box.maxX);
  out += ',';
  appendNumber(out, f.box.maxY);
  out += ";\r\n";
  if (s_.autoCutMaterial) writeMaterialCut(out, f.box, marks);
  if (s_.autoFeedMaterial) writeFeed(out, f.box, d_.feed);
  if (s_.addPagiPG && !last) out += "SK;";
  if (s_.addPG) out += "PG;";
}

std::vector<LegacyPageFile> Writer::run() {
  size_t nextFile = 0;
  for (size_t page = 0; page < linesOf_.size(); ++page) {
    if (s_.effectiveAutoLink()) {
      linkingPage(page);
    } else if (s_.effectiveSpOrder()) {
      penOrderPage(page, nextFile);
    } else {
      plainPage(page);
    }
  }
  // Trailers are written only after every page, so each file's box is complete.
  for (size_t i = 0; i < files_.size(); ++i) trailer(files_[i], i + 1 == files_.size());
  return std::move(files_);
}

}  // namespace

std::vector<LegacyPageFile> writeLegacyPages(const LegacyDrawing& drawing, const LegacySettings& settings) {
  return Writer(drawing, settings).run();
}

std::string legacyContourText(const BoundingBox& b) {
  auto n = [](double v) { return formatFixed(v, 2); };
  // Traces the box from (minX,minY) through (maxX,minY), (maxX,maxY) and (minX,maxY) back to the
  // start with pen 0, wrapped in PG;IN; and PG;.
  return "PG;IN;SP0;PU" + n(b.minX) + "," + n(b.minY) + ";PD" + n(b.minX) + "," + n(b.minY) + "," + n(b.maxX) + "," +
         n(b.minY) + "," + n(b.maxX) + "," + n(b.maxY) + "," + n(b.minX) + "," + n(b.maxY) + "," + n(b.minX) + "," +
         n(b.minY) + "; PG;";
}

}  // namespace plotdesk::engine
