// The print raster source: bands against a per-pixel reference, band ranges
// and the cut export.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/raster_source.h"

namespace plotdesk::render {
namespace {

constexpr double kPx = 300 / 25.4;  // pixels per mm

// Reference: a pixel is ink when its centre is within half the line width of
// the segment (at least half a pixel).
bool referenceInk(int c, int m, double r0, double c0, double r1, double c1, double h) {
  double dr = r1 - r0, dc = c1 - c0, l2 = dr * dr + dc * dc;
  double t = l2 > 0 ? std::clamp(((m - r0) * dr + (c - c0) * dc) / l2, 0.0, 1.0) : 0.0;
  double a = r0 + t * dr - m, b = c0 + t * dc - c;
  return std::sqrt(a * a + b * b) <= h;
}

TEST(RasterSourceTest, BandsMatchThePerPixelReference) {
  struct Row {
    double a0, x0, a1, x1;  // along, across in mm
    double widthMm;
  } rows[] = {
      {0, 0, 30, 0, 0.3},      {0, 0, 0, 25, 1.0},       {0, 0, 25, 13, 0.5},   {3, 20, 140, 1, 0.3},
      {0, 0, 0.05, 0.05, 2.0}, {10, 10, 10.3, 30, 0.0},  {0, 5, 200, 5.7, 0.8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.a1);
    // A second, invisible-width anchor fixes the origin at (0, 0).
    std::vector<PenStroke> strokes{{1, {{r.a0, r.x0}, {r.a1, r.x1}}}, {1, {{0, 0}, {0, 0.001}}}};
    RasterSource src(strokes, {}, {r.widthMm, 1.0, 1.0});
    const int width = 400;
    src.setRaster(width, 1200, 300, 300);
    const DrawingExtents e = src.extents();
    BandRange bands = src.bandRange(e.along0, e.along1, RasterSource::kPrepare);
    std::vector<std::uint8_t> band(src.stride() * 1200);
    const double h = std::max(0.5, r.widthMm * kPx / 2);
    int mismatches = 0;
    for (int b = bands.first; b <= bands.last; ++b) {
      src.drawBand(band.data(), b);
      for (int i = 0; i < 1200; ++i) {
        const int m = b * 1200 + i;
        for (int c = 0; c < width; ++c) {
          const bool ink = !(band[src.stride() * i + c / 8] & (0x80 >> (c % 8)));
          const bool want = referenceInk(c, m, r.a0 * kPx, r.x0 * kPx, r.a1 * kPx, r.x1 * kPx, h) ||
                            referenceInk(c, m, 0, 0, 0, 0.001 * kPx, h);
          if (ink != want) ++mismatches;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(RasterSourceTest, RangesPaddingAndScale) {
  RasterSource src({{1, {{0, 0}, {250, 84.6}}}}, {}, {0.3, 2.0, 1.0});
  src.setRaster(1001, 1200, 300, 300);
  BandRange measure = src.bandRange(0, 250, RasterSource::kMeasure);
  EXPECT_EQ(measure.widthPx, 1000);
  EXPECT_EQ(measure.first, 0);
  EXPECT_EQ(measure.last, 4);  // 250 mm x 2 = 5905.5 rows
  // Rows keep their padding bits as paper.
  src.bandRange(0, 250, RasterSource::kPrepare);
  std::vector<std::uint8_t> band(src.stride() * 1200);
  src.drawBand(band.data(), 0);
  for (int i = 0; i < 1200; ++i) EXPECT_EQ(band[src.stride() * i + src.stride() - 1] & 0x7F, 0x7F);
  // Bands outside what was prepared stay paper.
  src.drawBand(band.data(), 9);
  EXPECT_TRUE(std::all_of(band.begin(), band.end(), [](std::uint8_t v) { return v == 0xFF; }));
}

TEST(RasterSourceTest, PenRulesAndCutExport) {
  StrokeRules rules{true, {1, 2, 3, 2, 2, 2, 2, 2}};
  EXPECT_TRUE(rules.prints(1));
  EXPECT_FALSE(rules.cuts(1));
  EXPECT_EQ(rules.cutPen(3), 3);
  EXPECT_EQ(rules.cutPen(9), 2);
  EXPECT_TRUE(StrokeRules{}.prints(5) && StrokeRules{}.cuts(5));
  std::vector<PenStroke> strokes{{1, {{0, 0}, {10, 0}}}, {2, {{0, 0}, {10, 5}, {20, 5}}}, {3, {{1, 1}, {2, 2}}}};
  RasterSource src(strokes, rules, {0.3, 1.0, 2.0});
  // Pen 2 clipped at 15 mm along; pen 3 as a half-cut; pen 1 only prints.
  EXPECT_EQ(src.cutHpgl(0, 15), "IN;SP2;PU0,0;PD400,400;PD600,400;SP3;PU40,80;PD80,160;PU;");
}

}  // namespace
}  // namespace plotdesk::render
