// Stage 2: a normalised plot file as plain pen moves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zuda/core/stroke_font.h"

namespace zuda {

struct Converted {
  std::string text;        // pen moves, "SP1"/"SP2" and pass-through commands
  bool hasPen2 = false;    // the file selected pen 2, 3 or 4
  std::int32_t sizeX = 0;  // plot size declared by "PS" near the start, else 0
  std::int32_t sizeY = 0;
};

// Labels become strokes of the font (with the overrides), dashed line types
// become pieces, pen-move numbers become whole absolute values.
Converted convert(std::string_view normalised, const GlyphOverrides& overrides);

struct LabelState {
  std::int32_t originX = 0;
  std::int32_t originY = 0;
  double w = 0.5;
  double h = 0.5;
  double run = 1.0;
  double rise = 0.0;
};

// Appends the strokes of a label's text (control codes 1..23 already dropped or not).
void appendLabel(std::string& out, std::string_view text, const LabelState& state, const GlyphOverrides& overrides);

}  // namespace zuda
