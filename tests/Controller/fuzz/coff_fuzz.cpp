// libFuzzer target: the COFF reader of the system software load over
// arbitrary files; every byte of every section it accepts is read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Controller/coff_image.h"

using namespace plotdesk::controller;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<CoffImage> image = CoffImage::parse(std::move(bytes), "fuzz", sink);
  if (!image) return 0;
  unsigned sum = 0;
  for (const CoffSection& s : image->sections()) {
    if (!s.sent()) continue;
    for (uint64_t k = 0; k < uint64_t{s.words} * 4; ++k) sum += image->sentByte(s, k);
    for (uint32_t j = 0; j < s.words; ++j) sum += image->word(s, j);
  }
  image->printListing("fuzz", sink);
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
