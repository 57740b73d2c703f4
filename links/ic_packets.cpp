/*
 * Builds the 512-byte packets of the inkjet-cutting job format, packs 1-bit raster rows into
 * 150-row nozzle blocks and derives page geometry from the settings. Each PacketBuffers call
 * rewrites one of its two buffers and returns a reference to it. A packet must therefore be sent
 * before the next call that uses the same buffer, and the order of calls decides which stale bytes
 * each packet carries.
 */
#include "links/ic_packets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plotdesk::ic {

namespace {

void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Touches only bytes 0 to 5, so every later field keeps what the buffer last held.
void stamp(Packet& p, std::uint8_t type) {
  std::memcpy(p.data(), "QKKJ", 4);
  p[4] = type;
  p[5] = 0;
}

}  // namespace

std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

PacketBuffers::PacketBuffers() {
  stamp(control_, 0);
  stamp(data_, 0);
}

const Packet& PacketBuffers::header() {
  stamp(control_, kHeader);
  putU32(&control_[6], 0xAAAAAAAAu);
  putU32(&control_[10], 0);
  return control_;
}

const Packet& PacketBuffers::pageStart(std::uint32_t wordsPerBlock, std::uint32_t printedLength) {
  stamp(control_, kPageStart);
  putU32(&control_[6], wordsPerBlock);
  putU32(&control_[10], printedLength);
  return control_;
}

const Packet& PacketBuffers::jobEnd() {
  stamp(control_, kJobEnd);
  // Bytes 10 to 13 are not written, so a job end sent after pageStart still carries that printed
  // length.
  putU32(&control_[6], 0xBBBBBBBBu);
  return control_;
}

const Packet& PacketBuffers::stateRequest() {
  stamp(control_, kStateRequest);
  putU32(&control_[6], 0xAAAAAAAAu);
  return control_;
}

const Packet& PacketBuffers::jobFinished() {
  stamp(control_, kJobFinished);
  putU32(&control_[6], 0xCCCCCCCCu);
  return control_;
}

const Packet& PacketBuffers::abort() {
  stamp(control_, kAbort);
  putU32(&control_[6], 0xCCCCCCCCu);
  return control_;
}

const Packet& PacketBuffers::nozzle(std::uint8_t label, std::uint32_t wordsLeft, std::string_view payload) {
  stamp(data_, label);
  putU32(&data_[6], wordsLeft);
  data_[10] = 0;
  data_[11] = 0;
  // A payload under 500 bytes leaves the tail of the previous data packet in place; a longer one
  // is cut at 500.
  std::memcpy(&data_[12], payload.data(), std::min(payload.size(), kPayloadSize));
  return data_;
}

const Packet& PacketBuffers::cutData(std::string_view payload) {
  stamp(data_, kCutData);
  const std::size_t n = std::min(payload.size(), kPayloadSize);
  std::memcpy(&data_[12], payload.data(), n);
  std::memset(&data_[12 + n], ';', kPayloadSize - n);
  return data_;
}

std::uint8_t nextPassLabel(std::uint8_t label) {
  // Alternates two passes, 1 giving 2 and 2 giving 1; 3 and 4 step down by one, and any other
  // label gives 255.
  if (label == 1) return 2;
  if (label >= 2 && label <= 4) return static_cast<std::uint8_t>(label - 1);
  return 255;
}

NozzleBlock::NozzleBlock(int width) : width_(width), bytes_(static_cast<std::size_t>((width + 1) / 2) * 20, 0) {}

Result<NozzleBlock> NozzleBlock::forWidth(int width) {
  // At the limit, 70800 columns are 35400 pairs of 20 bytes, exactly the 708000-byte block
  // capacity.
  if (width <= 0 || width > kMaxColumns) {
    return fail("Error: a raster of " + std::to_string(width) + " columns does not fit the print head's block (1 to " +
                std::to_string(kMaxColumns) + ").");
  }
  return NozzleBlock(width);
}

void NozzleBlock::clear() { std::fill(bytes_.begin(), bytes_.end(), 0); }

void NozzleBlock::addRow(const std::uint8_t* bits, long long row) {
  const int inBlock = static_cast<int>(row % kBlockRows);
  const int bit = static_cast<int>(row % 15);
  // Each 15-row slice of the block fills one 16-bit word, with the row number mod 15 as its bit.
  // For example, row 167 is row 17 of its block, slice 1, bit 2, so byte 2 of every pair gets mask
  // 4. Bit 15 of a word is never used.
  const std::size_t wordOffset = static_cast<std::size_t>(inBlock / 15) * 2 + static_cast<std::size_t>(bit / 8);
  const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
  const int pairs = (width_ + 1) / 2;
  // Four pairs per byte; a byte of paper is skipped whole. An odd width's
  // last pair reads the padding bit after the last pixel, which is paper.
  const int byteCount = (width_ + 7) / 8;
  for (int b = 0; b < byteCount; ++b) {
    const std::uint8_t v = bits[b];
    if (v == 0xFF) continue;
    for (int k = 0; k < 4; ++k) {
      const int pair = b * 4 + k;
      if (pair >= pairs) break;
      // Bits are only ORed in, so clear() must come before the rows of a new block.
      if (((v >> (6 - 2 * k)) & 3u) != 3u) bytes_[static_cast<std::size_t>(pair) * 20 + wordOffset] |= mask;
    }
  }
}

Result<Geometry> pageGeometry(double pageWidthMm, double pageLengthMm, double lengthScale) {
  if (!(lengthScale > 0.0) || !std::isfinite(lengthScale)) {
    return fail("Error: the machine's length scale (X-Offset) must be greater than 0.");
  }
  Geometry g;
  const double wholeMm = std::trunc(pageWidthMm);
  const double w = std::trunc(wholeMm * kDpi / 25.4);
  if (!(w >= 2.0)) return fail("Error: the page width gives no print columns.");
  // 70801 passes this check because an odd width drops by one, to 70800.
  if (w > kMaxColumns + 1.0) {
    return fail("Error: the page is wider than the print head's block holds (" + std::to_string(kMaxColumns) +
                " columns).");
  }
  g.rasterWidth = static_cast<int>(w);
  if (g.rasterWidth % 2 != 0) --g.rasterWidth;
  // 1200 mm is 47.2 inches; truncated plus one gives 48, already even. partMm is then 48 × 25.4 /
  // scale, which is 1219.2 at scale 1.
  const double inches = std::trunc(pageLengthMm / 25.4) + 1.0;
  if (!(inches >= 1.0) || inches > 1e6) return fail("Error: the page length is out of range.");
  g.pageInches = static_cast<int>(inches);
  if (g.pageInches % 2 != 0) ++g.pageInches;
  g.partMm = g.pageInches * 25.4 / lengthScale;
  // 50 inches leave 2 over whole 8-inch bands, so 300 rows; 48 inches leave none and keep the full
  // 1200-row band.
  g.lastRows = (g.pageInches % 8) * 150;
  if (g.lastRows == 0) g.lastRows = kBandRows;
  return g;
}

int narrowRasterWidth(int drawingWidth) {
  // 17.7165 is 1.5 mm at 300 dpi: 100 pixels give 117 + 1 = 118, and 101 give 119, raised to 120.
  int w = static_cast<int>(drawingWidth + 17.716535433070867) + 1;
  if (w % 2 != 0) ++w;
  return w;
}

}  // namespace plotdesk::ic
