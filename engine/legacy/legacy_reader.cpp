/*
 * Parses plotter instruction text, two-letter mnemonics followed by number lists, into a
 * LegacyDrawing. scan walks the bytes, and dispatch sends each recognised mnemonic to a handler
 * that returns the last byte it consumed, so scanning resumes right after it. Coordinate pairs are
 * scaled and made absolute by pairPoint, then takePoint, drawTo and moveTo grow one pending
 * stroke; place applies the page rules of the file type, possibly cutting segments at strip edges,
 * and store and commit move finished strokes into the drawing. The first error is kept in error_
 * and stops the scan. Labels are kept as instruction texts or, with font dispose on, drawn as
 * strokes from the stroke font.
 */
#include "engine/legacy/legacy_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/plot_reader.h"
#include "engine/point_filters.h"
#include "platform/numbers.h"

namespace plotdesk::engine {
namespace {

// Packs two letters into one int for switch cases, e.g. 'P','D' gives 0x5044.
constexpr int key(char a, char b) { return (a << 8) | b; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSeparator(char c) { return c == ',' || c == ' '; }
bool isLineBreak(char c) { return c == '\r' || c == '\n'; }
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool isMnemonic(char a, char b) {
  // Only uppercase pairs from this set start an instruction; scan moves past any other byte one at
  // a time.
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return false;
  switch (key(a, b)) {
    case key('I', 'N'): case key('P', 'D'): case key('P', 'U'): case key('P', 'A'): case key('S', 'P'):
    case key('P', 'G'): case key('N', 'R'): case key('D', 'I'): case key('S', 'I'): case key('L', 'O'):
    case key('D', 'T'): case key('L', 'B'): case key('A', 'A'): case key('C', 'I'): case key('L', 'T'):
    case key('P', 'R'): case key('A', 'M'):
      return true;
    default:
      return false;
  }
}

double toReal(std::string_view t) {
  // Plain integers are by far the most common numbers in plot files.
  size_t i = 0;
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    i = 1;
  }
  // At most 15 digits keep v below 10^15, far from long long overflow. E.g. "+120" returns 120.0;
  // "1.5", a lone sign or an exponent fall through to parseReal.
  if (t.size() > i && t.size() - i <= 15) {
    long long v = 0;
    size_t j = i;
    for (; j < t.size() && t[j] >= '0' && t[j] <= '9'; ++j) v = v * 10 + (t[j] - '0');
    if (j == t.size()) {
      const double d = static_cast<double>(v);
      return negative ? -d : d;
    }
  }
  return parseReal(t);
}

// The first two numbers of an attribute text such as "SI0.3,0.4" (0 when missing).
std::pair<double, double> firstTwoNumbers(const std::string& text) {
  double v[2] = {0.0, 0.0};
  int count = 0;
  // Index 2 skips the two mnemonic letters. E.g. "SI0.3,0.4;" yields the texts "0.3" and "0.4;".
  size_t i = 2;
  while (i < text.size() && count < 2) {
    while (i < text.size() && (isSeparator(text[i]) || isLineBreak(text[i]))) ++i;
    size_t j = i;
    while (j < text.size() && !isSeparator(text[j])) ++j;
    if (j > i) v[count++] = parseReal(std::string_view(text).substr(i, j - i));
    i = j;
  }
  return {v[0], v[1]};
}

// Strokes that stand for these characters whatever the font holds.
std::optional<GlyphSegment> fixedShape(unsigned char c) {
  // Font units with x to the right and y measured down from the top, since labelAsStrokes maps y
  // as 700 - y.
  switch (c) {
    case '-': return GlyphSegment{50, 350, 350, 350};
    case '.': return GlyphSegment{200, 700, 200, 698};
    case '/': return GlyphSegment{20, 700, 380, 0};
    case '_': return GlyphSegment{50, 700, 350, 700};
    default: return std::nullopt;
  }
}

}  // namespace

LegacyReader::LegacyReader(const LegacySettings& settings, StrokeFontSource font)
    : s_(settings), fontSource_(std::move(font)) {
  // Derived values are fixed for the reader's lifetime; filters_ routes every PD through
  // handleRun.
  paginate_ = s_.paginationEnabled();
  scale_ = s_.scale();
  L_ = s_.pageExtentX();
  W_ = s_.pageExtentY();
  filters_ = s_.removeSawtooth || s_.deletePoints || s_.addPoints;
}

void LegacyReader::reset() {
  // Every scan starts from pen 1, pen up, absolute mode, page 0 and no instruction texts in force.
  cur_ = {};
  pen_ = 1;
  penDown_ = false;
  relative_ = false;
  relOrigin_ = {};
  page_ = 0;
  originX_ = 0.0;
  onPage_ = true;
  offPage_ = false;
  newStroke_ = true;
  lineType_ = {};
  di_.clear();
  si_.clear();
  lo_.clear();
  dt_.clear();
  pending_ = {};
  error_.clear();
}

Status LegacyReader::scan(std::string_view bytes, LegacyDrawing& out, const ReadProgress& progress) {
  reset();
  // The drawing is rebuilt from empty, so a reader may scan again into the same object.
  out = LegacyDrawing{};
  out.penList = s_.initialPenList();
  out_ = &out;
  b_ = bytes.data();
  n_ = bytes.size();
  size_t nextReport = 0;
  // The bound keeps both bytes of a mnemonic inside the buffer.
  for (size_t d = 0; d + 1 < n_; ++d) {
    if (d >= nextReport && progress) {
      const int percent = static_cast<int>(d * 100 / n_);
      if (!progress(percent)) {
        error_ = "the dispose was cancelled";
        break;
      }
      // Progress is reported at most once per percent. E.g. n_ = 1000 and d = 50 report 5 and the
      // next report waits for d = 60.
      nextReport = (static_cast<size_t>(percent) + 1) * n_ / 100;
    }
    const char c0 = b_[d];
    const char c1 = b_[d + 1];
    if (!isMnemonic(c0, c1)) continue;
    // The handler returns the last byte it consumed; the loop's ++d moves past it.
    d = dispatch(key(c0, c1), d + 1);
    if (error_.empty() && offPage_ && paginate_ && s_.fileType == 2) {
      error_ = "a stroke leaves its page, which file type 2 does not allow";
    }
    if (!error_.empty()) break;
  }
  // The stroke still pending at the end of the data is stored here.
  if (error_.empty()) commit();
  if (error_.empty() && progress && !progress(100)) error_ = "the dispose was cancelled";
  b_ = nullptr;
  n_ = 0;
  out_ = nullptr;
  if (!error_.empty()) return fail(error_);
  return {};
}

size_t LegacyReader::dispatch(int k, size_t p) {
  switch (k) {
    case key('I', 'N'): return handleIN(p);
    case key('P', 'U'): return handlePU(p);
    case key('P', 'D'): return handlePD(p);
    case key('P', 'A'):
      // PA ends relative mode; PR makes following pairs offsets from the current point.
      relative_ = false;
      relOrigin_ = {};
      return handlePairs(p);
    case key('P', 'R'):
      relative_ = true;
      relOrigin_ = cur_;
      return handlePairs(p);
    case key('S', 'P'): return handleSP(p);
    case key('L', 'T'): return handleLT(p);
    case key('A', 'A'): return handleAA(p);
    case key('C', 'I'): return handleCI(p);
    case key('L', 'B'): return handleLB(p);
    case key('D', 'I'): return rawText(p, di_);
    case key('S', 'I'): return rawText(p, si_);
    case key('L', 'O'): return rawText(p, lo_);
    case key('D', 'T'): return rawText(p, dt_);
    case key('P', 'G'):
    case key('N', 'R'): return handlePage(p);
    case key('A', 'M'): return handleAM(p);
    // Returning p - 1 lets the loop resume at the second letter.
    default: return p - 1;
  }
}

// ---- number lists ---------------------------------------------------------

std::string_view LegacyReader::tokenView(size_t from, size_t to) {
  // A token split by line breaks is copied into scratch_ without them, so a returned view is only
  // valid until the next call.
  bool broken = false;
  for (size_t i = from; i < to; ++i) broken = broken || isLineBreak(b_[i]);
  if (!broken) return {b_ + from, to - from};
  scratch_.clear();
  for (size_t i = from; i < to; ++i) {
    if (!isLineBreak(b_[i])) scratch_.push_back(b_[i]);
  }
  return scratch_;
}

// Calls `token` for every number text of the list starting at `i`; returns
// the last byte consumed (the ";" that ends it, or the byte before a letter).
template <class F>
size_t LegacyReader::readList(size_t i, F&& token) {
  // Tokens are split at ',' and ' '; line breaks inside a token are dropped by tokenView. A letter
  // ends the list without being consumed, so scan sees it next. E.g. "PD10,20;" gives "10" and
  // "20" and returns the index of ';'.
  size_t start = 0;
  bool open = false;
  auto flush = [&](size_t end) {
    if (open) token(tokenView(start, end));
    open = false;
  };
  for (; i < n_; ++i) {
    const char c = b_[i];
    if (c == ';') {
      flush(i);
      return i;
    }
    if (isLetter(c)) {
      flush(i);
      return i - 1;
    }
    if (isSeparator(c)) {
      flush(i);
    } else if (!open && !isLineBreak(c)) {
      start = i;
      open = true;
    }
  }
  flush(n_);
  return n_ - 1;
}

LegacyReader::FirstRest LegacyReader::readFirstRest(size_t i) {
  // first is the first token; rest is everything after it up to ';' or a letter, read as one
  // number. last is n_ - 1 when the data ends without a terminator.
  FirstRest r;
  r.last = n_ - 1;
  while (i < n_ && (isSeparator(b_[i]) || isLineBreak(b_[i]))) ++i;
  size_t start = i;
  bool ended = false;
  for (; i < n_; ++i) {
    const char c = b_[i];
    if (c == ';' || isLetter(c)) {
      r.last = c == ';' ? i : i - 1;
      ended = true;
      break;
    }
    if (isSeparator(c)) break;
  }
  std::string_view first = tokenView(start, i);
  if (!first.empty()) {
    r.hasFirst = true;
    r.first = toReal(first);
  }
  if (ended || i >= n_) return r;
  while (i < n_ && (isSeparator(b_[i]) || isLineBreak(b_[i]))) ++i;
  start = i;
  for (; i < n_; ++i) {
    const char c = b_[i];
    if (c == ';' || isLetter(c)) {
      r.last = c == ';' ? i : i - 1;
      break;
    }
  }
  std::string_view rest = tokenView(start, i);
  if (!rest.empty()) {
    r.hasRest = true;
    r.rest = toReal(rest);
  }
  return r;
}

// One past the last byte of the list, so a ';' is included in the text.
size_t LegacyReader::listEnd(size_t last) const { return b_[last] == ';' ? last : last + 1; }

size_t LegacyReader::skipList(size_t i) {
  for (; i < n_; ++i) {
    if (b_[i] == ';') return i;
    if (isLetter(b_[i])) return i - 1;
  }
  return n_ - 1;
}

// DI, SI, LO, DT: the mnemonic and its raw bytes up to the terminator.
size_t LegacyReader::rawText(size_t p, std::string& into) {
  // p is the second mnemonic letter, so p - 1 starts the text and the mnemonic is kept, e.g.
  // "SI0.3,0.4;" stored whole.
  const size_t last = skipList(p + 1);
  into.assign(b_ + p - 1, listEnd(last) - (p - 1));
  return last;
}

// ---- page rules -----------------------------------------------------------

bool LegacyReader::usable(const Point& p) {
  // A NaN fails both comparisons, so it is refused along with values beyond the limit.
  if (std::fabs(p.x) <= PlotReader::kMaxCoordinate && std::fabs(p.y) <= PlotReader::kMaxCoordinate) return true;
  if (error_.empty()) error_ = "the plot file holds a coordinate beyond 1e12 plotter units or not a finite number";
  return false;
}

bool LegacyReader::setPage(long long page) {
  // On a refused page index page_ keeps its old value and the error ends the scan.
  if (page > kMaxPageIndex) {
    if (error_.empty()) error_ = "the drawing needs more than 9999 pages";
    return false;
  }
  page_ = static_cast<int>(page);
  out_->highestPage = std::max(out_->highestPage, page_);
  return true;
}

// The page-local form of `a` after the page rules; a stroke's first point
// chooses its page.
Point LegacyReader::place(const Point& a, bool drawn) {
  // Without pagination, and for types 5 and 3, points are not mapped to pages; type 3 keeps the
  // page that PG and NR advance. Types 0 and 1 always use strip 0, types 2 and 4 the strip holding
  // the first point. E.g. L_ = 1500 and x = 3200 give strip 2, originX_ 3000 and local x 200. A
  // point leaving the page sets offPage_: type 2 then fails the scan and types 0 and 1 drop the
  // stroke at commit.
  const int type = s_.fileType;
  if (!paginate_ || type == 5 || type == 3) {
    if (type != 3 || !paginate_) setPage(0);
    originX_ = 0.0;
    newStroke_ = false;
    return a;
  }
  if (newStroke_) {
    newStroke_ = false;
    long long strip = 0;
    if (type == 2 || type == 4) {
      // A stroke starting exactly at the end of the first strip stays on the
      // page in force; one left of the first strip goes to page 0.
      if (a.x == L_) {
        strip = page_;
      } else if (a.x > 0) {
        // The cap keeps the conversion to long long in range for huge x.
        strip = static_cast<long long>(std::min(a.x / L_, 1e9));
      }
    }
    if (!setPage(strip)) return a;
    originX_ = static_cast<double>(page_) * L_;
  }
  const Point local{a.x - originX_, a.y};
  if (onPage_) {
    if (local.x >= 0 && local.x <= L_ && a.y >= 0 && a.y <= W_) return local;
    onPage_ = false;
    offPage_ = true;
  }
  // Type 4 only: a drawn point within the page height is kept by cutting the segment at strip
  // edges instead of leaving the page.
  if (type == 4 && drawn && a.y >= 0 && a.y <= W_ && !pending_.vertices.empty()) {
    splitAtStrips(a);
    onPage_ = true;
    return {a.x - originX_, a.y};
  }
  return local;
}

// Strips of the page length: the segment from the current point to `a` is cut
// at every strip boundary it crosses, each piece stored on its own page.
void LegacyReader::splitAtStrips(const Point& a) {
  // E.g. L_ = 1500, current x 1400 on page 0 and a.x 3200: pieces end at (1500, y) on page 0 and
  // (1500, y2) on page 1, each next piece starting at (0, y), and page 2 is left open with
  // originX_ 3000. The second loop does the same for segments running left.
  const Point c = cur_;
  auto crossing = [&](double x) { return a.x == c.x ? a.y : c.y + (x - c.x) * (a.y - c.y) / (a.x - c.x); };
  long long strip = page_;
  while (error_.empty() && a.x > static_cast<double>(strip + 1) * L_) {
    const double y = crossing(static_cast<double>(strip + 1) * L_);
    push({L_, y});
    store(static_cast<int>(strip));
    if (!setPage(strip + 1)) return;
    strip = page_;
    push({0.0, y});
  }
  while (error_.empty() && strip > 0 && a.x < static_cast<double>(strip) * L_) {
    const double y = crossing(static_cast<double>(strip) * L_);
    push({0.0, y});
    store(static_cast<int>(strip));
    setPage(strip - 1);
    strip = page_;
    push({L_, y});
  }
  originX_ = static_cast<double>(page_) * L_;
}

// ---- strokes --------------------------------------------------------------

void LegacyReader::push(const Point& local) {
  pending_.vertices.push_back(local);
  // The tool is the one in force when the stroke starts cutting.
  if (pending_.vertices.size() == 2 && pending_.texts.empty()) {
    pending_.pen = pen_;
    pending_.lineType = lineType_;
  }
}

void LegacyReader::startStroke(const Point& p) {
  // newStroke_ lets place choose the page from this first point.
  newStroke_ = true;
  const Point local = place(p, false);
  pending_.vertices.push_back(local);
}

void LegacyReader::store(int page) {
  LegacyPolyline line;
  line.vertices = std::move(pending_.vertices);
  line.texts = std::move(pending_.texts);
  line.pen = pending_.pen;
  line.lineType = pending_.lineType;
  line.page = page;
  // Only strokes with more than two vertices can be closed: their ends lie within
  // minDistanceClose.
  if (line.vertices.size() > 2) {
    const Point& f = line.vertices.front();
    const Point& l = line.vertices.back();
    line.closed = std::hypot(l.x - f.x, l.y - f.y) <= s_.minDistanceClose;
  }
  out_->polylines.push_back(std::move(line));
  // Clearing makes the moved-from vectors empty for the next stroke.
  pending_.vertices.clear();
  pending_.texts.clear();
}

void LegacyReader::commit() {
  // With pagination, types 0 and 1 drop a stroke that left its page; the next stroke starts on the
  // page again.
  const bool discard = paginate_ && (s_.fileType == 0 || s_.fileType == 1) && offPage_;
  if (!discard && !pending_.vertices.empty()) store(page_);
  onPage_ = true;
  offPage_ = false;
  pending_.vertices.clear();
  pending_.texts.clear();
  pending_.pen = pen_;
  pending_.lineType = lineType_;
}

// A pen-up move. A move to the current point keeps an open stroke open (a
// following PD continues it); a move elsewhere ends it, so no cut is ever made
// where the pen was lifted.
void LegacyReader::penUpAt(const Point& p) {
  // Needs at least two vertices, so a lone start point is still moved by moveTo.
  if (p == cur_ && pending_.vertices.size() >= 2) {
    penDown_ = false;
    return;
  }
  commit();
  penDown_ = false;
  startStroke(p);
  cur_ = p;
}

void LegacyReader::drawTo(const Point& p) {
  // Drawing after a page break goes on from the current point.
  if (pending_.vertices.empty()) startStroke(cur_);
  const Point local = place(p, true);
  // A point refused by place, e.g. past the page limit, is not added.
  if (!error_.empty()) return;
  push(local);
  cur_ = p;
}

// A pen-up coordinate pair: it moves the start of a stroke not yet drawn.
void LegacyReader::moveTo(const Point& p) {
  // A stroke that already has a segment or a text is ended; otherwise only its lone start point is
  // replaced, so runs of pen-up pairs never make strokes.
  if (pending_.vertices.size() >= 2 || !pending_.texts.empty()) {
    penUpAt(p);
    return;
  }
  pending_.vertices.clear();
  onPage_ = true;
  offPage_ = false;
  startStroke(p);
  cur_ = p;
}

void LegacyReader::takePoint(const Point& p) {
  if (penDown_) {
    drawTo(p);
  } else {
    moveTo(p);
  }
}

void LegacyReader::beginAtOrigin() {
  // Before any stroke exists, drawing starts from the origin.
  if (out_->polylines.empty() && pending_.vertices.empty()) startStroke({0.0, 0.0});
}

Point LegacyReader::pairPoint(double x, double y) {
  // Scale is applied before the relative offset. E.g. scale 2, relOrigin_ (100, 0) and pair (10,
  // 5) give (120, 10).
  Point p{x * scale_, y * scale_};
  if (relative_) {
    p.x += relOrigin_.x;
    p.y += relOrigin_.y;
  }
  return p;
}

void LegacyReader::embed(std::string text) {
  // A text needs a vertex to stand by: a stroke begins at the current point.
  if (pending_.vertices.empty()) startStroke(cur_);
  // With only the start vertex the text's pen and line type are taken now, so push does not take
  // them again.
  if (pending_.vertices.size() <= 1 && pending_.texts.empty()) {
    pending_.pen = pen_;
    pending_.lineType = lineType_;
  }
  pending_.texts.push_back({pending_.vertices.size(), std::move(text)});
}

// ---- instructions ---------------------------------------------------------

size_t LegacyReader::handleIN(size_t p) {
  // IN may be followed by a number list, which continues in the pen state in force; returning i -
  // 1 makes the handler read from i.
  size_t i = p + 1;
  while (i < n_ && (b_[i] == ';' || isLineBreak(b_[i]))) ++i;
  if (i >= n_) return n_ - 1;
  if (isLetter(b_[i])) return i - 1;
  return penDown_ ? handlePD(i - 1) : handlePU(i - 1);
}

size_t LegacyReader::handlePU(size_t p) {
  const FirstRest r = readFirstRest(p + 1);
  // Only a complete pair moves; a bare PU ends the stroke and starts a new one at the current
  // point.
  if (r.hasFirst && r.hasRest) {
    const Point pt = pairPoint(r.first, r.rest);
    if (!usable(pt)) return r.last;
    if (relative_) relOrigin_ = pt;
    penUpAt(pt);
  } else {
    commit();
    penDown_ = false;
    startStroke(cur_);
  }
  return r.last;
}

size_t LegacyReader::handlePD(size_t p) {
  penDown_ = true;
  return filters_ ? handleRun(p) : handlePairs(p);
}

size_t LegacyReader::handlePairs(size_t p) {
  beginAtOrigin();
  bool haveX = false;
  double x = 0.0;
  // Values alternate x and y; each complete pair is scaled and, in relative mode, becomes the new
  // origin for the next pair.
  return readList(p + 1, [&](std::string_view t) {
    if (!error_.empty()) return;
    const double v = toReal(t);
    if (!haveX) {
      x = v;
      haveX = true;
      return;
    }
    haveX = false;  // a trailing x without its y is dropped
    const Point pt = pairPoint(x, v);
    if (!usable(pt)) return;
    if (relative_) relOrigin_ = pt;
    takePoint(pt);
  });
}

// The pairs of one PD into run_; returns the last byte consumed.
size_t LegacyReader::collectRun(size_t p) {
  // Same pairing as handlePairs, but points are only collected so the filters can see them before
  // drawing.
  bool haveX = false;
  double x = 0.0;
  return readList(p + 1, [&](std::string_view t) {
    if (!error_.empty()) return;
    const double v = toReal(t);
    if (!haveX) {
      x = v;
      haveX = true;
      return;
    }
    haveX = false;
    const Point pt = pairPoint(x, v);
    if (!usable(pt)) return;
    if (relative_) relOrigin_ = pt;
    run_.push_back(pt);
  });
}

// A PD run with point filters on: this PD and every PD after it that only
// bytes starting no instruction separate from it.
size_t LegacyReader::handleRun(size_t p) {
  // run_ is cleared first, so only the pairs of this run are filtered.
  beginAtOrigin();
  run_.clear();
  size_t last = collectRun(p);
  for (;;) {
    size_t d = last + 1;
    while (d + 1 < n_ && !isMnemonic(b_[d], b_[d + 1])) ++d;
    // The run ends at the first mnemonic that is not PD, or at an error.
    if (d + 1 >= n_ || b_[d] != 'P' || b_[d + 1] != 'D' || !error_.empty()) break;
    last = collectRun(d + 1);
  }
  if (!error_.empty()) return last;
  if (filterScratch_.polylines.empty()) filterScratch_.polylines.emplace_back();
  std::vector<Point>& v = filterScratch_.polylines.front().vertices;
  v.swap(run_);
  // Sawtooth removal needs at least five points; delete points (five) takes precedence over add
  // points (three).
  if (s_.removeSawtooth && v.size() >= 5) removeSawtooth(filterScratch_);
  if (s_.deletePoints && v.size() >= 5) {
    deletePoints(filterScratch_, {s_.dpIntervalPoints, s_.dpMinLength, s_.dpMinAngle});
  } else if (s_.addPoints && v.size() >= 3) {
    addPoints(filterScratch_, {s_.apTimes, s_.apMinLength, s_.apMaxLength, s_.apMinAngle, s_.apMaxAngle});
  }
  for (const Point& pt : v) {
    if (!error_.empty()) break;
    drawTo(pt);
  }
  // Swapping back keeps both buffers for the next run.
  v.swap(run_);
  return last;
}

size_t LegacyReader::handleSP(size_t p) {
  const size_t last = skipList(p + 1);
  const size_t end = listEnd(last);
  std::string_view text = end > p + 1 ? tokenView(p + 1, end) : std::string_view();
  // A blank SP changes nothing.
  if (text.find_first_not_of(' ') == std::string_view::npos) return last;
  const int value = parseInt(text);
  // Each pen is listed once, in first-use order after the initial list.
  if (std::find(out_->penList.begin(), out_->penList.end(), value) == out_->penList.end()) {
    out_->penList.push_back(value);
  }
  // A pen change in the middle of a drawn stroke ends it, and a new stroke starts at the current
  // point with the new pen.
  const bool restart = penDown_ && value != pending_.pen && pending_.vertices.size() >= 2;
  pen_ = value;
  if (restart) {
    commit();
    push(place(cur_, false));
  }
  return last;
}

size_t LegacyReader::handleLT(size_t p) {
  int count = 0;
  LegacyLineType lt;
  std::string lastText;
  const size_t last = readList(p + 1, [&](std::string_view t) {
    if (count == 0) lt.pattern = parseInt(t);
    if (count == 1) lt.length = static_cast<float>(parseReal(t));
    lastText.assign(t);
    ++count;
  });
  // The mode is the last value, kept only when at least three were given.
  if (count >= 3) lt.mode = lastText;
  lineType_ = s_.dotlineToLine ? LegacyLineType{} : lt;
  return last;
}

size_t LegacyReader::handleAA(size_t p) {
  int count = 0;
  double v[3] = {0.0, 0.0, 0.0};
  const size_t last = readList(p + 1, [&](std::string_view t) {
    if (count < 3) v[count] = toReal(t);
    ++count;  // a fourth value is ignored
  });
  // Fewer than three values leave the arc out.
  if (count < 3) return last;
  const Point centre{v[0] * scale_, v[1] * scale_};
  // When the centre fails, usable has already set its message, which stays.
  if (!usable(centre) || !std::isfinite(v[2])) {
    if (error_.empty()) error_ = "the plot file holds an arc angle that is not a finite number";
    return last;
  }
  // One instruction draws at most one full circle.
  const double sweep = std::clamp(v[2], -360.0, 360.0);
  if (s_.aaToLine) {
    appendArc(centre, sweep);
  } else {
    // Kept as text with its centre page-local and four decimals.
    embed("AA" + formatFixed(centre.x - originX_, 4) + "," + formatFixed(centre.y, 4) + "," + formatFixed(sweep, 4));
  }
  return last;
}

void LegacyReader::appendArc(const Point& c, double sweep) {
  constexpr double kPerDegree = 0.0174533;
  constexpr double kTwoPi = 6.2831852;
  constexpr double kMinStep = 0.034906599670648575;  // 2 degrees
  // The radius runs from the current point to the centre, and the start angle is that of the
  // current point.
  const double dx = cur_.x - c.x;
  const double dy = cur_.y - c.y;
  const double r = std::sqrt(dx * dx + dy * dy);
  const double start = std::atan2(dy, dx) * 180.0 / 3.14159265358979323846;
  double a = (sweep >= 0 ? start : start + sweep) * kPerDegree;
  double e = (sweep >= 0 ? start + sweep : start) * kPerDegree;
  // a and e run from the smaller to the larger angle, e moved up a full turn when below a.
  if (e < a) e += kTwoPi;
  long k = 0;
  double step = kMinStep;
  if (r > 0) {
    // The step is the larger of 1/(2πr) and 2 degrees. E.g. r = 1000 and sweep 90: step 0.0349, k
    // = 45, so points at a, 44 inner steps and e, 46 in all.
    step = std::max(1.0 / (kTwoPi * r), kMinStep);
    k = static_cast<long>(std::floor((e - a) / step + 0.5));
  }
  std::vector<Point> arc;
  auto at = [&](double angle) { arc.push_back({c.x + r * std::cos(angle), c.y + r * std::sin(angle)}); };
  at(a);
  for (long i = 1; i < k; ++i) at(a + static_cast<double>(i) * step);
  at(e);
  // For a negative sweep the points were built from start + sweep up to start, so they are
  // reversed to run from the current point.
  if (sweep < 0) std::reverse(arc.begin(), arc.end());
  if (pending_.vertices.empty()) startStroke(cur_);
  for (const Point& pt : arc) {
    if (!error_.empty() || !usable(pt)) return;
    drawTo(pt);
  }
}

size_t LegacyReader::handleCI(size_t p) {
  int count = 0;
  double radius = 0.0;
  const size_t last = readList(p + 1, [&](std::string_view t) {
    // Only the first value counts, as the radius.
    if (count++ == 0) radius = toReal(t) * scale_;
  });
  if (!usable({radius, 0.0})) return last;
  embed("CI" + formatFixed(radius, 4));
  return last;
}

size_t LegacyReader::handleLB(size_t p) {
  if (s_.fontDispose) {
    // The label ends at ETX, ';' or the DT terminator, e.g. '*' for "DT*;".
    const char third = dt_.size() >= 3 ? dt_[2] : '\x03';
    size_t i = p + 1;
    while (i < n_ && b_[i] != '\x03' && b_[i] != ';' && b_[i] != third) ++i;
    // A label longer than any plot needs is cut, so a hostile file cannot
    // turn into millions of strokes.
    labelAsStrokes(std::string_view(b_ + p + 1, std::min(i - (p + 1), kMaxLabelBytes)));
    // The terminator is consumed but not drawn.
    return i < n_ ? i : n_ - 1;
  }
  size_t i = p + 1;
  while (i < n_ && b_[i] != '\x03' && b_[i] != ';') ++i;
  // Without a terminator the label runs to the end of the data.
  const size_t end = i < n_ ? i + 1 : n_;  // the terminator stays part of the text
  // This default stays in force for later labels too.
  if (dt_.size() < 3) dt_ = "DT\x03";
  LegacyLabel label;
  label.di = di_;
  label.si = si_;
  label.lo = lo_;
  label.dt = dt_;
  // Stored page-local, on the page in force.
  label.position = {cur_.x - originX_, cur_.y};
  label.text.assign("LB");
  label.text.append(b_ + p + 1, end - (p + 1));
  label.pen = pen_;
  label.page = page_;
  out_->labels.push_back(std::move(label));
  return end - 1;
}

size_t LegacyReader::handlePage(size_t p) {
  // Only paginated type 3 uses page breaks; p + 1 < n_ keeps the three bytes read below inside the
  // buffer.
  if (paginate_ && s_.fileType == 3 && p + 1 < n_) {
    std::string_view text(b_ + p - 1, 3);
    size_t from = 0;
    size_t to = text.size();
    while (from < to && isWhite(text[from])) ++from;
    while (to > from && isWhite(text[to - 1])) --to;
    // E.g. "PG;" breaks the page when splitLabel holds "PG;".
    if (s_.splitLabel.find(text.substr(from, to - from)) != std::string::npos) {
      // A stroke drawn before the break stays on its page; drawing after it
      // starts again from the current point (see drawTo).
      if (pending_.vertices.size() >= 2) commit();
      // On a refused page index the error ends the scan.
      if (!setPage(static_cast<long long>(page_) + 1)) return p;
    }
  }
  return skipList(p + 1);
}

size_t LegacyReader::handleAM(size_t p) {
  const FirstRest r = readFirstRest(p + 1);
  // AM sets the feed values with its first value and the rest.
  if (r.hasFirst) out_->feed = {r.first, r.rest, true};
  return r.last;
}

// ---- labels as strokes ----------------------------------------------------

void LegacyReader::labelAsStrokes(std::string_view text) {
  // The font is fetched once per reader; a missing source or font fails the scan.
  if (font_ == nullptr) {
    Result<const StrokeFont*> font = fontSource_ ? fontSource_() : Result<const StrokeFont*>(fail("no stroke font"));
    if (!font || *font == nullptr) {
      error_ = "labels cannot be turned into strokes: " + (font ? std::string("no stroke font") : font.error());
      return;
    }
    font_ = *font;
  }
  const auto [w, h] = firstTwoNumbers(si_);
  const auto [run, rise] = firstTwoNumbers(di_);
  // SI gives width and height and DI the direction. E.g. SI0.3,0.4 with font scales 100 give wf
  // 0.75 and hf 0.6.
  const double wf = w * 2.5 * s_.fontScaleX / 100.0;
  const double hf = h * 1.5 * s_.fontScaleY / 100.0;
  double x = cur_.x - originX_;
  double y = cur_.y;
  const double n = static_cast<double>(text.size());
  if (s_.positionOptimize) {
    const double v = n - 40.0 * s_.fontSpace;
    const double theta = std::atan2(rise, run) + 3.1415926;
    x += v + n * std::cos(theta) * wf * 400.0;
    y += v + n * std::sin(theta) * wf * 400.0;
  }
  const double cx = x;
  const double cy = y;
  // Without a DI instruction the text is not turned.
  double phi = 0.0;
  // othenType turns the text only for a positive run and nonzero rise; otherwise the quadrant sets
  // the angle.
  if (!di_.empty()) {
    if (s_.othenType) {
      phi = run > 0 && rise != 0 ? std::atan(rise / run) : 0.0;
    } else if (run > 0) {
      phi = rise == 0 ? 0.0 : std::atan(rise / run);
    } else if (run < 0) {
      phi = rise == 0 ? 3.14 : std::atan(rise / run) + 3.14;
    } else {
      phi = rise > 0 ? 1.57 : 4.71;
    }
  }
  const double cosPhi = std::cos(phi);
  const double sinPhi = std::sin(phi);
  // Points turn about the label's start point.
  auto rotate = [&](double px, double py) {
    const double dx = px - cx;
    const double dy = py - cy;
    return Point{cx + dx * cosPhi - dy * sinPhi, cy + dx * sinPhi + dy * cosPhi};
  };
  // E.g. wf 0.75 gives 375; with fontSpace 3.75 each drawn character advances 525 and a space 475.
  const double advance = std::trunc(500.0 * wf);
  Point end;
  bool hasEnd = false;
  auto flush = [&] {
    if (!pending_.vertices.empty()) store(page_);
    pending_.pen = pen_;
    pending_.lineType = lineType_;
  };
  // The stroke open before the label is kept apart from the label's strokes.
  Pending before = std::move(pending_);
  pending_ = {};
  pending_.pen = pen_;
  pending_.lineType = lineType_;
  auto segment = [&](const GlyphSegment& g) {
    const Point a = rotate(x + wf * g.x1, y + hf * (700.0 - g.y1));
    const Point z = rotate(x + wf * g.x2, y + hf * (700.0 - g.y2));
    if (!usable(a) || !usable(z)) return false;
    // A segment starting at the last end, compared with that end truncated, continues the stroke;
    // otherwise the stroke is stored and a new one begun.
    if (!hasEnd || a.x != end.x || a.y != end.y) {
      flush();
      pending_.vertices.push_back(a);
    }
    pending_.vertices.push_back(z);
    end = {std::trunc(z.x), std::trunc(z.y)};
    hasEnd = true;
    return true;
  };
  char keyText[32];
  for (size_t i = 0; i < text.size() && error_.empty(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Printable ASCII is looked up as "QKASCII" plus its code; lead bytes 176 to 247 with trail
    // bytes 161 to 254 as "QK" plus both codes less 160, e.g. 176 and 161 give "QK161".
    if (c >= 33 && c <= 126) {
      std::snprintf(keyText, sizeof keyText, "QKASCII%d", c);
    } else if (c >= 176 && c <= 247) {
      if (i + 1 >= text.size()) break;
      const auto trail = static_cast<unsigned char>(text[++i]);
      if (trail < 161 || trail > 254) continue;
      std::snprintf(keyText, sizeof keyText, "QK%d%d", c - 160, trail - 160);
    } else if (c >= 0x81 && c <= 0xFE) {
      ++i;  // a double-byte character the font does not cover: its trail byte goes with it
      continue;
    } else {
      if (c == ' ') x += 100.0 + advance;
      continue;
    }
    // Each character starts its own stroke.
    hasEnd = false;
    const std::optional<std::span<const GlyphSegment>> glyph = font_->find(keyText);
    const std::optional<GlyphSegment> fixed = fixedShape(c);
    if (glyph) {
      for (const GlyphSegment& g : *glyph) {
        // For '-', '.', '/' and '_' every font segment is replaced by the fixed one; '/' draws it
        // once.
        if (!segment(fixed ? *fixed : g)) break;
        if (c == '/') break;
      }
    } else if (c == '/' || c == '.') {
      segment(*fixed);
    }
    flush();
    x += advance + 40.0 * s_.fontSpace;
  }
  flush();
  // The stroke open before the label resumes after the label's strokes are stored.
  pending_ = std::move(before);
  // The current point moves to the end of the text, unturned, back in absolute x.
  cur_ = {x + originX_, y};
}

}  // namespace plotdesk::engine
