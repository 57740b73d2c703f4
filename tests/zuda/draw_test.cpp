// The drawing step against the recording canvas, and the contour scan.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zuda/canvas/recording_canvas.h"
#include "zuda/core/contours.h"
#include "zuda/core/draw.h"

namespace zuda {
namespace {

using Steps = std::vector<std::string>;

// Runs the text straight through drawPlotText, with no file involved, and returns the recorded
// steps: "M" for a move, "L" for a line, "P" for a pen change and "O" for a pop.
Steps drawSteps(const std::string& text, DrawSettings settings) {
  RecordingCanvas canvas;
  zuda_canvas c = canvas.cCanvas();
  drawPlotText(text, c, settings);
  return canvas.steps;
}

TEST(Draw, DeviceCoordinates) {
  struct Case {
    const char* name;
    std::string text;
    DrawSettings settings;
    Steps steps;
  };
  // Traces: PU1000,300 with divisor 10 becomes 100,30, which is swapped to M 30,100. The value
  // 400000 is clamped to 32700. 99999999999 saturates to 2147483647, and dividing that by 100000
  // gives 21474. 123456/10 gives 12345 and 1/10 gives 0.
  const Case cases[] = {
      {"axes swapped and divided", "PU1000,300;", {10, false, false, false}, {"M 30,100"}},
      {"axes kept", "PU1000,300;", {10, true, false, false}, {"M 100,30"}},
      {"above 32699 drawn at 32700", "PU32699,32700;PD400000,-400000;", {1, true, false, false},
       {"M 32699,32700", "L 32700,-32700"}},
      {"divisor below 1 taken as 1", "PU7,9;", {0, true, false, false}, {"M 7,9"}},
      {"negative divisor taken as 1", "PU7,9;", {-3, true, false, false}, {"M 7,9"}},
      {"lists of positions", "PU0,0;PD1,2,3,4;", {1, false, false, false}, {"M 0,0", "L 2,1", "L 4,3"}},
      {"fractions dropped, not joined", "PD12.9,-7.5;", {1, true, false, false}, {"L 12,-7"}},
      {"numbers saturate", "PU99999999999,-99999999999;", {100000, true, false, false}, {"M 21474,-21474"}},
      {"other commands skipped", "IN;PA;SP1;PG;PU5,5;", {1, true, false, false}, {"M 5,5"}},
      {"numbers read as a stream", std::string(997, ';') + "PU123456,1;", {10, true, false, false}, {"M 12345,0"}},
  };
  // The case name is printed with any mismatch, so a failing case can be found in the list.
  for (const auto& c : cases) EXPECT_EQ(drawSteps(c.text, c.settings), c.steps) << c.name;
}

// With highlighting on, the pen change "P" comes after the move and just before the first line
// drawn under SP2; "O" comes before the first line drawn after SP1.
TEST(Draw, PenTwoLinesAreGreenWhenHighlighted) {
  const std::string text = "PU0,0;PD1,1;SP2;PU2,2;PD3,3;SP1;PD4,4;";
  EXPECT_EQ(drawSteps(text, {1, true, true, false}),
            (Steps{"M 0,0", "L 1,1", "M 2,2", "P 0,255,0,1", "L 3,3", "O", "L 4,4"}));
  EXPECT_EQ(drawSteps(text, {1, true, false, false}), (Steps{"M 0,0", "L 1,1", "M 2,2", "L 3,3", "L 4,4"}));
  // The pen-two section runs to the end of the text, so "O" still follows the last line.
  EXPECT_EQ(drawSteps("SP2;PU0,0;PD1,1;", {1, true, true, false}), (Steps{"M 0,0", "P 0,255,0,1", "L 1,1", "O"}));
  // The fourth setting turns the whole drawing green even without SP2.
  EXPECT_EQ(drawSteps("PU0,0;PD1,1;PD2,2;", {1, true, false, true}),
            (Steps{"M 0,0", "P 0,255,0,1", "L 1,1", "L 2,2", "O"}));
}

// Returns a closed square as text: a pen-up at one corner, then four single-point pen-downs that
// end back at that corner.
std::string square(int x, int y, int side) {
  auto p = [](int px, int py) { return std::to_string(px) + "," + std::to_string(py); };
  return "PU" + p(x, y) + ";PD" + p(x + side, y) + ";PD" + p(x + side, y + side) + ";PD" + p(x, y + side) + ";PD" +
         p(x, y) + ";";
}

// Indexes of the retained contours.
std::vector<std::size_t> kept(const std::string& text, std::int32_t sizeX = 0, std::int32_t sizeY = 0) {
  // Each entry of the returned vector tells whether the path at that index is retained.
  std::vector<Path> paths = splitPaths(text);
  std::vector<bool> k = outerContours(paths, sizeX, sizeY);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < k.size(); ++i) {
    if (k[i]) out.push_back(i);
  }
  return out;
}

TEST(Contours, CandidateRules) {
  using Kept = std::vector<std::size_t>;
  struct Case {
    const char* name;
    std::string text;
    Kept kept;
  };
  // Kept widths run from 401 to 120000. Only strict containment drops a box, so boxes that share
  // an edge are both kept. A frame that reaches the drawing's limits is dropped when no size is
  // declared.
  const Case cases[] = {
      {"square inside a border frame kept, frame dropped", square(0, 0, 10000) + square(2000, 2000, 1000), {1}},
      {"a box strictly inside another candidate dropped", square(1000, 1000, 5000) + square(2000, 2000, 1000), {0}},
      {"boxes that share an edge both kept", square(1000, 1000, 5000) + square(1000, 2000, 1000), {0, 1}},
      {"width 400 or less dropped", square(1000, 1000, 400) + square(3000, 1000, 401), {1}},
      {"width 120001 or more dropped", square(1000, 1000, 120001) + square(1000, 1000, 120000), {1}},
      {"open paths are no candidates", "PU1000,1000;PD3000,1000;PD3000,3000;PD1000,3000;", {}},
      {"a pen-up ends the path", "PU1000,1000;PD3000,1000;PD3000,3000;PU1000,3000;PD1000,1000;", {}},
      {"open paths that meet close a contour", "PU1000,1000;PD3000,1000;PD3000,3000;PU3000,3000;PD1000,3000;PD1000,1000;",
       {0}},
      {"a piece drawn backwards joins too",
       "PU1000,1000;PD3000,1000;PD3000,3000;PU0,0;PD9,9;PU1000,1000;PD1000,3000;PD3000,3000;", {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(c.text), c.kept) << c.name;
  // The declared size makes a box near the origin no frame.
  EXPECT_EQ(kept(square(0, 0, 10000), 50000, 50000), (Kept{0}));
}

// A path should be kept exactly when its box is not strictly inside another path's box. The fixed
// seed makes the layout the same on every run.
TEST(Contours, ManyBoxesAgreeWithTheirPlainDefinition) {
  // Nested, touching and far-apart squares of very different sizes.
  std::mt19937 random(7);
  std::string text;
  for (int i = 0; i < 600; ++i) {
    // Every tenth square gets a side of up to 60400 so that it can enclose others. The rest range
    // from 401 to 3400, all above the 400 minimum.
    const int side = 401 + static_cast<int>(random() % (i % 10 == 0 ? 60000 : 3000));
    text += square(1000 + static_cast<int>(random() % 100000), 1000 + static_cast<int>(random() % 100000), side);
  }
  std::vector<Path> paths = splitPaths(text);
  std::vector<bool> kept = outerContours(paths, 0, 0);
  int retained = 0;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const Box& b = paths[k].box;
    bool inside = false;
    for (std::size_t o = 0; o < paths.size(); ++o) {
      const Box& c = paths[o].box;
      // The test is strict on all four sides, in line with the rule that boxes sharing an edge are
      // both kept.
      inside = inside || (b.minX > c.minX && b.minY > c.minY && b.maxX < c.maxX && b.maxY < c.maxY);
    }
    EXPECT_EQ(kept[k], !inside) << k;
    retained += kept[k];
  }
  // These bounds make sure that both outcomes appear among the 600 squares.
  EXPECT_GT(retained, 0);
  EXPECT_LT(retained, 600);
}

// The pieces 1000,1000 to 3000,1000, then 3000,3000 to 3000,1000 reversed, then 1000,1000 to
// 1000,3000 to 3000,3000 reversed, form one closed path. It starts where the first piece starts.
TEST(Contours, JoinedPiecesBecomeOnePath) {
  std::vector<Path> paths =
      splitPaths("PU0,0;PD5,5;PU1000,1000;PD3000,1000;PU1000,1000;PD1000,3000;PD3000,3000;PU3000,3000;PD3000,1000;");
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].text(), "PU0,0;PD5,5;");
  EXPECT_EQ(paths[1].text(), "PU1000,1000;PD3000,1000;PD3000,3000;PD1000,3000;PD1000,1000;");
  EXPECT_EQ(paths[1].box.maxX, 3000);
  EXPECT_EQ(paths[1].box.minY, 1000);
  // Pieces of a chain that does not close keep their own paths.
  EXPECT_EQ(splitPaths("PU0,0;PD10,0;PU10,0;PD10,10;PU20,20;PD10,10;").size(), 3u);
}

TEST(Contours, PathsCarryTheirText) {
  // IN and PA yield no path. PD3,4,5,6 is split into single-point pen-downs. The bare PU ends the
  // path at 5,6, so the next path starts from there. The final PU9,9 has no pen-down after it and
  // yields no path.
  std::vector<Path> paths = splitPaths("IN;PA;PU1,2;PD3,4,5,6;PU;PD7,8;PU9,9;");
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].text(), "PU1,2;PD3,4;PD5,6;");
  EXPECT_EQ(paths[1].text(), "PU5,6;PD7,8;");
  EXPECT_EQ(paths[0].box.minX, 1);
  EXPECT_EQ(paths[0].box.maxY, 6);
  // The path ends at 5,6, not at its start 1,2, so it is open.
  EXPECT_FALSE(paths[0].closed());
}

}  // namespace
}  // namespace zuda
