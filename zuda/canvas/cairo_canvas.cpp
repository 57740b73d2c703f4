/*
 * Renders a plot file to a PNG, SVG or PDF image through Cairo. renderPlot first draws the plot
 * into a BoundsCanvas to learn the inked extent and sizes the surface from it. It then draws the
 * plot a second time into a CairoCanvas, which flips and shifts device coordinates onto the
 * surface; a GreenOnly filter sits in front of either canvas when only contours are wanted.
 * CairoCanvas gathers segments into one Cairo path and strokes it in batches and on every pen
 * change, so each stroke uses the pen its segments were drawn with. Output goes to a temporary
 * file that is renamed over the target only after every step has succeeded.
 */
#include "zuda/canvas/cairo_canvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "zuda/canvas/png_writer.h"

namespace zuda {
namespace {

constexpr int kMargin = 2;
// This limit and kMaxPixels are checked only for PNG output; SVG and PDF pages are not limited by
// them.
constexpr int kMaxSide = 32767;        // Cairo's largest surface side
constexpr long kMaxPixels = 64L << 20;  // 256 MB of raster at most
// Once this many segments are pending, the next moveTo or lineTo strokes them before going on.
constexpr int kStrokeBatch = 512;      // segments per stroke keeps paths short
constexpr double kPointsPerPixel = 0.75;  // vector pages: one device unit at 96 per inch

// Case is ignored only on the path side: each path character is compared as it is and with bit
// 0x20 set, so ".PNG" matches ".png", but the suffix itself must be given in lowercase.
bool endsWith(const std::string& s, const char* suffix) {
  std::string t(suffix);
  if (s.size() < t.size()) return false;
  return std::equal(t.rbegin(), t.rend(), s.rbegin(), [](char a, char b) { return a == (b | 0x20) || a == b; });
}

// Passes on only the lines drawn with a green pen (contours and pen-2 lines).
class GreenOnly : public Canvas {
 public:
  explicit GreenOnly(Canvas& inner) : inner_(inner) {}
  void moveTo(int x, int y) override { inner_.moveTo(x, y); }
  // Under any other pen, and before any pen is pushed, the segment becomes a move, so the inner
  // canvas still follows the pen position and the next green line starts at the right point.
  void lineTo(int x, int y) override {
    if (!pens_.empty() && pens_.back()) {
      inner_.lineTo(x, y);
    } else {
      inner_.moveTo(x, y);
    }
  }
  void pushPen(const Pen& p) override {
    // Only exact pure green counts, whatever the width. The flag stack mirrors the inner canvas's
    // pen stack.
    pens_.push_back(p.r == 0 && p.g == 255 && p.b == 0);
    inner_.pushPen(p);
  }
  void popPen() override {
    if (!pens_.empty()) pens_.pop_back();
    inner_.popPen();
  }

 private:
  Canvas& inner_;
  std::vector<bool> pens_;
};

// Called twice per render, once to measure and once to draw, so both passes see the same filtered
// lines and the bounds match the ink. The options are copied, so the request is left unchanged.
void drawWith(const RenderRequest& r, Canvas& canvas) {
  if (r.contoursOnly) {
    GreenOnly filter(canvas);
    DrawOptions o = r.options;
    o.highlight = true;
    draw(r.plotPath, filter, o);
  } else {
    draw(r.plotPath, canvas, r.options);
  }
}

}  // namespace

// pens_ starts with a default Pen as its base, which popPen never removes.
CairoCanvas::CairoCanvas(cairo_t* cr, double offsetX, double offsetY)
    : cr_(cr), offsetX_(offsetX), offsetY_(offsetY), pens_{Pen{}} {
  usePen(pens_.back());
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
}

CairoCanvas::~CairoCanvas() { flush(); }

void CairoCanvas::usePen(const Pen& pen) {
  cairo_set_source_rgb(cr_, pen.r / 255.0, pen.g / 255.0, pen.b / 255.0);
  // Widths below 1, including zero, are drawn one unit wide.
  cairo_set_line_width(cr_, std::max(1, pen.width));
}

void CairoCanvas::flush() {
  if (pending_ > 0) cairo_stroke(cr_);
  // The path is cleared even when nothing is pending, which also drops Cairo's current point;
  // lineTo and the pen calls then restore it from lastX_ and lastY_.
  cairo_new_path(cr_);
  pending_ = 0;
}

void CairoCanvas::moveTo(int x, int y) {
  if (pending_ >= kStrokeBatch) flush();
  lastX_ = x;
  lastY_ = y;
  cairo_move_to(cr_, x + offsetX_, offsetY_ - y);
}

void CairoCanvas::lineTo(int x, int y) {
  // After a batch is stroked the path is empty, so moving back to the last point lets this segment
  // continue the line without a gap.
  if (pending_ >= kStrokeBatch) {
    flush();
    cairo_move_to(cr_, lastX_ + offsetX_, offsetY_ - lastY_);
  }
  // Covers a lineTo with no earlier moveTo, or one right after flush(): the segment starts from
  // the last known point, which is the origin at first.
  if (pending_ == 0 && !cairo_has_current_point(cr_)) cairo_move_to(cr_, lastX_ + offsetX_, offsetY_ - lastY_);
  // Example: lineTo(3,4) while already at (3,4) draws a 0.01-unit stub, which the square cap
  // widens into a visible dot.
  if (x == lastX_ && y == lastY_) {
    // A pen put down on one point marks it; a zero-length segment would ink nothing.
    cairo_rel_line_to(cr_, 0.01, 0);
  } else {
    cairo_line_to(cr_, x + offsetX_, offsetY_ - y);
  }
  lastX_ = x;
  lastY_ = y;
  ++pending_;
}

void CairoCanvas::pushPen(const Pen& pen) {
  // Flushing first strokes the earlier segments with the old pen; the move afterwards restores the
  // current point that flush cleared.
  flush();
  pens_.push_back(pen);
  usePen(pen);
  cairo_move_to(cr_, lastX_ + offsetX_, offsetY_ - lastY_);
}

void CairoCanvas::popPen() {
  flush();
  // An unmatched pop keeps the base pen instead of emptying the stack.
  if (pens_.size() > 1) pens_.pop_back();
  usePen(pens_.back());
  cairo_move_to(cr_, lastX_ + offsetX_, offsetY_ - lastY_);
}

void BoundsCanvas::include(int x, int y) {
  // The first point sets all four limits, so the zero defaults never widen the box.
  if (!any_) {
    minX = maxX = x;
    minY = maxY = y;
    any_ = true;
    return;
  }
  minX = std::min(minX, x);
  maxX = std::max(maxX, x);
  minY = std::min(minY, y);
  maxY = std::max(maxY, y);
}

// A move inks nothing, so it only records where the next segment starts; a drawing made only of
// moves stays empty.
void BoundsCanvas::moveTo(int x, int y) {
  x_ = x;
  y_ = y;
}

void BoundsCanvas::lineTo(int x, int y) {
  include(x_, y_);
  include(x, y);
  x_ = x;
  y_ = y;
}

std::optional<ImageFormat> formatOfPath(const std::string& path) {
  if (endsWith(path, ".png")) return ImageFormat::Png;
  if (endsWith(path, ".svg")) return ImageFormat::Svg;
  if (endsWith(path, ".pdf")) return ImageFormat::Pdf;
  return std::nullopt;
}

std::string renderPlot(const RenderRequest& r) {
  auto format = formatOfPath(r.outPath);
  if (!format) return "unknown output type (use .png, .svg or .pdf): " + r.outPath;
  // Checked up front, so an unreadable plot file is reported before any drawing is tried.
  if (::access(r.plotPath.c_str(), R_OK) != 0) return "cannot read " + r.plotPath;

  BoundsCanvas bounds;
  drawWith(r, bounds);
  if (bounds.empty()) return "nothing to draw in " + r.plotPath;
  // Both end pixels are inked, hence the +1. Example: x from 10 to 109 gives 100 columns, and 2 on
  // each side makes 104. The arithmetic is done in long.
  const long width = static_cast<long>(bounds.maxX) - bounds.minX + 1 + 2 * kMargin;
  const long height = static_cast<long>(bounds.maxY) - bounds.minY + 1 + 2 * kMargin;
  // The checks run on the long values before width and height are narrowed to int for the raster
  // surface.
  if (*format == ImageFormat::Png && (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)) {
    return "image of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is too large; use a larger --divisor";
  }
  // A new file is written beside the target and renamed over it when complete.
  const std::string temp = r.outPath + ".tmp";
  cairo_surface_t* surface = nullptr;
  switch (*format) {
    case ImageFormat::Png:
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height));
      break;
    case ImageFormat::Svg:
      // Vector pages are sized in points; the cairo_scale below makes one drawing unit 0.75 point,
      // so the page holds exactly width by height units.
      surface = cairo_svg_surface_create(temp.c_str(), width * kPointsPerPixel, height * kPointsPerPixel);
      break;
    case ImageFormat::Pdf:
      surface = cairo_pdf_surface_create(temp.c_str(), width * kPointsPerPixel, height * kPointsPerPixel);
      break;
  }
  // Cairo reports creation failures through a surface in an error state rather than null, so the
  // status is read here. A vector surface may already have opened the temporary file, so that file
  // is removed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::string error = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    std::remove(temp.c_str());
    return "cannot create the image: " + error;
  }
  cairo_t* cr = cairo_create(surface);
  if (*format != ImageFormat::Png) cairo_scale(cr, kPointsPerPixel, kPointsPerPixel);
  // A white background is painted for every format; the RGB24 raster has no alpha channel.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // Raster lines run through pixel centres, one pixel wide, without blending.
  const double centre = *format == ImageFormat::Png ? 0.5 : 0.0;
  if (*format == ImageFormat::Png) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  {
    // Example: with minX 10 and maxY 50 on PNG, the offsets are -7.5 and 52.5, so device (10, 50)
    // lands at (2.5, 2.5), the centre of the pixel two in from the corner. The block ends before
    // the status check, so the final flush in the destructor is counted.
    CairoCanvas canvas(cr, kMargin - bounds.minX + centre, kMargin + bounds.maxY + centre);
    drawWith(r, canvas);
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  std::string pngError;
  // writePng encodes the raster from the surface; vector surfaces write their file during
  // cairo_surface_finish.
  if (status == CAIRO_STATUS_SUCCESS && *format == ImageFormat::Png) pngError = writePng(surface, temp);
  cairo_surface_finish(surface);
  // A drawing error takes precedence over a later surface error.
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS || !pngError.empty()) {
    std::remove(temp.c_str());
    return pngError.empty() ? std::string("cannot write the image: ") + cairo_status_to_string(status) : pngError;
  }
  // The target is replaced only at this point, so a failed render leaves any earlier image at
  // outPath untouched.
  if (std::rename(temp.c_str(), r.outPath.c_str()) != 0) {
    std::remove(temp.c_str());
    return "cannot write " + r.outPath;
  }
  return {};
}

}  // namespace zuda
