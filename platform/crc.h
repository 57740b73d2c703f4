#pragma once
// Table-driven CRC of up to 32 bits. A model's table is built once when the
// engine is made; each byte then costs one table look-up.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plotdesk {

struct CrcModel {
  int width = 16;          // 8..32 bits
  uint32_t polynomial = 0;
  uint32_t initial = 0;
  bool reflected = false;  // input and output reflected
  uint32_t finalXor = 0;
};

// "CRC-16" of the controller's file download and program loader:
// polynomial 0x8005, initial 0, not reflected, no final XOR (check 0xFEE8).
inline constexpr CrcModel kCrc16{16, 0x8005, 0, false, 0};

class CrcEngine {
 public:
  explicit CrcEngine(const CrcModel& model = kCrc16);
  void reset() { register_ = model_.reflected ? reflect(model_.initial, model_.width) : model_.initial; }
  void update(const void* data, size_t count);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  uint32_t value() const;

  // One-shot CRC-16 of `bytes`.
  static uint16_t crc16(std::string_view bytes);

 private:
  static uint32_t reflect(uint32_t value, int width);

  CrcModel model_;
  uint32_t mask_;
  uint32_t register_ = 0;
  std::array<uint32_t, 256> table_{};
};

}  // namespace plotdesk
