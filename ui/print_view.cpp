/*
 * Reads a plot file's HPGL bytes into strokes and paints them onto a canvas, stretched to the
 * page. Reader walks the bytes once: SP, PU, PA and PD are matched as two-letter keys and every
 * other byte is skipped. PU closes the open stroke and opens a new one, PA and PD append point
 * pairs to it, and each point also raises the drawing's maxX and maxY. paint then scales every
 * point by those maxima, so readDrawing must have run to completion before the drawing is painted.
 */
#include "ui/print_view.h"

#include "platform/files.h"
#include "platform/numbers.h"

namespace plotdesk::printview {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

class Reader {
 public:
  explicit Reader(std::string_view bytes) : b_(bytes) {}

  // Keys are matched at any byte, and an unmatched byte moves on by one, so "IN;" or stray text is
  // passed over byte by byte.
  Drawing run() {
    while (i_ < b_.size()) {
      const char c0 = b_[i_];
      const char c1 = i_ + 1 < b_.size() ? b_[i_ + 1] : '\0';
      if (c0 == 'S' && c1 == 'P') {
        i_ += 2;
        selectPen();
      } else if (c0 == 'P' && c1 == 'U') {
        i_ += 2;
        penUp();
      } else if (c0 == 'P' && (c1 == 'A' || c1 == 'D')) {
        i_ += 2;
        std::vector<double> n = numberList();
        // Numbers are taken in pairs; an odd trailing number is dropped, e.g. "PA10,20,30;" adds
        // only (10,20).
        for (size_t k = 0; k + 1 < n.size(); k += 2) addPoint(n[k], n[k + 1]);
      } else {
        ++i_;
      }
    }
    // Ends the stroke still open at the end of the input so it is not lost.
    closeStroke();
    return std::move(d_);
  }

 private:
  // Text up to ';' (consumed) or a letter (read again as the next key).
  std::string_view field() {
    // Stopping at a letter lets a key with no ';' follow its numbers: in "PD10,20PU" the field is
    // "10,20" and the P is read again as the next key.
    const size_t start = i_;
    while (i_ < b_.size() && b_[i_] != ';' && !isLetter(b_[i_])) ++i_;
    std::string_view text = b_.substr(start, i_ - start);
    if (i_ < b_.size() && b_[i_] == ';') ++i_;
    return text;
  }

  std::vector<double> numberList() {
    std::string_view text = field();
    std::vector<double> out;
    size_t k = 0;
    while (k < text.size()) {
      // Commas and spaces both separate numbers, and empty pieces such as the one in "10, 20" are
      // skipped.
      size_t end = text.find_first_of(", ", k);
      if (end == std::string_view::npos) end = text.size();
      if (end > k) out.push_back(parseReal(text.substr(k, end - k)));
      k = end + 1;
    }
    return out;
  }

  void selectPen() {
    std::string_view text = field();
    // An SP with no number keeps the current pen.
    if (!text.empty()) pen_ = parseInt(text);
  }

  void penUp() {
    closeStroke();
    open_ = true;
    // From "PU1,2,3,4;" only the last pair (3,4) becomes the stroke's start point.
    current_ = Stroke{pen_, {}};
    std::vector<double> n = numberList();
    if (n.size() >= 2) addPoint(n[n.size() - 2], n[n.size() - 1]);
  }

  void addPoint(double x, double y) {
    current_.points.push_back({x, y});
    // Points added before the first PU still raise maxX and maxY, although closeStroke drops them
    // because no stroke is open yet.
    if (x > d_.maxX) d_.maxX = x;
    if (y > d_.maxY) d_.maxY = y;
  }

  void closeStroke() {
    if (open_ && !current_.points.empty()) {
      // The stroke takes the pen selected when it closes, so an SP between PU and the next PU
      // applies to the whole stroke.
      current_.pen = pen_;
      d_.strokes.push_back(std::move(current_));
    }
    current_ = Stroke{};
    open_ = false;
  }

  std::string_view b_;
  size_t i_ = 0;
  Drawing d_;
  Stroke current_;
  bool open_ = false;
  int pen_ = 1;
};

}  // namespace

Drawing readDrawing(std::string_view bytes) { return Reader(bytes).run(); }

Drawing readDrawingFile(const std::string& path) {
  auto content = readFile(path);
  // A failed read gives a default Drawing, which has no strokes and so paints a blank page.
  if (!content) return {};
  return readDrawing(*content);
}

void paint(const Drawing& drawing, render::Canvas& canvas, double width, double height) {
  canvas.beginPage(width, height);
  if (!drawing.empty()) {
    // A drawing that never reaches past 0 on an axis would divide by zero or
    // less; it is drawn against a span of one unit instead.
    const double spanX = drawing.maxX > 0 ? drawing.maxX : 1.0;
    const double spanY = drawing.maxY > 0 ? drawing.maxY : 1.0;
    canvas.setPen(render::Pen{1, 0x000000, 1.0});
    for (const Stroke& s : drawing.strokes) {
      for (size_t k = 0; k < s.points.size(); ++k) {
        // With maxX 1000 and a width of 500, x = 250 maps to 125.
        const double x = s.points[k][0] / spanX * width;
        // The y axis is flipped so plotter y grows upward on screen: with maxY 100 and a height of
        // 400, y = 25 maps to 300.
        const double y = height - s.points[k][1] / spanY * height;
        // The first point of each stroke moves the pen without drawing, so separate strokes are
        // not joined.
        if (k == 0)
          canvas.moveTo(x, y);
        else
          canvas.lineTo(x, y);
      }
    }
  }
  canvas.endPage();
}

std::string title(const std::string& path) { return "Print-View [ " + path + " ] "; }

}  // namespace plotdesk::printview
