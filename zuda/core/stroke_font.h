// The built-in stroke font and its per-character overrides.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zuda {

// Glyph text: items "PU"a","b";" / "PD"a","b";" ended by "E"; a runs down the
// character's height from its top, b along its width, both 0..200.
inline constexpr std::string_view kBoxGlyph = "PU0,200;PD200,200;PD200,0;PD0,0;PD0,200;E";

// Code of the character at pos; pos moves past it. A byte below 0x80 is its own
// code; a lead byte joins the next byte, both signed: T + L*1000 when T < -99,
// else T + L*100. A lead byte without a trail byte gives the box's code.
std::int32_t nextCharacterCode(std::string_view text, std::size_t& pos);

// Code of a lead byte that ends the text: drawn as the box.
inline constexpr std::int32_t kNoGlyphCode = INT32_MIN;

// Overrides read from a profile file: section "[code]", key "1", value
// beginning with "P".
using GlyphOverrides = std::map<std::int32_t, std::string>;
GlyphOverrides parseGlyphOverrides(std::string_view profile);

// The glyph of a code: override, built-in glyph, else the box. Codes 0 and
// -6500 and the blank have empty glyphs.
std::string_view glyphFor(std::int32_t code, const GlyphOverrides& overrides);

struct GlyphItem {
  bool down;
  std::int32_t a;
  std::int32_t b;
};
std::vector<GlyphItem> parseGlyph(std::string_view glyph);

}  // namespace zuda
