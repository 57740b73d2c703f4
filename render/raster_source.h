#pragma once
// The drawing of one plot file as an inkjet cutter's print head and knife see
// it: print strokes rasterised band by band into 1-bit rows, cut strokes
// written out as HPGL. World units are millimetres; the first coordinate runs
// along the feed (raster rows), the second across it (raster columns).
//
// Pixel rule, deterministic and free of antialiasing: pixel (column c, row m)
// is centred on device point (c, m), where device = (world - origin) *
// factor * dpi / 25.4 with the origin at the drawing's lower corner. It is ink
// when its centre lies within half the line width of a print segment (round
// ends), the half width being at least half a pixel so thin lines stay whole.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "render/strokes.h"

namespace plotdesk::render {

struct PenStroke {
  int pen = 1;
  Stroke points;  // {along, across} in mm
};

// Which pens print and which cut. With stroke types off every stroke is both
// printed and cut; with them on pens 1..8 take their type (1 print, 2 cut,
// 3 half-cut) and other pens cut.
struct StrokeRules {
  bool strokeTypes = false;
  std::array<int, 8> types{1, 2, 3, 2, 2, 2, 2, 2};

  int typeOf(int pen) const;
  bool prints(int pen) const { return !strokeTypes || typeOf(pen) == 1; }
  bool cuts(int pen) const { return !strokeTypes || typeOf(pen) != 1; }
  // The pen written into the cut file.
  int cutPen(int pen) const { return strokeTypes ? typeOf(pen) : pen; }
};

struct RasterScale {
  double lineWidthMm = 0.3;
  double alongFactor = 1.0;   // the machine's length scale
  double acrossFactor = 1.0;  // the machine's width scale
};

struct DrawingExtents {
  double across0 = 0, across1 = 0;
  double along0 = 0, along1 = 0;  // feed direction
  bool empty = true;
};

struct BandRange {
  int first = 0;
  int last = -1;      // last < first: no band
  int widthPx = 0;    // measure mode: columns the drawing covers
};

class RasterSource {
 public:
  static constexpr int kMeasure = 2;
  static constexpr int kPrepare = 1;

  RasterSource() = default;
  RasterSource(std::vector<PenStroke> strokes, StrokeRules rules, RasterScale scale);

  DrawingExtents extents() const { return extents_; }
  void setRaster(int width, int bandRows = 1200, int dpiAlong = 300, int dpiAcross = 300);
  int rasterWidth() const { return width_; }
  int bandRows() const { return bandRows_; }
  std::size_t stride() const { return static_cast<std::size_t>((width_ + 7) / 8); }

  // Bands holding the rows of the part along0..along1 (band 0 starts at the
  // drawing's along0). Measure mode also gives the drawing's width in pixels;
  // prepare mode sorts the print segments into those bands for drawBand.
  BandRange bandRange(double along0, double along1, int mode);
  // Rows of band `band` into `rows` (bandRows() x stride() bytes): most
  // significant bit first, 1 paper, 0 ink, rows padded with paper bits.
  void drawBand(std::uint8_t* rows, int band) const;

  // The cut strokes of the part, clipped to it, as HPGL in 1/40 mm from the
  // raster origin with the machine's scale.
  std::string cutHpgl(double along0, double along1) const;
  Status exportCut(const std::string& path, double along0, double along1) const;

  // Progress: position along the feed (mm), a colour and a flag.
  using MarkFn = std::function<void(double position, std::uint32_t colour, int flag)>;
  void setMarkCallback(MarkFn fn) { mark_ = std::move(fn); }
  void markProgress(double position, std::uint32_t colour, int flag) const {
    if (mark_) mark_(position, colour, flag);
  }

  double pixelsPerMmAlong() const { return scale_.alongFactor * dpiAlong_ / 25.4; }
  double pixelsPerMmAcross() const { return scale_.acrossFactor * dpiAcross_ / 25.4; }
  double halfWidthPx() const;

 private:
  struct Segment {
    double r0, c0, r1, c1;  // device: row, column
  };
  void fillSegmentRow(std::uint8_t* row, const Segment& s, int deviceRow) const;

  std::vector<PenStroke> strokes_;
  StrokeRules rules_;
  RasterScale scale_;
  DrawingExtents extents_;
  int width_ = 0, bandRows_ = 1200, dpiAlong_ = 300, dpiAcross_ = 300;
  std::vector<Segment> segments_;              // print segments in device units
  std::vector<std::vector<std::uint32_t>> bands_;  // segment indexes per prepared band
  int preparedFirst_ = 0;
  MarkFn mark_;
};

// True when device point (c, m) lies within `r` of segment (r0,c0)-(r1,c1).
bool withinSegment(double c, double m, double r0, double c0, double r1, double c1, double r);

}  // namespace plotdesk::render
