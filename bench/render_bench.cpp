// Rasterises a large drawing at 300 dpi in 1-bit bands of 1200 rows, as the
// inkjet cutter's print head takes it, band after band down the whole drawing
// (its length turned along the feed).
//
//   plotdesk-bench-render [PLOT_FILE] [benchmark flags]
//
// Without a file it reads the shared fabric marker next to the source tree,
// or, when that is missing, draws a generated marker.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/drawing.h"
#include "engine/plot_reader.h"
#include "render/raster_canvas.h"
#include "render/strokes.h"

using namespace plotdesk;

namespace {

constexpr double kUnitsPerInch = 1016.0;  // plotter units of 1/40 mm
constexpr double kDpi = 300.0;
constexpr int kBandRows = 1200;

std::vector<render::Stroke> g_strokes;

std::vector<render::Stroke> readStrokes(const std::string& path) {
  engine::Drawing drawing;
  engine::PlotReader reader(drawing, engine::ReaderOptions{});
  std::vector<render::Stroke> out;
  if (!reader.loadFile(path)) return out;
  for (const auto& p : drawing.polylines) {
    render::Stroke s;
    for (const auto& v : p.vertices) s.push_back({v.x, v.y});
    out.push_back(std::move(s));
  }
  return out;
}

// Pieces of 1.5 m x 0.5 m closed outlines over an 18 m x 1.7 m marker.
std::vector<render::Stroke> generatedMarker() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> x(0, 18000 * 40), y(0, 1700 * 40);
  std::vector<render::Stroke> out;
  for (int piece = 0; piece < 2000; ++piece) {
    const double cx = x(rng), cy = y(rng);
    render::Stroke s;
    for (int k = 0; k <= 200; ++k) {
      const double a = k * 2 * M_PI / 200;
      s.push_back({cx + 4000 * std::cos(a) * (1 + 0.2 * std::sin(5 * a)), cy + 3000 * std::sin(a)});
    }
    out.push_back(std::move(s));
  }
  return out;
}

void bandsOfWholeDrawing(benchmark::State& state) {
  const render::Box world = render::extentsOf(g_strokes);
  // A quarter turn puts the marker's length along the feed: rows follow x.
  const double k = kDpi / kUnitsPerInch;
  const render::Transform t(0, -k, world.maxY * k, k, 0, -world.minX * k);
  const render::Box device = t.apply(world);
  const double width = std::floor(device.maxX) + 1, height = std::floor(device.maxY) + 1;
  render::BitBandCanvas band(0, kBandRows);
  long long bytes = 0, bands = 0, ink = 0;
  for (auto _ : state) {
    for (int top = 0; top < height; top += kBandRows) {
      band.setRows(top, top + kBandRows);
      render::drawPage(band, width, height, render::Pen{1, 0, 3}, g_strokes, t);
      benchmark::DoNotOptimize(band.bytes().data());
      bytes += static_cast<long long>(band.bytes().size());
      ++bands;
    }
    ++ink;
  }
  state.SetBytesProcessed(bytes);
  state.counters["drawings/s"] = benchmark::Counter(static_cast<double>(ink), benchmark::Counter::kIsRate);
  state.counters["bands/s"] = benchmark::Counter(static_cast<double>(bands), benchmark::Counter::kIsRate);
  state.counters["width_px"] = width;
  state.counters["height_px"] = height;
}
BENCHMARK(bandsOfWholeDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string path = argc > 1 ? argv[1] : PLOTDESK_SOURCE_DIR "/../shared/data/marker-fabric-s.plt";
  g_strokes = readStrokes(path);
  if (g_strokes.empty()) {
    std::fprintf(stderr, "cannot read %s: using a generated marker\n", path.c_str());
    g_strokes = generatedMarker();
  }
  std::size_t points = 0;
  for (const auto& s : g_strokes) points += s.size();
  std::fprintf(stderr, "%zu strokes, %zu points\n", g_strokes.size(), points);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
