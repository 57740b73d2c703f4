// plotdesk-render: draws a plot file through Zuda into a PNG, SVG or PDF file.
//
//   plotdesk-render FILE -o OUT.png|.svg|.pdf [--divisor N] [--keep-axes]
//                   [--highlight] [--contours]
//
// Without --divisor the drawing is scaled so its longer side is at most 4000
// pixels. --contours draws only the outer contours (and pen-2 lines).
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "zuda/canvas/cairo_canvas.h"

namespace {

// Target size in pixels for the longer side when no --divisor is given.
constexpr long kDefaultSide = 4000;

constexpr const char* kUsage =
    "usage: plotdesk-render FILE -o OUT.png|.svg|.pdf [--divisor N] [--keep-axes] [--highlight] [--contours]\n"
    "  -o OUT         the picture to write; its extension chooses PNG, SVG or PDF\n"
    "  --divisor N    plot units per pixel (default: the longer side fits 4000 pixels)\n"
    "  --keep-axes    keep X and Y as in the file (they are swapped otherwise)\n"
    "  --highlight    draw pen-2 lines and the outer contours in green\n"
    "  --contours     draw the outer contour scan instead of the drawing\n";

// Exit code 2 marks a command-line error.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zuda::RenderRequest request;
  bool divisorGiven = false;
  // The first argument not starting with '-' is the plot file. A second such argument, an unknown
  // option, or -o or --divisor given last without a value all lead to the usage text.
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "-o" && i + 1 < argc) {
      request.outPath = argv[++i];
    } else if (a == "--divisor" && i + 1 < argc) {
      std::string_view v = argv[++i];
      // The whole argument must parse as an int, so "3x", "", "0" and "-2" are all rejected.
      auto r = std::from_chars(v.data(), v.data() + v.size(), request.options.divisor);
      if (r.ec != std::errc{} || r.ptr != v.data() + v.size() || request.options.divisor < 1) {
        std::fprintf(stderr, "plotdesk-render: --divisor needs a whole number of at least 1, not '%s'\n", argv[i]);
        return 2;
      }
      divisorGiven = true;
    } else if (a == "--keep-axes") {
      request.options.keepAxes = true;
    } else if (a == "--highlight") {
      request.options.highlight = true;
    } else if (a == "--contours") {
      request.contoursOnly = true;
    } else if (!a.empty() && a[0] != '-' && request.plotPath.empty()) {
      request.plotPath = argv[i];
    } else {
      return usage();
    }
  }
  if (request.plotPath.empty() || request.outPath.empty()) return usage();
  // Ceiling division picks the smallest divisor that fits: a longer side of 10001 gives
  // (10001+3999)/4000 = 3, and exactly 4000 gives 1. An empty file reports 0 and is clamped to 1.
  if (!divisorGiven) {
    Zuda size = zuda::fileSize(request.plotPath);
    long longer = std::max(size.x, size.y);
    request.options.divisor = static_cast<int>(std::max(1L, (longer + kDefaultSide - 1) / kDefaultSide));
  }
  // An empty string means success. Any other text is the message printed before exiting with 1.
  std::string error = zuda::renderPlot(request);
  if (!error.empty()) {
    std::fprintf(stderr, "plotdesk-render: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
