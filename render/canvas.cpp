/*
 * Box gathers points into an axis-aligned bound, and Transform maps world points to device points.
 * fit works out one turn, scale and offset that place a world box in a device box, and apply(Box)
 * maps a box's four corners and bounds the results.
 */
#include "render/canvas.h"

#include <algorithm>

namespace plotdesk::render {

void Box::add(double x, double y) {
  // The first point replaces the zero defaults, which would otherwise pull (0,0) into the box.
  if (!valid) {
    *this = {x, y, x, y, true};
    return;
  }
  minX = std::min(minX, x);
  minY = std::min(minY, y);
  maxX = std::max(maxX, x);
  maxY = std::max(maxY, y);
}

// Example with no turn: world 0..100 by 0..50 into device 0..200 by 0..200 gives s = min(2, 4) =
// 2, so world (0,0) lands at (0,200) and (100,50) at (200,100).
Transform Transform::fit(const Box& world, const Box& device, int quarterTurns) {
  // Rotation part: the world turned counter-clockwise about its origin.
  double r00 = 1, r01 = 0, r10 = 0, r11 = 1;
  switch (((quarterTurns % 4) + 4) % 4) {
    case 1: r00 = 0, r01 = -1, r10 = 1, r11 = 0; break;
    case 2: r00 = -1, r01 = 0, r10 = 0, r11 = -1; break;
    case 3: r00 = 0, r01 = 1, r10 = -1, r11 = 0; break;
    default: break;
  }
  const Transform turn(r00, r01, 0, r10, r11, 0);
  const Box turned = turn.apply(world);
  const double w = std::max(turned.width(), 1e-9);
  const double h = std::max(turned.height(), 1e-9);
  const double s = std::min(device.width() / w, device.height() / h);
  return Transform(s * r00, s * r01, device.minX - turned.minX * s,
                   -s * r10, -s * r11, device.maxY + turned.minY * s);
}

Transform Transform::atScale(double scale, double originX, double originY) {
  return Transform(scale, 0, -originX * scale, 0, scale, -originY * scale);
}

Box Transform::apply(const Box& world) const {
  Box out;
  if (!world.valid) return out;
  for (double x : {world.minX, world.maxX}) {
    for (double y : {world.minY, world.maxY}) {
      auto [dx, dy] = apply(x, y);
      out.add(dx, dy);
    }
  }
  return out;
}

}  // namespace plotdesk::render
