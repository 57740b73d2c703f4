/*
 * Turns the raw font bytes into a map from key strings to segment lists, reading entries back to
 * back until the bytes run out. Any malformed entry rejects the whole font, and the reason names
 * the byte offset or the key where reading stopped. find hands out a pointer into that map, which
 * stays usable while the StrokeFont lives.
 */
#include "ovhpgl/memkernel/stroke_font.h"

namespace ovk::font {
namespace {

// Reads four bytes as a big-endian number; the caller must make sure four bytes are available. For
// example, bytes 00 00 01 2C give 300.
std::uint32_t big32(const char* p) {
  auto b = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

}  // namespace

std::optional<StrokeFont> StrokeFont::parse(std::string_view bytes, std::string& why) {
  if (bytes.empty()) {
    why = "the stroke font is empty";
    return std::nullopt;
  }
  StrokeFont font;
  size_t p = 0;
  const size_t n = bytes.size();
  while (p < n) {
    const size_t start = p;
    // substr clamps at the end, so a one-byte tail compares unequal and is reported as damage at
    // that offset.
    if (bytes.substr(p, 2) != "QK") {
      why = "the stroke font is damaged at byte " + std::to_string(p);
      return std::nullopt;
    }
    p += 2;
    // "ASCII" after "QK" is optional.
    if (bytes.substr(p, 5) == "ASCII") p += 5;
    const size_t digits = p;
    while (p < n && bytes[p] >= '0' && bytes[p] <= '9') ++p;
    // At least one digit is needed, and four bytes must remain for the length.
    if (p == digits || n - p < 4) {
      why = "the stroke font is damaged at byte " + std::to_string(start);
      return std::nullopt;
    }
    // The key keeps the "QK" prefix, so an entry reads back as, for example, "QKASCII65".
    std::string key(bytes.substr(start, p - start));
    const std::uint32_t length = big32(bytes.data() + p);
    p += 4;
    // The length must be whole 16-byte records and fit in the bytes left. Comparing against n - p
    // avoids computing p + length, which could overflow.
    if (length % 16 != 0 || length > n - p) {
      why = "the stroke font is damaged at glyph " + key;
      return std::nullopt;
    }
    std::vector<Segment> segments;
    segments.reserve(length / 16);
    for (const size_t end = p + length; p < end; p += 16) {
      const char* r = bytes.data() + p;
      // Converting each unsigned word to int32 reinterprets it in two's complement, so coordinates
      // can be negative.
      segments.push_back({static_cast<std::int32_t>(big32(r)), static_cast<std::int32_t>(big32(r + 4)),
                          static_cast<std::int32_t>(big32(r + 8)), static_cast<std::int32_t>(big32(r + 12))});
    }
    // With try_emplace, a repeated key keeps the segments of its first entry.
    font.glyphs_.try_emplace(std::move(key), std::move(segments));
  }
  return font;
}

const std::vector<Segment>* StrokeFont::find(const std::string& key) const {
  auto it = glyphs_.find(key);
  return it == glyphs_.end() ? nullptr : &it->second;
}

}  // namespace ovk::font
