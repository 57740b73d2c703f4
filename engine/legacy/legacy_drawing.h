#pragma once
// What the older engine's reader keeps of a plot file: strokes and labels
// already placed on their pages, with arcs, circles and label attributes kept
// as the instruction texts the machines were tuned to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/drawing.h"
#include "engine/plot_reader.h"

namespace plotdesk::engine {

struct LegacyLineType {
  std::int32_t pattern = 0;
  float length = 0.0F;
  std::string mode;  // the third value as it was written

  // Mode texts are not compared.
  bool sameAs(const LegacyLineType& o) const {
    return pattern == o.pattern && (length - o.length <= 0.00001F && o.length - length <= 0.00001F);
  }
};

// An instruction text kept inside a stroke (an arc or a circle), written
// before the vertex it was read before.
struct EmbeddedText {
  std::size_t before = 0;  // number of vertices that stood before it
  std::string text;        // without its ";"
};

struct LegacyPolyline {
  std::vector<Point> vertices;  // x page-local
  std::vector<EmbeddedText> texts;
  std::int32_t pen = 1;
  LegacyLineType lineType;
  std::int32_t page = 0;
  bool closed = false;  // ends within the closing distance
};

struct LegacyLabel {
  std::string di, si, lo, dt;  // the attribute instruction texts in force
  Point position;              // page-local
  std::string text;            // "LB" + bytes + terminator
  std::int32_t pen = 1;
  std::int32_t page = 0;
};

struct LegacyDrawing {
  std::vector<LegacyPolyline> polylines;  // commit order
  std::vector<LegacyLabel> labels;        // reading order
  std::int32_t highestPage = 0;           // highest page index reached while reading
  std::vector<int> penList;               // pen output order (pen order on) plus pens named by SP
  FeedValues feed;
};

}  // namespace plotdesk::engine
