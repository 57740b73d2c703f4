#pragma once
// A drawing surface for pen strokes, free of any window toolkit: the preview,
// the print view and the raster output of inkjet cutters all draw through it.
#include <array>
#include <cstdint>

namespace plotdesk::render {

struct Pen {
  int number = 1;
  std::uint32_t colour = 0x000000;  // 0xRRGGBB; one-colour canvases treat any colour as ink
  double width = 1.0;               // in device units (pixels on raster canvases)
};

// Coordinates are the canvas's own device units; y grows down the page.
class Canvas {
 public:
  virtual ~Canvas() = default;
  // Starts a page of width x height device units; a raster canvas clears it.
  virtual void beginPage(double width, double height) = 0;
  virtual void endPage() = 0;
  virtual void setPen(const Pen& pen) = 0;
  virtual void moveTo(double x, double y) = 0;
  // Draws from the current point; without one it only sets the current point.
  virtual void lineTo(double x, double y) = 0;
};

// An axis-aligned box, empty until it has taken a point.
struct Box {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool valid = false;

  void add(double x, double y);
  double width() const { return maxX - minX; }
  double height() const { return maxY - minY; }
};

// device = (a*x + b*y + c, d*x + e*y + f).
class Transform {
 public:
  Transform() = default;
  Transform(double a, double b, double c, double d, double e, double f) : m_{a, b, c, d, e, f} {}

  // Fits world into the device box, keeping the aspect: the world is turned
  // counter-clockwise by quarterTurns * 90 degrees, y is flipped (world y up,
  // device y down) and the turned world's lower-left corner lands on the
  // device box's (minX, maxY). A world of zero width or height counts as 1e-9.
  static Transform fit(const Box& world, const Box& device, int quarterTurns = 0);
  // device = (world - origin) * scale on both axes, no flip: a raster row
  // number grows with world y, as along the feed of a cutter.
  static Transform atScale(double scale, double originX, double originY);

  std::array<double, 2> apply(double x, double y) const {
    return {m_[0] * x + m_[1] * y + m_[2], m_[3] * x + m_[4] * y + m_[5]};
  }
  // Device box of a world box (exact for quarter turns).
  Box apply(const Box& world) const;

 private:
  std::array<double, 6> m_{1, 0, 0, 0, 1, 0};
};

}  // namespace plotdesk::render
