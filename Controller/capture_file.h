#pragma once
// The protocol trace of one controller. A block is written under a header
// ("Put Channel[5][pc_to_controller]: " ...); a header is written only when
// the source changes, preceded by "]\n", and the first block after opening
// carries none. Translated blocks spell control bytes as <NUL>, <CR>, ...
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace plotdesk::controller {

class CaptureFile {
 public:
  CaptureFile() = default;
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // True when a file is open afterwards (also when one already was).
  bool open(const char* path);
  void close();
  bool isOpen() const;
  void block(const std::string& header, const char* bytes, size_t count, bool translate);

 private:
  mutable std::mutex mu_;
  std::FILE* file_ = nullptr;
  std::string lastHeader_;
};

// How a translated block spells `byte`: a name for control bytes, else the byte.
std::string translatedByte(unsigned char byte);

}  // namespace plotdesk::controller
