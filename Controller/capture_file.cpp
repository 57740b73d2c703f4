/*
 * Keeps one trace file behind a mutex, so blocks logged from different threads never interleave.
 * open truncates the file and forgets the last header. block appends bytes, raw or with control
 * bytes spelled out, and flushes after every block. close ends the last section with "]\n".
 */
#include "Controller/capture_file.h"

namespace plotdesk::controller {

std::string translatedByte(unsigned char byte) {
  static const char* const kNames[32] = {"<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>",
                                         "<BS>",  "<HT>",  "<LF>",  "<VT>",  "<FF>",  "<CR>",  "<SO>",  "<SI>",
                                         nullptr, "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>", "<SYN>", "<ETB>",
                                         "<CAN>", "<EM>",  "<SIB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>"};
  // Bytes below 32 that have a table entry get that name, and 127 gets <DEL>. Any other byte,
  // including every byte from 128 up, is written as itself.
  if (byte < 32 && kNames[byte]) return kNames[byte];
  if (byte == 127) return "<DEL>";
  return std::string(1, static_cast<char>(byte));
}

CaptureFile::~CaptureFile() { close(); }

bool CaptureFile::open(const char* path) {
  std::lock_guard lock(mu_);
  // A second open while a file is open keeps that file untouched and still reports success.
  if (file_) return true;
  if (!path) return false;
  file_ = std::fopen(path, "w");
  // With the header cleared, the first block after an open adopts its own header and prints none.
  if (file_) lastHeader_.clear();
  return file_ != nullptr;
}

void CaptureFile::close() {
  std::lock_guard lock(mu_);
  if (!file_) return;
  std::fputs("]\n", file_);
  std::fclose(file_);
  file_ = nullptr;
}

bool CaptureFile::isOpen() const {
  std::lock_guard lock(mu_);
  return file_ != nullptr;
}

void CaptureFile::block(const std::string& header, const char* bytes, size_t count, bool translate) {
  std::lock_guard lock(mu_);
  if (!file_) return;
  // Example with headers A, A, B: the first block writes only its bytes, the second appends bytes,
  // and the third writes "]\n", then "B", then its bytes.
  if (lastHeader_.empty()) lastHeader_ = header;
  if (header != lastHeader_) {
    lastHeader_ = header;
    std::fputs("]\n", file_);
    std::fputs(header.c_str(), file_);
  }
  if (translate) {
    for (size_t i = 0; i < count; ++i) std::fputs(translatedByte(static_cast<unsigned char>(bytes[i])).c_str(), file_);
  } else if (count > 0) {
    std::fwrite(bytes, 1, count, file_);
  }
  std::fflush(file_);
}

}  // namespace plotdesk::controller
