#pragma once
// The controller's 32-bit float format: bits 31-24 exponent e (two's
// complement), bit 23 sign s, bits 22-0 fraction f; the value is
// (1 + f/2^23)*2^e for s = 0 and (-2 + f/2^23)*2^e for s = 1; e = -128 is zero.
#include <cstdint>

namespace plotdesk::controller {

// Exact for every normal float; zero, denormals and NaN give 0x80000000,
// +inf 0x7F7FFFFF and -inf 0x7FFFFFFF.
uint32_t floatToTms(float value);
// The exact inverse for every value that came from a normal float.
float tmsToFloat(uint32_t tms);

}  // namespace plotdesk::controller
