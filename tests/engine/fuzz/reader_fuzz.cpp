// libFuzzer target: any bytes through the reader and the page writer, and
// through the legacy reader and its page writers. The first byte picks reader
// options so page breaks by label, linking and scaling are covered too, and
// the legacy page rules, filters and writers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/legacy/legacy_reader.h"
#include "engine/legacy/legacy_writer.h"
#include "engine/plot_reader.h"
#include "engine/plot_writer.h"

namespace {

bool hasExponent(const std::string& text) {
  for (size_t i = 1; i < text.size(); ++i) {
    if ((text[i] == 'e' || text[i] == 'E') && text[i - 1] >= '0' && text[i - 1] <= '9') return true;
  }
  return false;
}

void legacy(uint8_t mode, std::string_view bytes) {
  using namespace plotdesk;
  using namespace plotdesk::engine;
  static const StrokeFont font = [] {
    std::string f;
    const GlyphSegment a[] = {{0, 700, 100, 0}, {100, 0, 200, 700}};
    appendGlyphEntry(f, "QKASCII65", a);
    appendGlyphEntry(f, "QKASCII45", a);
    return *StrokeFont::parse(f);
  }();
  LegacySettings s;
  s.splitPageEnabled = true;
  s.fileType = mode % 6;
  s.pageLength = (mode & 8) ? 1 : 1000;
  s.pageWidth = 1000;
  s.aaToLine = (mode & 2) != 0;
  s.removeSawtooth = s.deletePoints = s.addPoints = (mode & 4) != 0;
  s.apTimes = 3;
  s.fontDispose = (mode & 1) != 0;
  s.optimise = (mode & 16) != 0;
  s.autoLink = (mode & 32) != 0;
  s.minDistanceClose = (mode & 32) ? 50.0 : 0.0;
  s.spOrder = s.addSPNewFile = s.sooAddPagebreak = (mode & 64) != 0;
  s.cutterHandle = s.leaveCut = (mode & 128) != 0;
  s.spDecomp = {true, true, false, true, false, false, false, false};
  s.scanExtContour = s.holdPosition = s.inkjetMark = s.autoCutMaterial = s.autoFeedMaterial = true;
  LegacyReader reader(s, []() -> Result<const StrokeFont*> { return &font; });
  LegacyDrawing drawing;
  if (!reader.scan(bytes, drawing)) return;
  if (drawing.highestPage < 0 || drawing.highestPage > LegacyReader::kMaxPageIndex) __builtin_trap();
  const std::vector<LegacyPageFile> files = writeLegacyPages(drawing, s);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& text = files[i].bytes;
    // Every file has its extent line; files after the first start with IN;.
    if (text.find("JS") == std::string::npos || (i > 0 && text.compare(0, 3, "IN;") != 0)) __builtin_trap();
    if (drawing.labels.empty() && hasExponent(text)) __builtin_trap();
    if (hasExponent(legacyContourText(files[i].box))) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plotdesk::engine;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ReaderOptions options;
  options.fileType = (mode & 1) ? 1 : 5;
  options.autoLink = (mode & 2) != 0;
  options.minDistanceClose = (mode & 4) ? 100.0 : 0.0001;
  options.scale = (mode & 8) ? 2.5 : 1.0;
  Drawing drawing;
  PlotReader reader(drawing, options);
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  legacy(mode, bytes);
  if (!reader.scan(bytes, [](int percent) { return percent >= 0 && percent <= 100; })) return 0;
  if (drawing.pageCount < 1) __builtin_trap();
  DisposeSettings settings;
  settings.dotlineToLine = (mode & 16) != 0;
  settings.spOrder = (mode & 32) != 0;
  settings.addPagiPG = (mode & 64) != 0;
  for (const PageContent& page : collectPages(drawing)) {
    std::string text = writePage(drawing, page, settings, page.page == drawing.pageCount - 1);
    // Machine files never carry an exponent: no digit is followed by "e".
    if (page.labels.empty() && hasExponent(text)) __builtin_trap();
  }
  return 0;
}
