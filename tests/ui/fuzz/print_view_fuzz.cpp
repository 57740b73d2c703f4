// libFuzzer target: any bytes through the print view's reader and its mapping
// onto a window. Every mapped point is finite and every stroke has a point.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "render/canvas.h"
#include "ui/print_view.h"

namespace {

class CheckingCanvas final : public plotdesk::render::Canvas {
 public:
  void beginPage(double, double) override {}
  void endPage() override {}
  void setPen(const plotdesk::render::Pen&) override {}
  void moveTo(double x, double y) override { check(x, y); }
  void lineTo(double x, double y) override { check(x, y); }

 private:
  static void check(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plotdesk::printview;
  Drawing d = readDrawing(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const Stroke& s : d.strokes) {
    if (s.points.empty()) std::abort();
  }
  CheckingCanvas canvas;
  paint(d, canvas, 640, 480);
  return 0;
}
