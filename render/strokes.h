#pragma once
// Pen strokes in world units and their drawing onto any canvas.
#include <array>
#include <vector>

#include "render/canvas.h"

namespace plotdesk::render {

// One polyline; a stroke of fewer than two points draws nothing.
using Stroke = std::vector<std::array<double, 2>>;

Box extentsOf(const std::vector<Stroke>& strokes);

// Moves to each stroke's first point and draws to the rest, through transform.
void drawStrokes(Canvas& canvas, const std::vector<Stroke>& strokes, const Transform& transform);

// One whole page: beginPage, the pen, the strokes, endPage.
void drawPage(Canvas& canvas, double width, double height, const Pen& pen, const std::vector<Stroke>& strokes,
              const Transform& transform);

}  // namespace plotdesk::render
