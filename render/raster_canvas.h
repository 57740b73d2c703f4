#pragma once
// Raster canvases: an 8-bit grey image for on-screen previews and 1-bit bands
// for the print heads of inkjet cutters. Both set pixels by one line rule:
//
//  * Pixel (i, j) is centred on device point (i, j): a point lies in pixel
//    (floor(x + 0.5), floor(y + 0.5)).
//  * A segment joins its two snapped ends by the integer line. Along the major
//    axis (the larger difference; x on a tie) it sets one pixel per step from
//    end to end; the minor coordinate of step i of n is m0 + floor((2*i*dm + n)
//    / (2*n)), the exact line rounded half up. The ends are first ordered along
//    the major axis, so a segment and its reverse set the same pixels.
//  * A pen of n = max(1, round(width)) pixels stamps an n x n square on every
//    line pixel, covering offsets -(n-1)/2 .. n/2 on both axes.
//  * A segment with a non-finite end (or ends so far apart that their
//    difference overflows) draws nothing; ends farther than 2^28 pixels out
//    are first clipped back to that square along the segment.
//
// A pixel depends only on its segment and the pen, never on which rows are
// being drawn, so a page is the same whether drawn whole or band by band.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/canvas.h"

namespace plotdesk::render {

// The line rule over a window of columns [0, width) and rows [firstRow, endRow).
class RasterCanvas : public Canvas {
 public:
  void endPage() override {}
  void setPen(const Pen& pen) override;
  void moveTo(double x, double y) override;
  void lineTo(double x, double y) override;

  int penPixels() const { return penPixels_; }

 protected:
  void setWindow(int width, int firstRow, int endRow);
  void forgetCurrentPoint() { hasCurrent_ = false; }
  // Sets pixels firstX..lastX (inclusive, inside the window) of a row to ink.
  virtual void fillSpan(int row, int firstX, int lastX) = 0;
  // Whole pixels for a page size in device units (rounded up, 0 if not positive).
  static int pixelsFor(double size);

 private:
  void drawSegment(double x0, double y0, double x1, double y1);
  void stamp(long long x0, long long x1, long long y);

  int width_ = 0, firstRow_ = 0, endRow_ = 0;
  int penPixels_ = 1;
  bool hasCurrent_ = false;
  double curX_ = 0, curY_ = 0;
};

// Row-major 8-bit grey image of the whole page: 255 paper, 0 ink.
class GreyImageCanvas final : public RasterCanvas {
 public:
  static constexpr std::uint8_t kPaper = 255;
  static constexpr std::uint8_t kInk = 0;

  void beginPage(double width, double height) override;

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  std::vector<std::uint8_t> takePixels() { return std::move(pixels_); }

 protected:
  void fillSpan(int row, int firstX, int lastX) override;

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

// Rows [firstRow, endRow) of a page, 1 bit per pixel: pixel x of a row is bit
// 7 - x % 8 of byte x / 8 (most significant bit first), 1 paper and 0 ink,
// as monochrome print bitmaps hold it. Each row is padded to whole bytes with
// paper bits. Only the band lives in memory, so a page of any length is drawn
// by moving the band (setRows) and drawing the strokes again.
class BitBandCanvas final : public RasterCanvas {
 public:
  BitBandCanvas(int firstRow, int endRow);

  // Moves the band; the next beginPage clears it.
  void setRows(int firstRow, int endRow);
  // A page of width x height pixels; band rows at or past its height stay paper.
  void beginPage(double width, double height) override;

  int pageWidth() const { return pageWidth_; }
  int firstRow() const { return firstRow_; }
  int endRow() const { return endRow_; }
  std::size_t stride() const { return stride_; }
  // The bytes of one page row of the band, or nullptr outside it.
  const std::uint8_t* row(int pageRow) const;
  const std::vector<std::uint8_t>& bytes() const { return bits_; }
  bool ink(int x, int pageRow) const;

 protected:
  void fillSpan(int row, int firstX, int lastX) override;

 private:
  int firstRow_, endRow_;
  int pageWidth_ = 0;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> bits_;
};

}  // namespace plotdesk::render
