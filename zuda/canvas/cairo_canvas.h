// Canvases over Cairo: a drawing as a PNG raster or as SVG or PDF vectors.
#pragma once

#include <cairo.h>

#include <optional>
#include <string>
#include <vector>

#include "zuda/zuda.hpp"

namespace zuda {

// Strokes onto a Cairo context with device y pointing up, as in the plot:
// device (x, y) lands at (offsetX + x, offsetY - y). The base pen is black, width 1.
class CairoCanvas : public Canvas {
 public:
  CairoCanvas(cairo_t* cr, double offsetX, double offsetY);
  ~CairoCanvas() override;
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  void moveTo(int x, int y) override;
  void lineTo(int x, int y) override;
  void pushPen(const Pen& pen) override;
  void popPen() override;
  // Strokes what is pending; also done on every pen change and on destruction.
  void flush();

 private:
  void usePen(const Pen& pen);

  cairo_t* cr_;
  double offsetX_;
  double offsetY_;
  std::vector<Pen> pens_;
  int pending_ = 0;
  int lastX_ = 0;
  int lastY_ = 0;
};

// The extent of the lines a drawing inks.
class BoundsCanvas : public Canvas {
 public:
  void moveTo(int x, int y) override;
  void lineTo(int x, int y) override;
  void pushPen(const Pen&) override {}
  void popPen() override {}

  bool empty() const { return !any_; }
  int minX = 0, minY = 0, maxX = 0, maxY = 0;

 private:
  void include(int x, int y);
  bool any_ = false;
  int x_ = 0, y_ = 0;
};

enum class ImageFormat { Png, Svg, Pdf };
std::optional<ImageFormat> formatOfPath(const std::string& path);

struct RenderRequest {
  std::string plotPath;
  std::string outPath;
  DrawOptions options;
  bool contoursOnly = false;  // only the outer contours and pen-2 lines
};

// Draws the plot file into a new image file, sized to the inked lines plus a
// two-pixel margin. Returns an error text, empty on success.
std::string renderPlot(const RenderRequest& request);

}  // namespace zuda
