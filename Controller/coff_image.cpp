/*
 * Reads a COFF file whole into a string and checks it before parse builds an image from it. The
 * checks cover the file header, its magic, the section count, the optional header and its magic,
 * the extent of the section table, and the data extent of each section to be sent, all against the
 * file size. The image keeps the bytes only after every check passes, which lets word and sentByte
 * read later without checks of their own. Each failure writes one line to errors and returns null.
 */
#include "Controller/coff_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace plotdesk::controller {
namespace {

// Bytes in the fixed file header and in one section-table entry.
constexpr uint64_t kFileHeaderSize = 20, kSectionHeaderSize = 40;

// These reads do no bounds check, so the caller must first prove that at + 1 (for u16) or at + 3
// (for u32) lies inside b.
uint16_t u16(const std::string& b, uint64_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

uint32_t u32(const std::string& b, uint64_t at) {
  return static_cast<uint32_t>(u16(b, at)) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}

}  // namespace

std::unique_ptr<CoffImage> CoffImage::load(const std::string& path, std::FILE* errors) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    std::fprintf(errors, "Error stating %s [%s]\n\r", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  std::string bytes;
  try {
    // A size too large to allocate throws here, and the catch turns that into an error line
    // instead of an exception.
    bytes.resize(static_cast<size_t>(st.st_size));
  } catch (...) {
    std::fprintf(errors, "Cannot create buffer to read file %s\n\r", path.c_str());
    return nullptr;
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    std::fprintf(errors, "Error opening %s [%s]\n\r", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  size_t done = 0;
  // Short reads loop until the stat size is filled, and EINTR retries. A read of 0 means the file
  // is now shorter than stat reported.
  while (done < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(errors, "Error reading %s [%s]\n\r", path.c_str(), n < 0 ? std::strerror(errno) : "file shrank");
      return nullptr;
    }
    done += static_cast<size_t>(n);
  }
  return parse(std::move(bytes), path, errors);
}

std::unique_ptr<CoffImage> CoffImage::parse(std::string bytes, const std::string& name, std::FILE* errors) {
  const uint64_t size = bytes.size();
  if (size < kFileHeaderSize) {
    std::fprintf(errors, "FILE HEADER truncated [FILE %s, %llu bytes]\n\r", name.c_str(),
                 static_cast<unsigned long long>(size));
    return nullptr;
  }
  const uint16_t magic = u16(bytes, 0);
  // Only two file magics are accepted, and each one fixes which optional-header magic is required
  // below.
  if (magic != 0x0093 && magic != 0x0166) {
    std::fprintf(errors, "FILE HEADER magic number error [FILE %04x]\n\r", magic);
    return nullptr;
  }
  const uint16_t count = u16(bytes, 2);
  // Capping count at kMaxSections keeps count * 40 at most 2000, so the table-extent sum below
  // cannot wrap.
  if (count > kMaxSections) {
    std::fprintf(errors, "Too many sections [FILE %i, LIMIT %i]\n\r", count, kMaxSections);
    return nullptr;
  }
  const uint64_t optionalSize = u16(bytes, 16);
  if (optionalSize != 0) {
    // The optional header must be able to hold its own 2-byte magic and must fit in the file.
    // Example: size 2 needs at least 22 bytes of file.
    if (optionalSize < 2 || kFileHeaderSize + optionalSize > size) {
      std::fprintf(errors, "OPTIONAL FILE HEADER truncated [SIZE %llu]\n\r",
                   static_cast<unsigned long long>(optionalSize));
      return nullptr;
    }
    const uint16_t optionalMagic = u16(bytes, kFileHeaderSize);
    if (optionalMagic != (magic == 0x0093 ? 0x0108 : 0x010B)) {
      std::fprintf(errors, "OPTIONAL FILE HEADER magic number error [FILE %04x]\n\r", optionalMagic);
      return nullptr;
    }
  }
  const uint64_t table = kFileHeaderSize + optionalSize;
  // Example: with no optional header and 3 sections, the table starts at 20, so the file needs 20
  // + 120 = 140 bytes.
  if (table + count * kSectionHeaderSize > size) {
    std::fprintf(errors, "SECTION TABLE truncated [SECTIONS %i, FILE %llu bytes]\n\r", count,
                 static_cast<unsigned long long>(size));
    return nullptr;
  }
  auto image = std::unique_ptr<CoffImage>(new CoffImage());
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = table + i * kSectionHeaderSize;
    CoffSection s;
    const char* raw = bytes.data() + at;
    // The name field is 8 bytes wide, and strnlen lets a name that fills all 8 bytes without a
    // terminator be read safely.
    s.name.assign(raw, strnlen(raw, 8));
    s.address = u32(bytes, at + 8);
    s.words = u32(bytes, at + 16);
    s.dataOffset = u32(bytes, at + 20);
    s.flags = u16(bytes, at + 36);
    // Only sections that will be sent have their data checked, and the check is done in 64 bits so
    // that words * 4 cannot wrap. Example: offset 0x100 with 0x10 words needs 256 + 64 = 320
    // bytes.
    if (s.sent() && static_cast<uint64_t>(s.dataOffset) + static_cast<uint64_t>(s.words) * 4 > size) {
      std::fprintf(errors, "SECTION %s data outside the file [OFFSET 0x%08x, WORDS 0x%08x, FILE %llu bytes]\n\r",
                   s.name.c_str(), s.dataOffset, s.words, static_cast<unsigned long long>(size));
      return nullptr;
    }
    image->sections_.push_back(std::move(s));
  }
  image->bytes_ = std::move(bytes);
  return image;
}

uint32_t CoffImage::word(const CoffSection& section, uint32_t index) const {
  // index must be below section.words, or the read falls outside the range that parse checked.
  return u32(bytes_, static_cast<uint64_t>(section.dataOffset) + static_cast<uint64_t>(index) * 4);
}

uint8_t CoffImage::sentByte(const CoffSection& section, uint64_t k) const {
  // Within each 4-byte group the byte index is reversed. k = 0 reads offset + 3, k = 1 reads
  // offset + 2, and k = 5 reads offset + 6.
  return static_cast<uint8_t>(bytes_[section.dataOffset + ((k & ~uint64_t{3}) | (3 - (k & 3)))]);
}

void CoffImage::printListing(const std::string& name, std::FILE* out) const {
  std::fprintf(out, "--COFF file %s\n\r", name.c_str());
  std::fprintf(out, "  Sections=%i\n\r", static_cast<int>(sections_.size()));
  for (const CoffSection& s : sections_) {
    // length here is the section's size in 32-bit words, not in bytes.
    std::fprintf(out, "    %-8s => address = 0x%08lx, length = 0x%08lx, file = 0x%08lx\n\r", s.name.c_str(),
                 static_cast<unsigned long>(s.address), static_cast<unsigned long>(s.words),
                 static_cast<unsigned long>(s.dataOffset));
  }
}

}  // namespace plotdesk::controller
