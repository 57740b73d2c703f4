/*
 * Records each Canvas call as one text line in lines_, in call order, so tests can compare what
 * code drew as plain text; text() joins the lines, each followed by a line feed, and every number
 * passes through formatGeneral.
 */
#include "render/recording_canvas.h"

#include <cstdio>

#include "platform/numbers.h"

namespace plotdesk::render {
namespace {

// Puts the two general-format numbers around sep, which gives the "100x200" page size and the
// "1,2" point forms.
std::string pair(double a, char sep, double b) { return formatGeneral(a) + sep + formatGeneral(b); }

}  // namespace

void RecordingCanvas::beginPage(double width, double height) { lines_.push_back("page " + pair(width, 'x', height)); }

void RecordingCanvas::endPage() { lines_.push_back("end"); }

void RecordingCanvas::setPen(const Pen& pen) {
  std::string line = "pen " + formatInt(pen.number);
  if (pen.width != 1.0) line += " width " + formatGeneral(pen.width);
  // Only the low 24 bits count as the colour, so any higher bits are dropped; a zero result
  // (black) adds no colour part to the line.
  if (const unsigned rgb = pen.colour & 0xFFFFFFu; rgb != 0) {
    char hex[8];
    // Six upper-case hex digits plus the terminator fit the eight bytes; e.g. 0x00FF80 is written
    // as 00FF80.
    std::snprintf(hex, sizeof hex, "%06X", rgb);
    line += " colour ";
    line += hex;
  }
  lines_.push_back(std::move(line));
}

void RecordingCanvas::moveTo(double x, double y) { lines_.push_back("move " + pair(x, ',', y)); }

void RecordingCanvas::lineTo(double x, double y) { lines_.push_back("line " + pair(x, ',', y)); }

std::string RecordingCanvas::text() const {
  std::string out;
  for (const std::string& l : lines_) out += l + '\n';
  return out;
}

}  // namespace plotdesk::render
