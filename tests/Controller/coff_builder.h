#pragma once
// COFF images of the controller's processor built in memory for the tests.
#include <cstdint>
#include <string>
#include <vector>

namespace plotdesk::controller::test {

struct CoffSectionPlan {
  std::string name;
  uint32_t address = 0;
  std::vector<uint32_t> words;  // little-endian in the file
  uint16_t flags = 0x20;        // loadable
  uint32_t offsetOverride = 0;  // non-zero: the raw data offset written instead
  uint32_t sizeOverride = 0;    // non-zero: the size written instead
};

inline void put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& b, size_t at, uint32_t v) {
  put16(b, at, static_cast<uint16_t>(v & 0xFFFF));
  put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// File header, optional header of `optionalSize` bytes (magic first), the
// section table, then each section's words in table order.
inline std::string buildCoff(const std::vector<CoffSectionPlan>& sections, uint16_t magic = 0x0093,
                             uint16_t optionalSize = 0, uint16_t optionalMagic = 0x0108) {
  const size_t table = 20 + optionalSize;
  std::string b(table + 40 * sections.size(), '\0');
  put16(b, 0, magic);
  put16(b, 2, static_cast<uint16_t>(sections.size()));
  put16(b, 16, optionalSize);
  if (optionalSize >= 2) put16(b, 20, optionalMagic);
  for (size_t i = 0; i < sections.size(); ++i) {
    const CoffSectionPlan& s = sections[i];
    const size_t at = table + 40 * i;
    b.replace(at, std::min<size_t>(8, s.name.size()), s.name.substr(0, 8));
    put32(b, at + 8, s.address);
    put32(b, at + 16, s.sizeOverride ? s.sizeOverride : static_cast<uint32_t>(s.words.size()));
    put32(b, at + 20, s.offsetOverride ? s.offsetOverride : static_cast<uint32_t>(b.size()));
    put16(b, at + 36, s.flags);
    for (uint32_t w : s.words) {
      std::string word(4, '\0');
      put32(word, 0, w);
      b += word;
    }
  }
  return b;
}

}  // namespace plotdesk::controller::test
