// libFuzzer target: any bytes as a plot file through normalising, converting,
// the drawing step and the contour scan; a line starting "[" before a blank
// line is taken as glyph overrides, so those are read too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zuda/core/contours.h"
#include "zuda/core/convert.h"
#include "zuda/core/draw.h"
#include "zuda/core/normalise.h"
#include "zuda/core/stroke_font.h"

namespace {

void ignore(void*, int, int) {}
void ignorePen(void*, unsigned char, unsigned char, unsigned char, int) {}
void ignorePop(void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  GlyphOverrides overrides;
  if (!bytes.empty() && bytes[0] == '[') {
    std::size_t split = bytes.find("\n\n");
    overrides = parseGlyphOverrides(bytes.substr(0, split));
    bytes = split == std::string_view::npos ? std::string_view{} : bytes.substr(split + 2);
  }
  std::string normalised = normalise(bytes);
  Converted converted = convert(normalised, overrides);
  zuda_canvas canvas{nullptr, ignore, ignore, ignorePen, ignorePop};
  for (int divisor : {0, 7}) drawPlotText(converted.text, canvas, DrawSettings{divisor, divisor == 0, true, false});
  std::vector<Path> paths = splitPaths(converted.text);
  std::vector<bool> kept = outerContours(paths, converted.sizeX, converted.sizeY);
  if (kept.size() != paths.size()) __builtin_trap();
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (kept[k] && !paths[k].closed()) __builtin_trap();
  }
  return 0;
}
