/*
 * Table-driven CRC: the constructor builds a 256-entry table for the model, then update folds each
 * byte into the register with one look-up. Reflected models shift right with the bit-reversed
 * polynomial and index by the low byte. Other models shift left and index by the top byte.
 */
#include "platform/crc.h"

namespace plotdesk {

// Reverses the low `width` bits: with width 4, 0b0001 becomes 0b1000.
uint32_t CrcEngine::reflect(uint32_t value, int width) {
  uint32_t out = 0;
  for (int i = 0; i < width; ++i) {
    if (value & (1u << i)) out |= 1u << (width - 1 - i);
  }
  return out;
}

CrcEngine::CrcEngine(const CrcModel& model)
    : model_(model), mask_(model.width >= 32 ? 0xFFFFFFFFu : (1u << model.width) - 1) {
  if (model_.width < 8) model_.width = 8;
  if (model_.width > 32) model_.width = 32;
  const uint32_t top = 1u << (model_.width - 1);
  for (uint32_t byte = 0; byte < 256; ++byte) {
    if (model_.reflected) {
      // Reflected registers shift right with the reflected polynomial.
      const uint32_t poly = reflect(model_.polynomial & mask_, model_.width);
      uint32_t r = byte;
      for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ poly : r >> 1;
      table_[byte] = r & mask_;
    } else {
      // The byte starts in the register's top eight bits, so for width 16 it is shifted left by 8.
      uint32_t r = byte << (model_.width - 8);
      for (int bit = 0; bit < 8; ++bit) r = (r & top) ? (r << 1) ^ model_.polynomial : r << 1;
      table_[byte] = r & mask_;
    }
  }
  reset();
}

void CrcEngine::update(const void* data, size_t count) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t r = register_;
  if (model_.reflected) {
    for (size_t i = 0; i < count; ++i) r = (r >> 8) ^ table_[(r ^ p[i]) & 0xFF];
  } else {
    const int shift = model_.width - 8;
    // Masking keeps the left shift from carrying bits above the model's width.
    for (size_t i = 0; i < count; ++i) r = ((r << 8) ^ table_[((r >> shift) ^ p[i]) & 0xFF]) & mask_;
  }
  register_ = r;
}

uint32_t CrcEngine::value() const {
  // A reflected register already holds the reflected output.
  return (register_ ^ model_.finalXor) & mask_;
}

uint16_t CrcEngine::crc16(std::string_view bytes) {
  CrcEngine e(kCrc16);
  e.update(bytes);
  return static_cast<uint16_t>(e.value());
}

}  // namespace plotdesk
