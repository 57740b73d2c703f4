/*
 * Builds the byte frames sent to the label printer. labelPrintFrame clamps the layout and builds a
 * payload: offset, alignment and feed bytes, then the text, barcode or QR commands with the text,
 * then fixed trailer bytes. labelFrame wraps that payload with a header, its length and a
 * checksum. The size helpers map a text height to a pair of command bytes, with a separate mapping
 * inside a frame.
 */
#include "console/label/label_frames.h"

#include <algorithm>

namespace plotdesk::console {
namespace {

struct SizeBytes {
  uint8_t characterSize, font;
};

// The raw size commands of a text height: 1 and unknown heights share a pair.
SizeBytes sizeFor(int height) {
  switch (height) {
    case 2: return {1, 1};
    case 3: return {0, 0};
    case 4: return {3, 6};
    default: return {2, 4};
  }
}

// Inside a label frame the unknown heights print as the largest size.
SizeBytes frameSizeFor(int height) {
  switch (height) {
    case 1: return {2, 4};
    case 2: return {1, 1};
    case 3: return {0, 0};
    default: return {3, 6};
  }
}

void append(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

void appendMarginAndAlign(Bytes& out, int offsetMm, int align, int lineFeeds) {
  // Millimetres become dots at 8 per mm, sent low byte first, e.g. 14 mm gives 112, sent as 0x70,
  // 0x00.
  const int dots = std::clamp(offsetMm * 8, 0, 0xFFFF);
  append(out, {0x1B, 0x40, 0x1D, 0x4C, static_cast<uint8_t>(dots & 0xFF), static_cast<uint8_t>(dots >> 8)});
  append(out, {0x1B, 0x61, static_cast<uint8_t>(align)});
  // The Y offset is sent as that many line feeds, at most 255.
  out.insert(out.end(), static_cast<size_t>(std::clamp(lineFeeds, 0, 255)), 0x0A);
}

void appendText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

LabelLayout clampedLayout(LabelLayout l) {
  if (l.align < 0 || l.align > 2) l.align = 1;
  l.qrHeight = std::clamp(l.qrHeight, 0, 7);
  l.barHeight = std::clamp(l.barHeight, 1, 31);  // 8 dots each in one byte
  l.height = std::max(l.height, 1);
  for (int* v : {&l.offsetX, &l.offsetY, &l.barOffsetX, &l.barOffsetY, &l.qrOffsetX, &l.qrOffsetY}) {
    *v = std::max(*v, 0);
  }
  return l;
}

Bytes labelFrame(const Bytes& payload) {
  // The length counts only the payload, big-endian, e.g. 300 bytes give 0x01, 0x2C.
  const size_t n = std::min<size_t>(payload.size(), 0xFFFF);
  Bytes out{0x12, 0xAA, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)};
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += payload[i];
  out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
  // The sum wraps to 16 bits, e.g. 70000 is sent as 4464, that is 0x11, 0x70.
  sum &= 0xFFFF;
  append(out, {static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum & 0xFF)});
  return out;
}

Bytes labelPrintFrame(const LabelLayout& raw, std::string_view text) {
  const LabelLayout l = clampedLayout(raw);
  Bytes p;
  switch (l.kind) {
    case LabelKind::Text: {
      appendMarginAndAlign(p, l.offsetX, l.align, l.offsetY);
      const SizeBytes s = frameSizeFor(l.height);
      append(p, {0x1C, 0x21, s.characterSize, 0x1B, 0x4D, s.font});
      appendText(p, text);
      break;
    }
    case LabelKind::Barcode: {
      appendMarginAndAlign(p, l.barOffsetX, l.align, l.barOffsetY);
      // The text is cut before its length byte is written, so that byte and the text sent agree.
      if (text.size() > 255) text = text.substr(0, 255);
      // After clamping barHeight is at most 31, so barHeight * 8 is at most 248 and fits one byte.
      append(p, {0x1D, 0x68, static_cast<uint8_t>(l.barHeight * 8)});
      append(p, {0x1D, 0x77, 0x02, 0x1D, 0x66, 0x00, 0x1D, 0x48, 0x00});
      append(p, {0x1D, 0x6B, 0x48, static_cast<uint8_t>(text.size())});
      appendText(p, text);
      break;
    }
    case LabelKind::Qr: {
      appendMarginAndAlign(p, l.qrOffsetX, l.align, l.qrOffsetY);
      append(p, {0x13, 0x50, 0x48, 0x01, 0x01, 0x13, 0x50, 0x48, 0x02, 0x02});
      // qrHeight is 0..7 after clamping and is sent as one byte.
      append(p, {0x13, 0x50, 0x48, 0x03, static_cast<uint8_t>(l.qrHeight)});
      append(p, {0x13, 0x50, 0x48, 0x04, 0x02});
      appendText(p, text);
      // A zero byte ends the QR text before the closing command.
      append(p, {0x00, 0x13, 0x50, 0x48, 0x05});
      break;
    }
  }
  // Every kind ends with the same trailer before framing.
  append(p, {0x0A, 0x1D, 0x0C});
  return labelFrame(p);
}

// The request is already framed: length 3, and a checksum of 0x1D + 0x72 + 0x01 = 0x90, as
// labelFrame would give.
Bytes readyRequest() { return {0x12, 0xAA, 0x00, 0x03, 0x1D, 0x72, 0x01, 0x00, 0x90}; }

Bytes heightCommands(int height) {
  // Here an unknown height maps like height 1, while labelPrintFrame maps it like height 4.
  const SizeBytes s = sizeFor(height);
  return {0x1C, 0x21, s.characterSize, 0x1B, 0x4D, s.font};
}

}  // namespace plotdesk::console
