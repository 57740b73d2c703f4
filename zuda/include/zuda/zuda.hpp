// C++ interface of Zuda: a canvas base class over the C interface.
#pragma once

#include <string>

#include "zuda/zuda.h"

namespace zuda {

// The solid pen that push_pen receives; the defaults are black, width 1.
struct Pen {
  unsigned char r = 0;
  unsigned char g = 0;
  unsigned char b = 0;
  int width = 1;
};

// Subclasses implement the four drawing calls, and the library calls them during a draw.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void moveTo(int x, int y) = 0;
  virtual void lineTo(int x, int y) = 0;
  virtual void pushPen(const Pen& pen) = 0;
  virtual void popPen() = 0;

  // The C view of this canvas; valid while the canvas lives.
  zuda_canvas cCanvas() {
    // Captureless lambdas convert to plain function pointers. The user pointer carries this, and
    // each lambda casts it back to the Canvas.
    return zuda_canvas{this,
                       [](void* u, int x, int y) { static_cast<Canvas*>(u)->moveTo(x, y); },
                       [](void* u, int x, int y) { static_cast<Canvas*>(u)->lineTo(x, y); },
                       [](void* u, unsigned char r, unsigned char g, unsigned char b, int w) {
                         static_cast<Canvas*>(u)->pushPen(Pen{r, g, b, w});
                       },
                       [](void* u) { static_cast<Canvas*>(u)->popPen(); }};
  }
};

struct DrawOptions {
  int divisor = 1;
  bool keepAxes = false;
  bool highlight = false;
};

inline void draw(const std::string& path, Canvas& canvas, const DrawOptions& options = {}) {
  zuda_canvas c = canvas.cCanvas();
  // The return value is dropped because the C header documents it as always 1.
  fnDrawCDC(path.c_str(), &c, options.divisor, options.keepAxes ? 1 : 0, options.highlight ? 1 : 0);
}

// This is true only when the file has an outer contour and no pen-2 section. No canvas is passed.
inline bool findContours(const std::string& path) { return FindSP2(path.c_str(), nullptr, 0, 0, 0) == 1; }

inline Zuda fileSize(const std::string& path) { return GetFileSize(path.c_str()); }

}  // namespace zuda
