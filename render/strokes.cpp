/*
 * Walks strokes point by point: drawStrokes maps each point through the transform and emits one
 * moveTo and then lineTo calls per stroke, drawPage wraps that in beginPage, setPen and endPage,
 * and extentsOf grows a Box over the points before any transform.
 */
#include "render/strokes.h"

namespace plotdesk::render {

Box extentsOf(const std::vector<Stroke>& strokes) {
  Box box;
  for (const Stroke& s : strokes) {
    for (const auto& [x, y] : s) box.add(x, y);
  }
  return box;
}

void drawStrokes(Canvas& canvas, const std::vector<Stroke>& strokes, const Transform& transform) {
  for (const Stroke& s : strokes) {
    // Empty and one-point strokes are skipped, so a moveTo is always followed by at least one
    // lineTo.
    if (s.size() < 2) continue;
    auto [x, y] = transform.apply(s[0][0], s[0][1]);
    canvas.moveTo(x, y);
    for (std::size_t i = 1; i < s.size(); ++i) {
      auto [px, py] = transform.apply(s[i][0], s[i][1]);
      canvas.lineTo(px, py);
    }
  }
}

void drawPage(Canvas& canvas, double width, double height, const Pen& pen, const std::vector<Stroke>& strokes,
              const Transform& transform) {
  canvas.beginPage(width, height);
  canvas.setPen(pen);
  drawStrokes(canvas, strokes, transform);
  canvas.endPage();
}

}  // namespace plotdesk::render
