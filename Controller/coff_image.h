#pragma once
// A COFF object file of the controller's TMS320C3x processor, held whole in
// memory. Every header, the section table and the raw data of every section
// to be sent are checked against the file size before use, so a truncated or
// hostile file is refused instead of read past its end.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace plotdesk::controller {

struct CoffSection {
  std::string name;       // at most 8 characters
  uint32_t address = 0;   // physical (load) address
  uint32_t words = 0;     // size in 32-bit words
  uint32_t dataOffset = 0;
  uint16_t flags = 0;
  // Loadable (flags & 0x60) and not empty.
  bool sent() const { return (flags & 0x60) != 0 && words != 0; }
};

class CoffImage {
 public:
  static constexpr int kMaxSections = 50;

  // Reads and checks `path`; null after a line on `errors`.
  static std::unique_ptr<CoffImage> load(const std::string& path, std::FILE* errors);
  // Checks bytes already in memory; `name` names them in the lines on `errors`.
  static std::unique_ptr<CoffImage> parse(std::string bytes, const std::string& name, std::FILE* errors);

  const std::vector<CoffSection>& sections() const { return sections_; }
  // Little-endian word `index` of `section` (checked at parse time).
  uint32_t word(const CoffSection& section, uint32_t index) const;
  // Byte `k` of the section in sending order (each word most significant byte first).
  uint8_t sentByte(const CoffSection& section, uint64_t k) const;
  // The section listing written to standard output after a load.
  void printListing(const std::string& name, std::FILE* out) const;

 private:
  std::string bytes_;
  std::vector<CoffSection> sections_;
};

}  // namespace plotdesk::controller
