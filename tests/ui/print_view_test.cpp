// The print view's reader and its mapping onto the window, as one table.
#include "ui/print_view.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "render/recording_canvas.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::printview {
namespace {

// One row of the table: the test's name, the plotter text handed to readDrawing, and the exact
// text the recording canvas must hold once paint has run.
struct Case {
  const char* name;
  std::string_view file;
  const char* drawn;  // on a 200 x 100 window
};

// The rows show the mapping onto the window. In the L-shape row the file spans 0..100 on both axes
// and the window is 200 by 100, so x is doubled and y is flipped: (0,0) becomes 0,100, (100,0)
// becomes 200,100, and (100,100) becomes 200,0.
const Case kCases[] = {
    // One L-shaped stroke along the bottom and right edges.
    {"LShapeFillsTheWindow", "IN;SP1;PU0,0;PD100,0,100,100;PU;",
     "page 200x100\npen 1\nmove 0,100\nline 200,100\nline 200,0\nend\n"},
    {"PenUpWithoutCoordinatesDrawsNothing", "PU", "page 200x100\nend\n"},
    {"EmptyFileStaysWhite", "", "page 200x100\nend\n"},
    // ... but they do count for the extent.
    {"MovesBeforeTheFirstPenUpAreNotDrawn", "PD50,50;PU0,0;PD10,10;",
     "page 200x100\npen 1\nmove 0,100\nline 40,80\nend\n"},
    {"PenUpUsesItsLastPair", "PU5,5,0,10;PD10,0;", "page 200x100\npen 1\nmove 0,0\nline 200,100\nend\n"},
    {"ALetterEndsANumberListAndStartsTheNextKey", "PU0,0PD20 10PU0,0PA20,0",
     "page 200x100\npen 1\nmove 0,100\nline 200,0\nmove 0,100\nline 200,100\nend\n"},
    {"ArcsCirclesAndLabelsAreIgnored", "PU0,0;PD4,4;CI5;AA1,1,90;LBtext\x03;PD",
     "page 200x100\npen 1\nmove 0,100\nline 200,0\nend\n"},
    {"PointsOnTheAxesOnlyAreDrawnWithoutDividingByZero", "PU0,0;PD0,0;",
     "page 200x100\npen 1\nmove 0,100\nline 0,100\nend\n"},
};

class PrintViewReading : public testing::TestWithParam<Case> {};

// The whole canvas log is compared as one string, so the page, pen, move and line entries must
// come out in this order as well as with these values.
TEST_P(PrintViewReading, DrawsWhatTheFileHolds) {
  render::RecordingCanvas canvas;
  paint(readDrawing(GetParam().file), canvas, 200, 100);
  EXPECT_EQ(canvas.text(), GetParam().drawn);
}

INSTANTIATE_TEST_SUITE_P(Files, PrintViewReading, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(PrintView, ReadsPensExtentAndStrokes) {
  // The pairs here are (1,2), (7,9), (-4,-5) and (0,0), so the expected extent of 7 by 9 is the
  // largest x and the largest y among them; the negative pair does not change it.
  Drawing d = readDrawing("SP3;PU1,2;PD7,9;SP;PU;PD-4,-5;SP2PU0,0;");
  ASSERT_EQ(d.strokes.size(), 3u);
  EXPECT_EQ(d.strokes[0].pen, 3);
  EXPECT_EQ(d.strokes[0].points.size(), 2u);
  EXPECT_EQ(d.strokes[1].pen, 2);  // "SP;" keeps pen 3; the pen when the stroke was closed counts
  EXPECT_EQ(d.strokes[1].points.size(), 1u);
  EXPECT_EQ(d.strokes[2].points.size(), 1u);
  EXPECT_EQ(d.maxX, 7.0);
  EXPECT_EQ(d.maxY, 9.0);
  // A file with no coordinate pairs leaves maxX at its starting value of -10000, and the drawing
  // reports itself as empty.
  Drawing none = readDrawing("IN;");
  EXPECT_EQ(none.maxX, -10000.0);
  EXPECT_TRUE(none.empty());
}

TEST(PrintView, FileIsReadAgainAndMissingFilesAreEmpty) {
  plotdesk::test::TempDir dir;
  const std::string path = dir.file("part.plt");
  // Before the file exists the read gives an empty drawing; after it is written, the same path
  // read again gives its single stroke.
  EXPECT_TRUE(readDrawingFile(path).empty());
  ASSERT_TRUE(writeFileAtomic(path, "PU0,0;PD1,1;").ok());
  EXPECT_EQ(readDrawingFile(path).strokes.size(), 1u);
  // The title wraps the path in "Print-View [ " and " ] ", trailing space included.
  EXPECT_EQ(title("/srv/q/a.plt"), "Print-View [ /srv/q/a.plt ] ");
}

}  // namespace
}  // namespace plotdesk::printview
