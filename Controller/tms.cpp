/*
 * Converts between IEEE single floats and the controller's 32-bit float format by reusing the IEEE
 * exponent and, for negatives, rewriting the fraction.
 */
#include "Controller/tms.h"

#include <bit>
#include <cmath>

namespace plotdesk::controller {

uint32_t floatToTms(float value) {
  constexpr uint32_t kZero = 0x80000000u;
  if (std::isnan(value)) return kZero;
  if (std::isinf(value)) return value > 0 ? 0x7F7FFFFFu : 0x7FFFFFFFu;
  uint32_t bits = std::bit_cast<uint32_t>(value);
  int biased = static_cast<int>((bits >> 23) & 0xFF);
  uint32_t fraction = bits & 0x7FFFFFu;
  if (biased == 0) return kZero;  // zero and denormals
  int e = biased - 127;
  bool negative = (bits >> 31) != 0;
  uint32_t sign = 0;
  if (negative) {
    sign = 1;
    // -(1 + m)*2^e = (-2 + (1 - m))*2^e; -(1)*2^e = (-2 + 0)*2^(e-1).
    if (fraction == 0) {
      e -= 1;
    } else {
      fraction = (1u << 23) - fraction;
    }
  }
  // -1.5f has e = 0 and fraction 0x400000, which becomes 0x800000 - 0x400000 = 0x400000, giving
  // 0x00C00000; normal exponents stay above -128, so none collides with zero.
  return (static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(e))) << 24) | (sign << 23) | fraction;
}

float tmsToFloat(uint32_t tms) {
  int e = static_cast<int8_t>(static_cast<uint8_t>(tms >> 24));
  if (e == -128) return 0.0f;
  double f = static_cast<double>(tms & 0x7FFFFFu) / 8388608.0;
  double mantissa = (tms & 0x800000u) ? -2.0 + f : 1.0 + f;
  return static_cast<float>(std::ldexp(mantissa, e));
}

}  // namespace plotdesk::controller
