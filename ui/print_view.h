#pragma once
// The print view: a queued plot file read by its own small HPGL reader (pen
// selection and straight moves only, independent of the dispose engine) and
// drawn as thin black lines stretched to fill the window.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "render/canvas.h"

namespace plotdesk::printview {

struct Stroke {
  int pen = 1;
  std::vector<std::array<double, 2>> points;  // plotter units
};

struct Drawing {
  std::vector<Stroke> strokes;
  // Largest x and y of any point; both start at -10000.
  double maxX = -10000.0;
  double maxY = -10000.0;
  bool empty() const { return strokes.empty(); }
};

// SP sets the pen; PU ends the open stroke and starts one at the last pair of
// its numbers; PA and PD add their pairs; everything else is skipped.
Drawing readDrawing(std::string_view bytes);
// A file that cannot be read gives an empty drawing.
Drawing readDrawingFile(const std::string& path);

// Maps x 0..maxX across the width and y 0..maxY up the height (the aspect is
// not kept) and draws every stroke one pixel wide in black. An empty drawing
// draws nothing: the window stays white.
void paint(const Drawing& drawing, render::Canvas& canvas, double width, double height);

// "Print-View [ PATH ] "
std::string title(const std::string& path);

}  // namespace plotdesk::printview
