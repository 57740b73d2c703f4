// The drawing step: converted plot text onto a canvas.
#pragma once

#include <cstdint>
#include <string_view>

#include "zuda/zuda.h"

namespace zuda {

struct DrawSettings {
  int divisor = 1;        // below 1 counts as 1
  bool keepAxes = false;  // otherwise X and Y are swapped
  bool highlight = false; // pen-2 lines in green
  bool allGreen = false;  // every line in green
};

inline constexpr int kDeviceLimit = 32700;

// Device coordinate of a plot coordinate: divided, then held within +-32700.
int deviceCoordinate(std::int32_t v, int divisor);

void drawPlotText(std::string_view text, const zuda_canvas& canvas, const DrawSettings& settings);

}  // namespace zuda
