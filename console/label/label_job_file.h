#pragma once
// What a label job file says beside its cut: the labels to stick before the
// cut, the receipt points and the material value, and the receipt files made
// from them.
//
// The file is read as text lines (CR LF or LF):
//   "AM<a>,<m>;"      the material value m (its second value)
//   "SP0;"            a label follows:
//   "PU<x>,<y>;"        its place in millimetres
//   "DT..."             its text terminator definition
//   "[LB]<text><t>;"    its text: the line less an "LB" in front and the
//                       terminator and ';' at its end
//   "SP1;"            a receipt point follows: a "PU" line, then
//   "PD<x>,<y>;"        the point in millimetres
// Anything else is cut data and is skipped.
#include <string>
#include <string_view>
#include <vector>

#include "console/label/label_sequence.h"

namespace plotdesk::console {

struct ReceiptPoint {
  double x = 0.0, y = 0.0;  // millimetres
  bool operator==(const ReceiptPoint&) const = default;
};

struct LabelJob {
  std::vector<LabelEntry> labels;
  std::vector<ReceiptPoint> receiptPoints;
  double material = 0.0;
};

LabelJob parseLabelJob(std::string_view text);

struct ReceiptSettings {
  double offsetX = 2500.0;  // ReceiptOffsetX
  double length = 2500.0;   // ReceiptLength
};

// The two receipt plot files, kReceiptFileNames in the program folder. A point
// lies at X = material + offsetX + px: points with X below `length` go to the
// first file, the others to the second, moved back by `length` (the second
// sheet continues the first). Each file starts "SP1;\n" and draws each point
// as "PU" X·40 "," Y·40 ";\n", "PD" the same, "PU;\n", "CL;\n"; the first ends
// "DT1;\n" when the second has points (more follows), else "DT0;\n"; the
// second ends "DT0;\n". A file without points is empty.
struct ReceiptFiles {
  std::string first, second;
};
inline constexpr const char* kReceiptFileNames[2] = {"Receipt1.plt", "Receipt2.plt"};

ReceiptFiles receiptFiles(const LabelJob& job, const ReceiptSettings& settings);

}  // namespace plotdesk::console
