/*
 * Checks floatToTms and tmsToFloat against fixed pairs in each direction, then checks that a wide
 * sample of normal floats survives a round trip bit for bit. The fixed pairs include the edge
 * inputs: both zeros, NaN, the smallest denormal and both infinities.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "Controller/tms.h"

namespace plotdesk::controller {
namespace {

TEST(Tms, FromFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  // NaN and the smallest denormal give the same word as both zeros. Positive infinity gives the
  // word that tmsToFloat turns into the largest finite float.
  const std::vector<std::pair<float, uint32_t>> cases{
      {1.0f, 0x00000000u},  {0.5f, 0xFF000000u},  {-1.0f, 0xFF800000u}, {-2.0f, 0x00800000u},
      {-1.5f, 0x00C00000u}, {0.0f, 0x80000000u},  {-0.0f, 0x80000000u}, {inf, 0x7F7FFFFFu},
      {-inf, 0x7FFFFFFFu},  {std::numeric_limits<float>::quiet_NaN(), 0x80000000u},
      {std::numeric_limits<float>::denorm_min(), 0x80000000u}, {3.0f, 0x01400000u}};
  for (auto [value, tms] : cases) EXPECT_EQ(floatToTms(value), tms) << value;
}

TEST(Tms, ToFloat) {
  EXPECT_EQ(tmsToFloat(0x80000000u), 0.0f);
  EXPECT_EQ(tmsToFloat(0x80123456u), 0.0f);  // exponent -128 is zero whatever follows
  EXPECT_EQ(tmsToFloat(0x7F7FFFFFu), std::numeric_limits<float>::max());
  EXPECT_EQ(tmsToFloat(0x00C00000u), -1.5f);
}

TEST(Tms, RoundTripOverSampledNormalFloats) {
  // The counter makes sure the sampling really covered most patterns and did not skip them all.
  long checked = 0;
  // Every 61st bit pattern, both signs, all exponents.
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 61) {
    // The loop counter is 64-bit so that bits can pass 0xFFFFFFFF and end the loop; a 32-bit
    // counter would wrap around and never stop.
    float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
    if (!std::isnormal(value)) continue;
    ASSERT_EQ(std::bit_cast<uint32_t>(tmsToFloat(floatToTms(value))), static_cast<uint32_t>(bits)) << value;
    ++checked;
  }
  // A step of 61 visits about 70.4 million patterns. About 254 in 256 of them are normal, so
  // roughly 69.8 million should be checked.
  EXPECT_GT(checked, 60'000'000L);
}

}  // namespace
}  // namespace plotdesk::controller
