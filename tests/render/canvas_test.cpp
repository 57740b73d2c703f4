/*
 * Checks the world-to-device Transform and the text log of RecordingCanvas. Transform::fit maps a
 * world box onto a device box after a number of quarter turns, and each case lists where given
 * world points must land; atScale scales from a world origin by a fixed factor. The recording test
 * runs drawPage through a RecordingCanvas and compares the whole text, so both the order and the
 * format of its calls are checked.
 */
#include "render/canvas.h"

#include <gtest/gtest.h>

#include "render/recording_canvas.h"
#include "render/strokes.h"

namespace plotdesk::render {
namespace {

TEST(Transform, FitPutsWorldCornersOnDeviceCorners) {
  struct Corner {
    double wx, wy, dx, dy;
  };
  struct Case {
    const char* name;
    Box world, device;
    int turns;
    std::vector<Corner> corners;
  };
  const Box wide{0, 0, 400, 200, true};
  // Fitting the 400 x 200 world keeps its shape: upright the scale is min(10/400, 4/200) = 0.02,
  // so x runs from 0 to 8 only. After a quarter turn the world is 200 x 400, the scale is 0.01,
  // and x runs from 0 to 2.
  const Box pixels{0, 0, 10, 4, true};  // an 11 x 5 image, pixel centres
  const Case cases[] = {
      {"upright, y flipped", wide, pixels, 0, {{0, 0, 0, 4}, {400, 200, 8, 0}, {0, 200, 0, 0}, {400, 0, 8, 4}}},
      {"quarter turn", wide, pixels, 1, {{0, 0, 2, 4}, {400, 200, 0, 0}, {400, 0, 2, 0}, {0, 200, 0, 4}}},
      {"half turn", wide, pixels, 2, {{0, 0, 8, 0}, {400, 200, 0, 4}}},
      {"three quarters", wide, pixels, 3, {{0, 0, 0, 0}, {400, 200, 2, 4}}},
      {"minus one quarter", wide, pixels, -1, {{0, 0, 0, 0}, {400, 200, 2, 4}}},
      {"margins, height limits", {-50, 10, 50, 110, true}, {6, 6, 94, 44, true}, 0, {{-50, 10, 6, 44}, {50, 110, 44, 6}}},
      {"a single point", {5, 5, 5, 5, true}, pixels, 0, {{5, 5, 0, 4}}},
  };
  for (const Case& c : cases) {
    const Transform t = Transform::fit(c.world, c.device, c.turns);
    for (const Corner& k : c.corners) {
      auto [x, y] = t.apply(k.wx, k.wy);
      EXPECT_NEAR(x, k.dx, 1e-9) << c.name << " (" << k.wx << "," << k.wy << ")";
      EXPECT_NEAR(y, k.dy, 1e-9) << c.name << " (" << k.wx << "," << k.wy << ")";
    }
  }
  // At 300 dpi a world in 1/40 mm: 1 inch from the origin is 300 pixels.
  const Transform dpi = Transform::atScale(300.0 / 1016.0, 1000, 2000);
  auto [x, y] = dpi.apply(1000 + 1016, 2000 + 2032);
  EXPECT_NEAR(x, 300, 1e-9);
  EXPECT_NEAR(y, 600, 1e-9);
  Box device = dpi.apply(Box{1000, 2000, 2016, 3016, true});
  EXPECT_NEAR(device.minX, 0, 1e-9);
  EXPECT_NEAR(device.maxY, 300, 1e-9);
  EXPECT_FALSE(dpi.apply(Box{}).valid);
}

TEST(RecordingCanvas, WritesDownAPageOfStrokes) {
  // The empty stroke adds nothing to the extents, and the one-point stroke {3,3} lies inside them.
  // Fitting 10 x 5 into 20 x 10 doubles everything and flips y: (10,5) lands at (20,0) and (2.5,1)
  // at (5,8). Neither the empty stroke nor the one-point stroke draws anything.
  const std::vector<Stroke> strokes = {{{0, 0}, {10, 0}, {10, 5}}, {{3, 3}}, {}, {{2.5, 1}, {0, 5}}};
  const Box box = extentsOf(strokes);
  EXPECT_TRUE(box.valid);
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.maxX, 10);
  EXPECT_EQ(box.maxY, 5);
  EXPECT_FALSE(extentsOf({}).valid);

  RecordingCanvas canvas;
  drawPage(canvas, 100, 200.5, Pen{2, 0xFF8000, 1.5}, strokes, Transform::fit(box, {0, 0, 20, 10, true}));
  // A pen change after the page is still recorded.
  canvas.setPen(Pen{});
  EXPECT_EQ(canvas.text(),
            "page 100x200.5\n"
            "pen 2 width 1.5 colour FF8000\n"
            "move 0,10\n"
            "line 20,10\n"
            "line 20,0\n"
            "move 5,8\n"
            "line 0,0\n"
            "end\n"
            "pen 1\n");
}

}  // namespace
}  // namespace plotdesk::render
