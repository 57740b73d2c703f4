/*
 * Turns text bytes into character codes, finds the glyph string for each code and splits a glyph
 * into pen items. parseGlyphOverrides reads a profile into a map once, and glyphFor then checks
 * that map before the built-in table, with the box glyph as the last resort. nextCharacterCode
 * moves a cursor through the text one character at a time. parseGlyph turns the chosen glyph into
 * pen-up and pen-down items whose coordinates run 0..200 within the character cell.
 */
#include "zuda/core/stroke_font.h"

#include <algorithm>
#include <charconv>

#include "zuda/core/numbers.h"

namespace zuda {
namespace {

struct BuiltIn {
  std::int32_t code;
  std::string_view glyph;
};

constexpr BuiltIn kGlyphs[] = {
#include "zuda/core/glyphs.inc"
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::int32_t nextCharacterCode(std::string_view text, std::size_t& pos) {
  // pos must be below text.size() on entry. Both bytes are read as signed: lead 0xB0 is -80 and
  // trail 0xA1 is -95, giving -95 + -80*100 = -8095. A trail of 0x80 is -128, giving -128 +
  // -80*1000 = -80128.
  auto lead = static_cast<signed char>(text[pos++]);
  if (lead >= 0) return lead;
  // pos has already moved past the lone lead byte, so the caller's loop still ends.
  if (pos >= text.size()) return kNoGlyphCode;
  auto trail = static_cast<signed char>(text[pos++]);
  return trail < -99 ? trail + lead * 1000 : trail + lead * 100;
}

GlyphOverrides parseGlyphOverrides(std::string_view profile) {
  GlyphOverrides out;
  bool inSection = false;
  std::int32_t code = 0;
  while (!profile.empty()) {
    std::size_t nl = profile.find('\n');
    // The trim also drops the '\r' of CRLF line endings.
    std::string_view line = trim(profile.substr(0, nl));
    profile = nl == std::string_view::npos ? std::string_view{} : profile.substr(nl + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      std::string_view name = trim(line.substr(1, close == std::string_view::npos ? line.size() : close - 1));
      auto r = std::from_chars(name.data(), name.data() + name.size(), code);
      // The whole section name must be an integer. After a bad header, keys are ignored until the
      // next valid section.
      inSection = r.ec == std::errc{} && r.ptr == name.data() + name.size();
      continue;
    }
    std::size_t eq = line.find('=');
    if (!inSection || eq == std::string_view::npos || trim(line.substr(0, eq)) != "1") continue;
    std::string_view value = trim(line.substr(eq + 1));
    // Surrounding double quotes are stripped, so "PU0,0;E" and PU0,0;E store the same glyph.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The first key in a section counts; a value not beginning with "P" is no glyph.
    if (!value.empty() && value.front() == 'P') out.emplace(code, std::string(value));
  }
  return out;
}

std::string_view glyphFor(std::int32_t code, const GlyphOverrides& overrides) {
  if (auto it = overrides.find(code); it != overrides.end()) return it->second;
  // Overrides are checked first, so a profile can still give codes 0 and -6500 a glyph.
  if (code == 0 || code == -6500) return {};
  auto it = std::find_if(std::begin(kGlyphs), std::end(kGlyphs), [code](const BuiltIn& g) { return g.code == code; });
  return it != std::end(kGlyphs) ? it->glyph : kBoxGlyph;
}

std::vector<GlyphItem> parseGlyph(std::string_view glyph) {
  std::vector<GlyphItem> items;
  std::size_t i = 0;
  // Parsing stops at the first 'E' or when fewer than two characters remain.
  while (i + 1 < glyph.size() && glyph[i] != 'E') {
    if (glyph[i] == 'P' && (glyph[i + 1] == 'U' || glyph[i + 1] == 'D')) {
      bool down = glyph[i + 1] == 'D';
      i += 2;
      // A missing number reads as 0, so "PD;" yields a pen-down item at (0,0).
      std::int32_t a = readTruncated(glyph, i);
      if (i < glyph.size() && glyph[i] == ',') ++i;
      std::int32_t b = readTruncated(glyph, i);
      items.push_back({down, a, b});
      continue;
    }
    // Separators such as ';' and any unknown letters are skipped one character at a time.
    ++i;
  }
  return items;
}

}  // namespace zuda
