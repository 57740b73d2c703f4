#pragma once
// The byte frames the label printer takes: 12 AA, a big-endian payload
// length, the payload, and a big-endian 16-bit sum of the payload bytes.
#include <cstdint>
#include <string_view>
#include <vector>

namespace plotdesk::console {

using Bytes = std::vector<uint8_t>;

enum class LabelKind { Text = 0, Barcode = 1, Qr = 2 };

// The label layout of QM_LabelSet (offsets in millimetres, 8 dots each).
struct LabelLayout {
  int offsetX = 14, offsetY = 4, height = 4;
  int bold = 0, italic = 0, underline = 0, align = 1;
  LabelKind kind = LabelKind::Text;
  int barOffsetX = 14, barOffsetY = 3, barHeight = 10;
  int qrOffsetX = 8, qrOffsetY = 1, qrHeight = 5;
};

// Values the frames cannot carry are brought into range: Align outside 0..2
// becomes 1, QrHeight at most 7, BarHeight 1..31 (one byte of dots), offsets
// at least 0, Height at least 1.
LabelLayout clampedLayout(LabelLayout layout);

// Frames `payload`; a payload longer than 65535 bytes is cut there.
Bytes labelFrame(const Bytes& payload);

// The frame that prints `text` with `layout` (clamped first). Barcode text
// longer than 255 bytes is cut, its length being one byte.
Bytes labelPrintFrame(const LabelLayout& layout, std::string_view text);

// The request asked to learn whether the printer is ready.
Bytes readyRequest();

// The two raw size commands (character size, then font) for a text height.
Bytes heightCommands(int height);

}  // namespace plotdesk::console
