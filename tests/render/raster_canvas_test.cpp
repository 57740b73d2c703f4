/*
 * Checks the two raster canvases pixel by pixel. GreyImageCanvas renders a whole page into one
 * byte per pixel, and picture() reads it back as text with 0 as ink; the segment cases pin down
 * the line rule, square pens, clipping and non-finite input. BitBandCanvas renders only a band of
 * rows, one bit per pixel with ink as 0. The last test draws the same random page in bands of
 * several heights and compares every bit, padding included, with the whole grey image.
 */
#include "render/raster_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "render/strokes.h"

namespace plotdesk::render {
namespace {

// '#' ink, '.' paper, one line of text per row.
std::string picture(const GreyImageCanvas& c) {
  std::string out;
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) out += c.pixels()[static_cast<size_t>(y * c.width() + x)] == 0 ? '#' : '.';
    out += '\n';
  }
  return out;
}

TEST(RasterCanvas, DrawsSegmentsByTheLineRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double width;
    std::vector<std::array<double, 4>> segments;
    const char* expected;  // 7 x 4 pixels
  };
  const Case cases[] = {
      {"horizontal", 1, {{1, 1, 5, 1}}, ".......\n.#####.\n.......\n.......\n"},
      {"vertical", 1, {{0, 0, 0, 3}}, "#......\n#......\n#......\n#......\n"},
      {"diagonal", 1, {{0, 0, 3, 3}}, "#......\n.#.....\n..#....\n...#...\n"},
      // Minor steps at exact halves round up, whichever way the segment runs.
      {"shallow", 1, {{0, 0, 4, 2}}, "#......\n.##....\n...##..\n.......\n"},
      {"shallow reversed", 1, {{4, 2, 0, 0}}, "#......\n.##....\n...##..\n.......\n"},
      {"steep", 1, {{6, 0, 5, 3}}, "......#\n......#\n.....#.\n.....#.\n"},
      {"ends snap to pixel centres", 1, {{0.49, 0.5, 2.5, 0.51}}, ".......\n####...\n.......\n.......\n"},
      {"a point", 1, {{2, 2, 2, 2}}, ".......\n.......\n..#....\n.......\n"},
      {"pen 3 stamps a square", 3, {{2, 1, 2, 1}}, ".###...\n.###...\n.###...\n.......\n"},
      {"pen 2 reaches right and down", 2, {{1, 1, 3, 1}}, ".......\n.####..\n.####..\n.......\n"},
      {"pen 3 clipped at the edges", 3, {{0, 0, 6, 0}}, "#######\n#######\n.......\n.......\n"},
      {"partly outside", 1, {{-3, 2, 10, 2}}, ".......\n.......\n#######\n.......\n"},
      {"wholly outside", 1, {{-3, -1, 10, -1}, {7, 0, 9, 3}}, ".......\n.......\n.......\n.......\n"},
      {"far ends are clipped, not wrapped", 1, {{-1e15, 3, 1e15, 3}, {1e300, -1e300, 3, 0}, {-1e308, 1, 1e308, 1}},
       "...#...\n.......\n.......\n#######\n"},
      {"non-finite ends draw nothing", 1, {{nan, 0, 3, 3}, {0, 0, INFINITY, 0}}, ".......\n.......\n.......\n.......\n"},
  };
  for (const Case& c : cases) {
    GreyImageCanvas canvas;
    canvas.beginPage(7, 4);
    canvas.setPen(Pen{1, 0, c.width});
    for (const auto& s : c.segments) {
      canvas.moveTo(s[0], s[1]);
      canvas.lineTo(s[2], s[3]);
    }
    canvas.endPage();
    EXPECT_EQ(picture(canvas), c.expected) << c.name;
  }
}

TEST(RasterCanvas, PolylineJoinsAndPageSize) {
  GreyImageCanvas canvas;
  // 3.2 rounds up to 4 columns.
  canvas.beginPage(3.2, 2);  // a part pixel counts as a whole one
  EXPECT_EQ(canvas.width(), 4);
  canvas.lineTo(0, 0);  // no current point yet: only moves
  canvas.lineTo(3, 0);
  canvas.lineTo(3, 1);
  EXPECT_EQ(picture(canvas), "####\n...#\n");
  // A negative or NaN size leaves no pixels, and drawing on it does nothing.
  canvas.beginPage(-5, std::numeric_limits<double>::quiet_NaN());  // nothing to draw on
  canvas.lineTo(1, 1);
  EXPECT_TRUE(canvas.pixels().empty());
}

TEST(BitBandCanvas, PacksRowsMostSignificantBitFirstWithPaperPadding) {
  BitBandCanvas band(0, 2);
  // 21 pixels need ceil(21 / 8) = 3 bytes per row, and the 3 spare bits in the last byte stay
  // paper.
  band.beginPage(21, 2);
  EXPECT_EQ(band.stride(), 3u);
  band.moveTo(3, 0);
  band.lineTo(17, 0);
  band.moveTo(7, 1);
  band.lineTo(8, 1);
  const std::uint8_t* r0 = band.row(0);
  const std::uint8_t* r1 = band.row(1);
  ASSERT_NE(r0, nullptr);
  EXPECT_EQ(r0[0], 0xE0);  // pixels 0-2 paper (1), 3-7 ink (0)
  EXPECT_EQ(r0[1], 0x00);
  EXPECT_EQ(r0[2], 0x3F);  // 16-17 ink, 18-20 paper, 3 padding bits paper
  // Row 1 inks pixels 7 and 8: bit 0 of byte 0 gives 0xFE, and the top bit of byte 1 gives 0x7F.
  EXPECT_EQ(r1[0], 0xFE);
  EXPECT_EQ(r1[1], 0x7F);
  EXPECT_EQ(r1[2], 0xFF);
  EXPECT_TRUE(band.ink(17, 0));
  EXPECT_FALSE(band.ink(18, 0));
  // Pixel 21 lies in the padding, past the page width, so it is never ink; rows outside band 0 to
  // 2 have no data.
  EXPECT_FALSE(band.ink(21, 0));
  EXPECT_EQ(band.row(2), nullptr);
  EXPECT_EQ(band.row(-1), nullptr);
}

// Random strokes of several pen widths, some reaching past the page.
std::vector<Stroke> scribbles(unsigned seed, double w, double h) {
  // 60 strokes of 2 to 6 points spread 20 units past every edge, followed by a full diagonal and a
  // vertical stroke far longer than the page.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> x(-20, w + 20), y(-20, h + 20);
  std::vector<Stroke> out;
  for (int i = 0; i < 60; ++i) {
    Stroke s;
    int n = 2 + i % 5;
    for (int k = 0; k < n; ++k) s.push_back({x(rng), y(rng)});
    out.push_back(std::move(s));
  }
  out.push_back({{0, 0}, {w - 1, h - 1}});
  out.push_back({{5, -1e9}, {6, 1e9}});
  return out;
}

TEST(BitBandCanvas, ABandedPageEqualsTheWholeImage) {
  // 83 = 10 * 8 + 3, so each band row has 11 bytes, with 5 padding bits that must stay paper.
  const int w = 83, h = 157;  // width not a multiple of 8
  for (int penWidth : {1, 2, 5}) {
    const std::vector<Stroke> strokes = scribbles(static_cast<unsigned>(penWidth), w, h);
    const Pen pen{1, 0, static_cast<double>(penWidth)};
    GreyImageCanvas whole;
    drawPage(whole, w, h, pen, strokes, Transform());
    int inkPixels = 0;
    for (auto p : whole.pixels()) inkPixels += p == 0;
    // More ink than 4 full rows' worth shows the whole page really drew something to compare
    // against.
    ASSERT_GT(inkPixels, w * 4);
    for (int bandRows : {1, 7, 64, 150, 200}) {
      BitBandCanvas band(0, bandRows);
      int differing = 0;
      // With 150-row bands the tops are 0 and 150, so the second band runs to 300, well past the
      // page's 157 rows; rows past the page end must come out as paper.
      for (int top = 0; top < h + bandRows; top += bandRows) {  // the last band passes the page end
        band.setRows(top, top + bandRows);
        drawPage(band, w, h, pen, strokes, Transform());
        for (int y = top; y < top + bandRows; ++y) {
          const std::uint8_t* row = band.row(y);
          ASSERT_NE(row, nullptr);
          for (int x = 0; x < static_cast<int>(band.stride() * 8); ++x) {
            // The most significant bit holds the leftmost pixel, and a 0 bit is ink.
            bool ink = (row[x / 8] & (0x80 >> (x % 8))) == 0;
            bool expected = y < h && x < w && whole.pixels()[static_cast<size_t>(y * w + x)] == 0;
            differing += ink != expected;
          }
        }
      }
      EXPECT_EQ(differing, 0) << "pen " << penWidth << ", bands of " << bandRows << " rows";
    }
  }
}

}  // namespace
}  // namespace plotdesk::render
