/*
 * Loads plot files into a mutex-guarded snapshot of strokes, extents, configuration and file name,
 * which a view reads to repaint. showFile turns polylines and circles into strokes, optionally
 * turns them by quarter turns, and swaps the state in under the lock. Every change ends with
 * notify(), which calls the registered notice outside the lock. rasterise draws a copied snapshot
 * into a grey image.
 */
#include "ui/preview.h"

#include <algorithm>
#include <cmath>

#include "engine/drawing.h"
#include "engine/plot_reader.h"
#include "render/raster_canvas.h"

namespace plotdesk {

std::string trueTypeFileFor(const std::string& bigFont) {
  static const std::pair<const char*, const char*> kFonts[] = {
      {"SimSun", "SimSun.ttc"}, {"SimKai", "SimKai.ttf"}, {"SimHei", "SimHei.ttf"},
      {"SimLi", "SimLi.ttf"},   {"SimYou", "SimYou.ttf"}};
  // The match is exact and case-sensitive; any other name gives "".
  for (auto [name, file] : kFonts) {
    if (bigFont == name) return file;
  }
  return "";
}

void PreviewModel::configure(const PreviewConfig& config) {
  {
    std::lock_guard g(mu_);
    state_.config = config;
  }
  notify();
}

Status PreviewModel::showFile(const std::string& path, int autoRotate) {
  engine::Drawing drawing;
  engine::ReaderOptions options;
  engine::PlotReader reader(drawing, options);
  // A failed load returns its error and leaves the shown drawing untouched.
  if (Status s = reader.loadFile(path); !s) return s;

  std::vector<Stroke> strokes;
  strokes.reserve(drawing.polylines.size() + drawing.circles.size());
  for (const auto& p : drawing.polylines) {
    Stroke s;
    s.reserve(p.vertices.size());
    for (const auto& v : p.vertices) s.push_back({v.x, v.y});
    strokes.push_back(std::move(s));
  }
  for (const auto& c : drawing.circles) {
    Stroke s;
    // Circles become 73 points in 5-degree steps; the last point repeats the first, so the outline
    // closes.
    for (int i = 0; i <= 72; ++i) {
      double a = i * (2 * M_PI / 72);
      s.push_back({c.cx + c.radius * std::cos(a), c.cy + c.radius * std::sin(a)});
    }
    strokes.push_back(std::move(s));
  }
  // The extents are taken before any rotation and are then turned with the drawing.
  const render::Box box = render::extentsOf(strokes);
  PreviewExtents ext{box.minX, box.minY, box.maxX, box.maxY, box.valid};
  // Values of autoRotate outside 1 to 3 leave the drawing as loaded.
  if (ext.valid && autoRotate >= 1 && autoRotate <= 3) {
    double cx = (ext.minX + ext.maxX) / 2, cy = (ext.minY + ext.maxY) / 2;
    // Exact quarter turns, so the rotated extents are exact too.
    auto turn = [autoRotate](double dx, double dy) -> std::array<double, 2> {
      switch (autoRotate) {
        case 1: return {-dy, dx};
        case 2: return {-dx, -dy};
        default: return {dy, -dx};
      }
    };
    for (auto& s : strokes) {
      for (auto& p : s) {
        auto r = turn(p[0] - cx, p[1] - cy);
        p = {cx + r[0], cy + r[1]};
      }
    }
    // A half turn keeps the extents, while a quarter turn swaps width and height. For example, x
    // 0..10 and y 0..4 become x 3..7 and y -3..7 about the centre (5, 2).
    if (autoRotate != 2) {
      double hw = (ext.maxX - ext.minX) / 2, hh = (ext.maxY - ext.minY) / 2;
      ext = {cx - hh, cy - hw, cx + hh, cy + hw, true};
    }
  }
  {
    std::lock_guard g(mu_);
    state_.strokes = std::move(strokes);
    state_.extents = ext;
    state_.file = path;
  }
  notify();
  return {};
}

void PreviewModel::clear() {
  {
    std::lock_guard g(mu_);
    state_.strokes.clear();
    state_.extents = {};
    state_.file.clear();
  }
  notify();
}

PreviewExtents PreviewModel::extents() const {
  std::lock_guard g(mu_);
  return state_.extents;
}

PreviewModel::Snapshot PreviewModel::snapshot() const {
  std::lock_guard g(mu_);
  return state_;
}

void PreviewModel::setChangeNotice(std::function<void()> notice) {
  std::lock_guard g(mu_);
  notice_ = std::move(notice);
}

// The notice is copied under the lock but called outside it, so it can call snapshot() without
// locking the mutex twice.
void PreviewModel::notify() {
  std::function<void()> n;
  {
    std::lock_guard g(mu_);
    n = notice_;
  }
  if (n) n();
}

std::vector<unsigned char> PreviewModel::rasterise(int width, int height) const {
  Snapshot s = snapshot();
  render::GreyImageCanvas canvas;
  // Without a drawing, or at 1 pixel or less in either direction, a blank page is returned, with
  // negative sizes treated as 0.
  if (!s.extents.valid || width <= 1 || height <= 1) {
    canvas.beginPage(std::max(width, 0), std::max(height, 0));
    return canvas.takePixels();
  }
  const render::Box world{s.extents.minX, s.extents.minY, s.extents.maxX, s.extents.maxY, true};
  // The world is fitted onto pixel centres 0 to width - 1, so the extreme strokes land on the edge
  // pixels.
  const render::Box pixelCentres{0, 0, double(width - 1), double(height - 1), true};
  render::drawPage(canvas, width, height, render::Pen{}, s.strokes, render::Transform::fit(world, pixelCentres));
  return canvas.takePixels();
}

}  // namespace plotdesk
