/*
 * Turns normalised plot text into plain pen moves by scanning it once, two characters at a time. A
 * pair of upper-case letters is a command; some commands are rewritten, some only change state,
 * and the rest are copied. The state lives in the Converter: the label origin, direction and size
 * (label_), whether line dashing is on, and the last pen position that the Dasher measures from.
 * Label text is cut with findLabelEnd and drawn as glyph strokes by appendLabel.
 */
#include "zuda/core/convert.h"

#include <cmath>
#include <vector>

#include "zuda/core/label_text.h"
#include "zuda/core/numbers.h"

namespace zuda {
namespace {

// These are lengths in plot units, a gap and then a drawn dash. Together they make one 440-unit
// period, so kLongestDashed is 8192 × 440 = 3,604,480.
constexpr double kDashGap = 320.0;
constexpr double kDashDraw = 120.0;
// A segment longer than this (about 90 m) is drawn solid: dashing it would
// turn a few bytes of input into hundreds of megabytes of pieces.
constexpr double kLongestDashed = 8192 * (kDashGap + kDashDraw);

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Writes one move; for example down, 440, 0 gives "PD440,0;".
void appendMove(std::string& out, bool down, std::int64_t x, std::int64_t y) {
  out += down ? "PD" : "PU";
  appendInt(out, x);
  out += ',';
  appendInt(out, y);
  out += ';';
}

// Cuts drawn polylines into 120-unit dashes with 320-unit gaps; the pattern
// restarts with a gap at each pen-up start and runs on across corners.
struct Dasher {
  // remaining is the distance left in the current phase: a gap while drawing is false, a dash
  // while it is true.
  bool drawing = false;
  double remaining = kDashGap;

  void restart() {
    drawing = false;
    remaining = kDashGap;
  }

  // Worked example from a fresh state, with a segment from 0,0 to 1000,0. The output is PU320,0;
  // PD440,0; PU760,0; PD880,0; then PU1000,0. That last move falls 120 into a gap, so remaining
  // ends at 200 and the next segment finishes the gap first.
  void segment(std::string& out, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    const double dx = static_cast<double>(x1) - x0;
    const double dy = static_cast<double>(y1) - y0;
    const double length = std::hypot(dx, dy);
    if (length == 0.0) return;
    // Such a segment is drawn whole with the pen down, and the pattern starts over with a gap.
    if (length > kLongestDashed) {
      appendMove(out, true, x1, y1);
      restart();
      return;
    }
    const double ux = dx / length;
    const double uy = dy / length;
    double pos = 0.0;
    // Points are placed from the segment's start, so truncation never drifts.
    while (remaining <= length - pos) {
      pos += remaining;
      // When a phase ends exactly on the end point, the end point itself is emitted instead of a
      // truncated one. The next segment then starts with a full phase.
      if (pos >= length) {
        appendMove(out, drawing, x1, y1);
      } else {
        appendMove(out, drawing, static_cast<std::int64_t>(x0) + std::trunc(ux * pos),
                   static_cast<std::int64_t>(y0) + std::trunc(uy * pos));
      }
      drawing = !drawing;
      remaining = drawing ? kDashDraw : kDashGap;
      if (pos >= length) return;
    }
    // The unused part of the phase carries into the next segment. The end point is emitted pen-up
    // inside a gap and pen-down inside a dash.
    remaining -= length - pos;
    appendMove(out, drawing, x1, y1);
  }
};

class Converter {
 public:
  Converter(std::string_view in, const GlyphOverrides& overrides) : in_(in), overrides_(overrides) {
    out_.text.reserve(in.size() + in.size() / 8);
  }

  Converted run() {
    while (i_ < in_.size()) {
      char c = in_[i_];
      // d is 0 at the last character, so a lone trailing letter is copied as text. Only two
      // upper-case letters in a row start a command; parameters and anything else are copied
      // through unchanged.
      char d = i_ + 1 < in_.size() ? in_[i_ + 1] : 0;
      if (!isUpper(c) || !isUpper(d)) {
        out_.text += c;
        ++i_;
        continue;
      }
      command(c, d);
    }
    return std::move(out_);
  }

 private:
  char peek() const { return i_ < in_.size() ? in_[i_] : 0; }

  // Skips the rest of a command's parameters and its ";" (a following
  // command's letters end it too).
  void endParameters() {
    while (i_ < in_.size() && in_[i_] != ';' && !isUpper(in_[i_])) ++i_;
    if (peek() == ';') ++i_;
  }

  void command(char c, char d) {
    // at is the offset of the command's letters in the normalised text. "PS" is honoured only
    // within its first 100 characters.
    const std::size_t at = i_;
    i_ += 2;
    // PU or PD without a number, as in "PU;", falls through and is copied as its two letters.
    if (c == 'P' && (d == 'U' || d == 'D') && startsNumber(peek())) return penMoves(d == 'D');
    if (c == 'D' && d == 'I') {
      // DI without parameters resets the direction to 1,0. SI without parameters keeps the
      // previous size.
      label_.run = 1.0;
      label_.rise = 0.0;
      if (startsNumber(peek())) {
        label_.run = readDecimal(in_, i_);
        if (peek() == ',') ++i_;
        label_.rise = readDecimal(in_, i_);
      }
      return endParameters();
    }
    if (c == 'S' && d == 'I') {
      if (startsNumber(peek())) {
        label_.w = readDecimal(in_, i_);
        if (peek() == ',') ++i_;
        label_.h = readDecimal(in_, i_);
      }
      return endParameters();
    }
    // Pens 2, 3 and 4 all become "SP2", and the digit is consumed. Other SP forms, such as "SP1",
    // pass through unchanged.
    if (c == 'S' && d == 'P' && (peek() == '2' || peek() == '3' || peek() == '4')) {
      ++i_;
      out_.text += "SP2";
      out_.hasPen2 = true;
      return;
    }
    if (c == 'L' && d == 'T') {
      // Any LT parameter turns dashing on. A bare "LT;" turns it off, as "PG" does below.
      dashed_ = startsNumber(peek());
      return endParameters();
    }
    if (c == 'L' && d == 'B') return label();
    if (c == 'P' && d == 'S' && at < 100) {
      // There is no number check here, so "PS;" declares a size of 0,0.
      std::int32_t x = readTruncated(in_, i_);
      if (peek() == ',') ++i_;
      std::int32_t y = readTruncated(in_, i_);
      out_.sizeX = x;
      out_.sizeY = y;
      return endParameters();
    }
    if (c == 'P' && d == 'G') dashed_ = false;
    out_.text += c;
    out_.text += d;
  }

  void penMoves(bool down) {
    numbers_.clear();
    for (;;) {
      // Each number is made whole and non-negative, so "-12.7" becomes 12. The INT32_MAX clamp
      // catches 2147483648, which comes from the negative limit.
      numbers_.push_back(std::abs(static_cast<std::int64_t>(readTruncated(in_, i_))));
      if (peek() != ',') break;
      ++i_;
    }
    if (peek() == ';') ++i_;
    for (auto& n : numbers_) n = std::min<std::int64_t>(n, INT32_MAX);

    // Pen-up moves and undashed pen-down moves are written back with their numbers normalised.
    // Dashed pen-down moves appear only as the Dasher's pieces.
    if (!dashed_ || !down) {
      out_.text += down ? "PD" : "PU";
      for (std::size_t k = 0; k < numbers_.size(); ++k) {
        if (k) out_.text += ',';
        appendInt(out_.text, numbers_[k]);
      }
      out_.text += ';';
    }
    // Only complete pairs move the pen; an odd last number is written out but ignored here. x_ and
    // y_ keep the last position as the start of the next dashed segment.
    for (std::size_t k = 0; k + 1 < numbers_.size(); k += 2) {
      auto x = static_cast<std::int32_t>(numbers_[k]);
      auto y = static_cast<std::int32_t>(numbers_[k + 1]);
      if (down && dashed_) dasher_.segment(out_.text, x_, y_, x, y);
      x_ = x;
      y_ = y;
      // A pen-up move also sets where the next label starts.
      if (!down) {
        label_.originX = x;
        label_.originY = y;
      }
    }
    // Restarting after each pen-up command makes the dash pattern begin with a gap at every start.
    if (!down) dasher_.restart();
  }

  void label() {
    LabelSpan span = findLabelEnd(in_, i_);
    std::string text;
    for (std::size_t k = i_; k < span.textEnd; ++k) {
      auto u = static_cast<unsigned char>(in_[k]);
      // Bytes 1 to 23 are dropped from the label text; a zero byte is kept.
      if (u < 1 || u > 23) text += in_[k];
    }
    // When the text ended at "PU" followed by a digit, next equals textEnd, so that pen move is
    // read as a command.
    i_ = span.next;
    appendLabel(out_.text, text, label_, overrides_);
  }

  std::string_view in_;
  const GlyphOverrides& overrides_;
  std::size_t i_ = 0;
  Converted out_;
  LabelState label_;
  bool dashed_ = false;
  Dasher dasher_;
  std::int32_t x_ = 0;
  std::int32_t y_ = 0;
  std::vector<std::int64_t> numbers_;
};

}  // namespace

void appendLabel(std::string& out, std::string_view text, const LabelState& state, const GlyphOverrides& overrides) {
  // Only the exact directions 1,0, 0,-1 and -1,0 rotate the glyphs. Any other run and rise, 0,1
  // included, leave x = p and y = q.
  const std::int32_t run = truncSaturated(state.run);
  const std::int32_t rise = truncSaturated(state.rise);
  std::int64_t advance = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::int32_t code = nextCharacterCode(text, pos);
    for (const GlyphItem& item : parseGlyph(glyphFor(code, overrides))) {
      // Glyph coordinates are scaled by twice the size. With the default w of 0.5, a glyph point
      // with a = 10 gives p = 10. The running advance is added along the b axis.
      const std::int64_t p = truncSaturated(static_cast<double>(item.a) * 2.0 * state.w);
      const std::int64_t q = truncSaturated(static_cast<double>(item.b) * 2.0 * state.h) + advance;
      std::int64_t x = p;
      std::int64_t y = q;
      if (run == 1 && rise == 0) {
        x = q;
        y = -p;
      } else if (run == 0 && rise == -1) {
        x = -p;
        y = -q;
      } else if (run == -1 && rise == 0) {
        x = -q;
        y = p;
      }
      appendMove(out, item.down, saturate(x + state.originX), saturate(y + state.originY));
    }
    // Each character advances by h × 200, or h × 400 for negative codes. At the default h of 0.5
    // that is 100 units per character, and the sum saturates.
    advance = saturate(advance + truncSaturated(state.h * (code >= 0 ? 200 : 400)));
  }
}

// A fresh Converter is built per call, so nothing carries over between conversions.
Converted convert(std::string_view normalised, const GlyphOverrides& overrides) {
  return Converter(normalised, overrides).run();
}

}  // namespace zuda
