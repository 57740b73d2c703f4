#pragma once
// The stroke font file QKHZK.dat, read on its own: a sequence of entries, each
// a key ("QKASCII<code>" or "QK<row><column>", no terminator), a big-endian
// 32-bit byte length and 16-byte records of four big-endian signed 32-bit
// numbers x1, y1, x2, y2 in a 700-unit em with y growing downwards.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ovk::font {

using Segment = std::array<std::int32_t, 4>;

class StrokeFont {
 public:
  // Parses font bytes; nullopt and a reason on a damaged or empty font.
  static std::optional<StrokeFont> parse(std::string_view bytes, std::string& why);
  const std::vector<Segment>* find(const std::string& key) const;

 private:
  std::unordered_map<std::string, std::vector<Segment>> glyphs_;
};

}  // namespace ovk::font
