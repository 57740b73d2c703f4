/*
 * Checks the label byte frames. Each frame is a two-byte header, a big-endian payload length, the
 * payload, and a two-byte sum of the payload that wraps at 65536. labelPrintFrame builds the
 * payload from a LabelLayout and a text, heightCommands gives the size bytes alone, and
 * readyRequest is a fixed frame.
 */
#include "console/label/label_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plotdesk::console {
namespace {

// Hex bytes are joined by single spaces with none leading, so expectations compare as whole
// strings.
std::string hex(const Bytes& bytes) {
  std::string out;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", v);
    out += b;
  }
  return out;
}

struct FrameCase {
  const char* what;
  LabelLayout layout;
  std::string text;
  std::string expected;
};

// A layout with default values except its kind.
LabelLayout layout(LabelKind kind) {
  LabelLayout l;
  l.kind = kind;
  return l;
}

TEST(LabelFrames, FramesAsBytes) {
  LabelLayout wide = layout(LabelKind::Text);
  wide.offsetX = 20;
  LabelLayout badAlign = layout(LabelKind::Text);
  badAlign.align = 7;
  LabelLayout tallQr = layout(LabelKind::Qr);
  tallQr.qrHeight = 9;
  LabelLayout tallBar = layout(LabelKind::Barcode);
  tallBar.barHeight = 40;
  LabelLayout negative = layout(LabelKind::Text);
  negative.offsetX = -3;
  negative.offsetY = -2;
  // Each case compares the whole frame, so any change to a layout default, the length or the sum
  // shows up here.
  const std::vector<FrameCase> cases = {
      {"text", layout(LabelKind::Text), "A1",
       "12 AA 00 18 1B 40 1D 4C 70 00 1B 61 01 0A 0A 0A 0A 1C 21 03 1B 4D 06 41 31 0A 1D 0C 03 2C"},
      {"margin 160 dots", wide, "A1",
       "12 AA 00 18 1B 40 1D 4C A0 00 1B 61 01 0A 0A 0A 0A 1C 21 03 1B 4D 06 41 31 0A 1D 0C 03 5C"},
      {"align outside 0..2", badAlign, "",
       "12 AA 00 16 1B 40 1D 4C 70 00 1B 61 01 0A 0A 0A 0A 1C 21 03 1B 4D 06 0A 1D 0C 02 BA"},
      {"negative offsets", negative, "",
       "12 AA 00 12 1B 40 1D 4C 00 00 1B 61 01 1C 21 03 1B 4D 06 0A 1D 0C 02 22"},
      {"barcode", layout(LabelKind::Barcode), "7",
       "12 AA 00 20 1B 40 1D 4C 70 00 1B 61 01 0A 0A 0A 1D 68 50 1D 77 02 1D 66 00 1D 48 00 1D 6B 48 01 37 0A 1D 0C "
       "05 5D"},
      {"barcode height one byte", tallBar, "",
       "12 AA 00 1F 1B 40 1D 4C 70 00 1B 61 01 0A 0A 0A 1D 68 F8 1D 77 02 1D 66 00 1D 48 00 1D 6B 48 00 0A 1D 0C "
       "05 CD"},
      {"qr", tallQr, "Q",
       "12 AA 00 27 1B 40 1D 4C 40 00 1B 61 01 0A 13 50 48 01 01 13 50 48 02 02 13 50 48 03 07 13 50 48 04 02 51 "
       "00 13 50 48 05 0A 1D 0C 05 81"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(labelPrintFrame(c.layout, c.text)), c.expected) << c.what;
}

TEST(LabelFrames, TextHeightsAndSizeCommands) {
  // Inside a frame, and as the raw commands of the prepare step.
  const std::vector<std::pair<int, std::string>> frameSizes = {
      {1, "1C 21 02 1B 4D 04"}, {2, "1C 21 01 1B 4D 01"}, {3, "1C 21 00 1B 4D 00"},
      {4, "1C 21 03 1B 4D 06"}, {5, "1C 21 03 1B 4D 06"}, {0, "1C 21 02 1B 4D 04"}};
  for (const auto& [height, bytes] : frameSizes) {
    LabelLayout l;
    l.height = height;
    l.offsetY = 0;
    // Inside a frame, height 5 gives the same bytes as height 4, and height 0 the same as height
    // 1.
    EXPECT_NE(hex(labelPrintFrame(l, "")).find(bytes), std::string::npos) << "height " << height;
  }
  const std::vector<std::pair<int, std::string>> commands = {
      {1, "1C 21 02 1B 4D 04"}, {2, "1C 21 01 1B 4D 01"}, {3, "1C 21 00 1B 4D 00"},
      {4, "1C 21 03 1B 4D 06"}, {5, "1C 21 02 1B 4D 04"}};
  // As raw commands, height 5 gives the bytes of height 1, unlike inside a frame.
  for (const auto& [height, bytes] : commands) EXPECT_EQ(hex(heightCommands(height)), bytes) << "height " << height;
}

TEST(LabelFrames, ReadyRequestAndLongPayloads) {
  EXPECT_EQ(hex(readyRequest()), "12 AA 00 03 1D 72 01 00 90");
  // The sum wraps at 65536; a long barcode text keeps its one-byte length.
  const Bytes big(300, 0xFF);
  // 300 payload bytes give a 306-byte frame, adding 4 header bytes and the two sum bytes; the
  // length field reads 0x012C, which is 300.
  const Bytes framed = labelFrame(big);
  ASSERT_EQ(framed.size(), 306u);
  EXPECT_EQ(framed[2], 0x01);
  EXPECT_EQ(framed[3], 0x2C);
  EXPECT_EQ((framed[304] << 8) | framed[305], (300 * 255) % 65536);
  const Bytes bar = labelPrintFrame(layout(LabelKind::Barcode), std::string(300, '9'));
  // The 300-character text is cut to 255, so the barcode frame is 6 framing bytes, 31 other
  // payload bytes and 255 text bytes, with 0xFF as the length byte.
  EXPECT_EQ(bar.size(), 6u + 31u + 255u);
  EXPECT_EQ(bar[4 + 27], 0xFF);  // the text length byte
}

}  // namespace
}  // namespace plotdesk::console
