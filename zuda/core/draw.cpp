/*
 * Draws converted plot text on a host canvas. walkPenMoves feeds each pen move to a Painter, which
 * scales and clamps the coordinates and calls the canvas callbacks, skipping any that are null.
 * Green is pushed just before a pen-down line that needs it and popped when one does not. The
 * destructor pops a pen that is still pushed, so pushes and pops stay balanced.
 */
#include "zuda/core/draw.h"

#include <algorithm>

#include "zuda/core/pen_moves.h"

namespace zuda {
namespace {

class Painter {
 public:
  Painter(const zuda_canvas& canvas, const DrawSettings& s)
      : canvas_(canvas), settings_(s), divisor_(std::max(1, s.divisor)) {}

  ~Painter() {
    if (green_ && canvas_.pop_pen) canvas_.pop_pen(canvas_.user);
  }

  void lift() {}
  void pen(int n) {
    if (n == 2) pen2_ = true;
    if (n == 1) pen2_ = false;
  }
  void move(bool down, std::int32_t x, std::int32_t y) {
    // Unless keepAxes is set, the plot's Y becomes the device X and the plot's X becomes the
    // device Y.
    int dx = deviceCoordinate(settings_.keepAxes ? x : y, divisor_);
    int dy = deviceCoordinate(settings_.keepAxes ? y : x, divisor_);
    if (!down) {
      if (canvas_.move_to) canvas_.move_to(canvas_.user, dx, dy);
      return;
    }
    const bool wantGreen = settings_.allGreen || (settings_.highlight && pen2_);
    if (wantGreen != green_) {
      if (wantGreen && canvas_.push_pen) canvas_.push_pen(canvas_.user, 0, 255, 0, 1);
      if (!wantGreen && canvas_.pop_pen) canvas_.pop_pen(canvas_.user);
      green_ = wantGreen;
    }
    if (canvas_.line_to) canvas_.line_to(canvas_.user, dx, dy);
  }

 private:
  const zuda_canvas& canvas_;
  const DrawSettings& settings_;
  int divisor_;
  bool pen2_ = false;
  bool green_ = false;
};

}  // namespace

int deviceCoordinate(std::int32_t v, int divisor) {
  // Division truncates toward zero, and the result is then held within -32700 to 32700. For
  // example, 100000 with divisor 3 gives 33333, which becomes 32700.
  int d = v / std::max(1, divisor);
  return std::clamp(d > kDeviceLimit - 1 ? kDeviceLimit : d, -kDeviceLimit, kDeviceLimit);
}

void drawPlotText(std::string_view text, const zuda_canvas& canvas, const DrawSettings& settings) {
  Painter painter(canvas, settings);
  walkPenMoves(text, painter);
}

}  // namespace zuda
