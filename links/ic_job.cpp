/*
 * Turns a plot file into an inkjet-cutting job in steps callers take in order. loadDrawing
 * converts the drawing to millimetre strokes in a raster source. planJob measures it and fixes the
 * raster width and the page part to print; the source's raster set there is state the later steps
 * rely on. buildJob walks that part band by band, packing rows into nozzle blocks sent through the
 * caller's hook, then appends the part's cut strokes as HPGL packets. rasterPbm renders the same
 * rows as an image instead.
 */
#include "links/ic_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/plot_reader.h"
#include "engine/point_filters.h"
#include "engine/stroke_font.h"
#include "engine/text_strokes.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "platform/unique_fd.h"

namespace plotdesk::ic {

// The drawing turned by `turns` quarter turns (counter-clockwise) about the
// centre of its extents, as the preview shows it; other values leave it as it is.
void rotateQuarterTurns(std::vector<render::PenStroke>& strokes, int turns) {
  // Turns outside 1..3 do nothing. The centre is the middle of the bounding box of all points,
  // found in one pass that seeds lo and hi from the first point.
  if (turns < 1 || turns > 3) return;
  double lo[2] = {0, 0}, hi[2] = {0, 0};
  bool any = false;
  for (const render::PenStroke& s : strokes) {
    for (const auto& p : s.points) {
      for (int a = 0; a < 2; ++a) {
        lo[a] = any ? std::min(lo[a], p[a]) : p[a];
        hi[a] = any ? std::max(hi[a], p[a]) : p[a];
      }
      any = true;
    }
  }
  if (!any) return;
  const double cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2;
  for (render::PenStroke& s : strokes) {
    for (auto& p : s.points) {
      const double dx = p[0] - cx, dy = p[1] - cy;
      switch (turns) {
        // A counter-clockwise quarter turn maps the offset (dx, dy) to (-dy, dx), so a point 1 mm
        // right of centre ends 1 mm above it. Case 2 negates both offsets, and the default, 3
        // turns, maps to (dy, -dx).
        case 1: p = {cx - dy, cy + dx}; break;
        case 2: p = {cx - dx, cy - dy}; break;
        default: p = {cx + dy, cy - dx}; break;
      }
    }
  }
}

Result<render::RasterSource> loadDrawing(const std::string& path, const IcLinkSettings& settings,
                                         const std::string& programFolder) {
  engine::Drawing drawing;
  engine::PlotReader reader(drawing, engine::ReaderOptions{});
  if (Status s = reader.loadFile(path); !s) return fail(s.error());
  engine::circlesToPolylines(reader);
  if (!drawing.labels.empty()) {
    Result<engine::StrokeFont> font =
        engine::StrokeFont::load(findDataFile(programFolder, engine::kStrokeFontFileName));
    if (!font) return fail("labels cannot be turned into strokes: " + font.error());
    Status s = engine::convertLabels(reader, *font,
                                     {settings.labelRunRise, settings.labelScaleY, settings.labelSpace,
                                      settings.labelPositionOptimize});
    if (!s) return fail(s.error());
  }
  std::vector<render::PenStroke> strokes;
  strokes.reserve(drawing.polylines.size());
  for (const engine::Polyline& p : drawing.polylines) {
    render::PenStroke s;
    s.pen = p.header.pen;
    s.points.reserve(p.vertices.size());
    // Plot units are divided by 40, from 1/40 mm to mm: 400 units become 10 mm.
    for (const engine::Point& v : p.vertices) s.points.push_back({v.x / 40.0, v.y / 40.0});
    strokes.push_back(std::move(s));
  }
  rotateQuarterTurns(strokes, settings.autoRotate);
  render::StrokeRules rules{settings.strokeTypes, settings.penTypes};
  // A negative line width counts as 0, and the value is divided by 100, e.g. 35 gives 0.35.
  render::RasterScale scale{std::max(0, settings.lineWidth) / 100.0, settings.lengthScale, settings.widthScale};
  return render::RasterSource(std::move(strokes), rules, scale);
}

Result<JobPlan> planJob(render::RasterSource& source, const IcLinkSettings& settings) {
  // Written as !(x > 0) so that a NaN scale fails as well as zero or a negative value; isfinite
  // also rejects infinity.
  if (!(settings.widthScale > 0.0) || !std::isfinite(settings.widthScale)) {
    return fail("Error: the machine's width scale (Y-Offset) must be greater than 0.");
  }
  Result<Geometry> g = pageGeometry(settings.pageWidthMm, settings.pageLengthMm, settings.lengthScale);
  if (!g) return fail(g.error());
  JobPlan plan;
  plan.geometry = *g;
  const render::DrawingExtents ext = source.extents();
  if (ext.empty || !(ext.along0 < ext.along1)) return fail(kEmptyDrawingText);
  plan.along0 = ext.along0;
  plan.along1 = ext.along1;
  plan.rasterWidth = g->rasterWidth;
  // The raster is first set at the page's full width only to measure the drawing. It is then
  // narrowed through narrowRasterWidth when the drawing is narrower, and kMaxColumns is checked
  // against the width finally chosen.
  source.setRaster(plan.rasterWidth, kBandRows, kDpi, kDpi);
  plan.drawingWidth = source.bandRange(ext.along0, ext.along1, render::RasterSource::kMeasure).widthPx;
  if (plan.drawingWidth < plan.rasterWidth) {
    plan.rasterWidth = narrowRasterWidth(plan.drawingWidth);
    source.setRaster(plan.rasterWidth, kBandRows, kDpi, kDpi);
  }
  if (plan.rasterWidth > kMaxColumns) {
    return fail("Error: the raster is wider than the print head's block holds (" + std::to_string(kMaxColumns) +
                " columns).");
  }
  plan.partEnd = std::min(ext.along0 + g->partMm, ext.along1);
  plan.reachesEnd = plan.partEnd >= ext.along1;
  // The length is in 1/40 mm with the length scale applied, clamped to the uint32 range before
  // conversion. A 500 mm drawing with partMm 300 and scale 1 gives 300 × 1 × 40 = 12000.
  const double length = std::min(ext.along1 - ext.along0, g->partMm) * settings.lengthScale * 40.0;
  plan.printedLength = static_cast<std::uint32_t>(std::clamp(length, 0.0, 4294967295.0));
  return plan;
}

namespace {

int sendBlock(const NozzleBlock& block, std::uint8_t label, PacketBuffers& buffers, const JobHooks& hooks) {
  std::string_view rest = block.bytes();
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, kPayloadSize);
    // Each packet carries up to kPayloadSize bytes and, as its count, half the bytes still to send
    // including this piece. Any answer other than kAccepted stops the block and is passed up.
    const int r = hooks.send(buffers.nozzle(label, static_cast<std::uint32_t>(rest.size() / 2), piece));
    if (r != kAccepted) return r;
    rest.remove_prefix(piece.size());
  }
  return kAccepted;
}

// The cut strokes go through a file of our own, created exclusively so no
// other file of that name is ever overwritten or removed.
Result<std::string> cutFileBytes(const render::RasterSource& source, const JobPlan& plan, const std::string& folder) {
  std::string pattern = folder + "~qk.XXXXXX.plt";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(::mkstemps(name.data(), 4));
  if (!fd) return fail("Error: cannot create the cut file in " + folder);
  const std::string path(name.data());
  const std::string hpgl = source.cutHpgl(plan.along0, plan.partEnd);
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < hpgl.size()) {
    ssize_t n = ::write(fd.get(), hpgl.data() + done, hpgl.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The file is closed before it is read back, and removed whether or not reading succeeded, so
  // only its bytes reach the caller.
  fd.reset();
  Result<std::string> back = ok ? readFile(path) : Result<std::string>(fail("Error: cannot write the cut file."));
  (void)deleteFile(path);
  return back;
}

}  // namespace

// Rows of band `b` that go into the job: whole bands, except the last one,
// which ends at its last ink row when the part ends the drawing (1200 when
// blank) and holds the geometry's rows otherwise.
static int rowsUsed(const std::uint8_t* band, std::size_t stride, int b, const render::BandRange& bands, const JobPlan& plan) {
  // Bands before the last are always whole. When the part stops short of the drawing's end, the
  // last band is cut to the geometry's row count instead of being trimmed.
  if (b != bands.last) return kBandRows;
  if (!plan.reachesEnd) return plan.geometry.lastRows;
  int rows = kBandRows;
  while (rows > 0) {
    const std::uint8_t* r = band + stride * static_cast<std::size_t>(rows - 1);
    // A row is blank when every byte is 0xFF, the value the PBM output inverts to white. Rows are
    // dropped from the bottom until one holds any other byte.
    if (std::any_of(r, r + stride, [](std::uint8_t v) { return v != 0xFF; })) break;
    --rows;
  }
  return rows == 0 ? kBandRows : rows;
}

Result<std::string> rasterPbm(render::RasterSource& source, const JobPlan& plan) {
  const render::BandRange bands = source.bandRange(plan.along0, plan.partEnd, render::RasterSource::kPrepare);
  const std::size_t stride = source.stride();
  std::vector<std::uint8_t> band(stride * kBandRows);
  std::string pixels;
  long long rows = 0;
  for (int b = bands.first; b <= bands.last; ++b) {
    source.drawBand(band.data(), b);
    const int used = rowsUsed(band.data(), stride, b, bands, plan);
    for (std::size_t i = 0; i < stride * static_cast<std::size_t>(used); ++i) {
      pixels += static_cast<char>(~band[i]);  // PBM: 1 is black
    }
    rows += used;
  }
  // The height in the P4 header is the sum of rowsUsed over all bands, matching the bytes
  // appended.
  return "P4\n" + std::to_string(plan.rasterWidth) + " " + std::to_string(rows) + "\n" + pixels;
}

int buildJob(render::RasterSource& source, const JobPlan& plan, PacketBuffers& buffers, const JobHooks& hooks,
             std::string& message) {
  Result<NozzleBlock> made = NozzleBlock::forWidth(plan.rasterWidth);
  if (!made) {
    message = made.error();
    return kFailed;
  }
  NozzleBlock& block = *made;
  // Pass labels start at 2 and advance through nextPassLabel after each full block of kBlockRows
  // rows, counted across band boundaries.
  std::uint8_t label = 2;
  long long row = 0;
  const render::BandRange bands = source.bandRange(plan.along0, plan.partEnd, render::RasterSource::kPrepare);
  // The page-start word count is five times the drawing width rounded up to even, e.g. width 1001
  // gives 5 × 1002 = 5010.
  const std::uint32_t words = 5u * static_cast<std::uint32_t>(plan.drawingWidth + (plan.drawingWidth % 2));
  if (int r = hooks.send(buffers.pageStart(words, plan.printedLength)); r != kAccepted) return r;

  const std::size_t stride = source.stride();
  std::vector<std::uint8_t> band(stride * kBandRows);
  const double drawingLength = plan.along1 - plan.along0;
  const double mmPerBand = kBandRows / source.pixelsPerMmAlong();
  for (int b = bands.first; b <= bands.last; ++b) {
    source.drawBand(band.data(), b);
    const int rows = rowsUsed(band.data(), stride, b, bands, plan);
    for (int i = 0; i < rows; ++i, ++row) {
      block.addRow(band.data() + stride * static_cast<std::size_t>(i), row);
      if (row % kBlockRows == kBlockRows - 1) {
        if (int r = sendBlock(block, label, buffers, hooks); r != kAccepted) return r;
        block.clear();
        label = nextPassLabel(label);
      }
    }
    const double mark = plan.along0 + b * mmPerBand;
    source.markProgress(mark, 0x7B286C, 1);
    // The percentage is the band's start offset from along0, capped at the drawing length: in a
    // 200 mm drawing, a band starting 50 mm in reports 25.
    if (hooks.progress && drawingLength > 0) {
      hooks.progress(static_cast<int>(std::min(mark - plan.along0, drawingLength) / drawingLength * 100.0));
    }
    // Stop is checked only after a whole band, and a cancel returns before any job end or cut data
    // is sent.
    if (hooks.stop && hooks.stop()) {
      message = kCancelledText;
      return kCancelled;
    }
  }
  // When the part holds the drawing's end, the partial block is sent, then cleared blocks follow
  // for the remaining passes. This goes on until the block just sent carried label 1 or the next
  // label would be 255. A part that stops short sends no tail.
  if (plan.reachesEnd) {
    for (;;) {
      if (int r = sendBlock(block, label, buffers, hooks); r != kAccepted) return r;
      block.clear();
      const bool last = label == 1;
      label = nextPassLabel(label);
      if (last || label == 255) break;
    }
  }
  // Cut data follows the job end, split into kPayloadSize pieces like the nozzle data.
  if (int r = hooks.send(buffers.jobEnd()); r != kAccepted) return r;

  Result<std::string> cut = cutFileBytes(source, plan, hooks.cutFolder);
  if (!cut) {
    message = cut.error();
    return kFailed;
  }
  std::string_view rest = *cut;
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, kPayloadSize);
    if (int r = hooks.send(buffers.cutData(piece)); r != kAccepted) return r;
    rest.remove_prefix(piece.size());
  }
  return kAccepted;
}

}  // namespace plotdesk::ic
