#pragma once
// The job format of inkjet-cutting machines: 512-byte packets that start with
// "QKKJ", the packet type in byte 4 and 0 in byte 5; numbers little-endian.
//
//   7 header     6-9 AA AA AA AA, 10-13 0
//   3 page start 6-9 words per block, 10-13 printed length in 1/40 mm
//   1, 2 nozzle  byte 4 the pass label, 6-9 words of the block still to send,
//                10-11 0, 12-511 up to 500 bytes of the block
//   5 job end    6-9 BB BB BB BB
//   8 cut data   12-511 500 bytes of the cut file, ';' after its end
//   255 state request 6-9 AA.., 9 job finished and 10 abort 6-9 CC..
//
// Control packets (header, page start, end, state, finished, abort) share one
// buffer and nozzle and cut packets another; a field a packet does not set
// keeps what the previous packet of its buffer held. Machines read these
// stale bytes, so they are kept exactly.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace plotdesk::ic {

inline constexpr std::size_t kPacketSize = 512;
inline constexpr std::size_t kPayloadSize = 500;
inline constexpr int kBlockRows = 150;
inline constexpr int kBandRows = 1200;
inline constexpr int kDpi = 300;
inline constexpr std::size_t kBlockCapacity = 708000;
inline constexpr int kMaxColumns = 70800;

enum PacketType : std::uint8_t {
  kNozzleLast = 1,
  kNozzleFirst = 2,
  kPageStart = 3,
  kJobEnd = 5,
  kHeader = 7,
  kCutData = 8,
  kJobFinished = 9,
  kAbort = 10,
  kStateRequest = 255,
};

using Packet = std::array<std::uint8_t, kPacketSize>;

std::uint32_t readU32(const std::uint8_t* p);

class PacketBuffers {
 public:
  PacketBuffers();
  const Packet& header();
  const Packet& pageStart(std::uint32_t wordsPerBlock, std::uint32_t printedLength);
  const Packet& jobEnd();
  const Packet& stateRequest();
  const Packet& jobFinished();
  const Packet& abort();
  // Nozzle data: label, words left, then `payload` (at most 500 bytes) over the
  // start of the payload area; bytes after it keep the previous packet's.
  const Packet& nozzle(std::uint8_t label, std::uint32_t wordsLeft, std::string_view payload);
  // Cut data: `payload` (at most 500 bytes), the rest of the payload area ';'.
  const Packet& cutData(std::string_view payload);

 private:
  Packet control_{};
  Packet data_{};
};

// The pass label that follows `label` (2 passes per block).
std::uint8_t nextPassLabel(std::uint8_t label);

// Nozzle words of one 150-row block: 10 words of 16 bits per pair of raster
// columns; a pair is ink when either pixel is.
class NozzleBlock {
 public:
  // Refuses widths the block buffer cannot hold.
  static Result<NozzleBlock> forWidth(int width);
  // Adds one 1-bit row (MSB first, 0 ink) with global row number `row`.
  void addRow(const std::uint8_t* bits, long long row);
  void clear();
  std::size_t byteCount() const { return bytes_.size(); }
  std::string_view bytes() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

 private:
  explicit NozzleBlock(int width);
  int width_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// Page geometry from the settings.
struct Geometry {
  int rasterWidth = 0;   // W, pixels across, even
  int pageInches = 0;    // L, even
  double partMm = 0.0;   // S, millimetres of drawing per page
  int lastRows = 1200;   // R, rows of a last band that does not end the drawing
};

// Fails for a page width giving no column and for a length scale that is not
// positive, which would divide by zero.
Result<Geometry> pageGeometry(double pageWidthMm, double pageLengthMm, double lengthScale);
// The raster width for a drawing of `drawingWidth` pixels narrower than the
// page: 1.5 mm more, even.
int narrowRasterWidth(int drawingWidth);

}  // namespace plotdesk::ic
