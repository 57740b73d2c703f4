#pragma once
// Reads HPGL bytes into command records.
//
// The reader is loose on purpose: a command is a run of letters, its numbers
// are the decimal tokens that follow it, up to ";" or a line feed. Letters
// that follow letters join the name, so "PUPA" is one command.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ovhpgl/kernel/kernel.h"

namespace ovhpgl {

inline constexpr size_t kMaxNameLength = 9;
inline constexpr size_t kMaxTokenLength = 511;
inline constexpr size_t kMaxLabelLength = 511;
inline constexpr char kEndOfText = '\x03';

struct CommandRecord {
  std::string name;   // at most kMaxNameLength characters
  std::string label;  // "LB" only, at most kMaxLabelLength bytes
  std::vector<double> numbers;
  int pen = 1;
  // The numbers in pairs (x, y); an odd last number is ignored.
  std::vector<ovk::Pt> points() const;
};

std::vector<CommandRecord> readCommands(std::string_view bytes);

// Decimal conversion independent of the locale: leading blanks, an optional
// sign, digits with an optional decimal point; the first other character
// ends the number; no digits give 0.
double parseDecimal(std::string_view text);

// Command names compare without regard to case.
bool sameName(std::string_view a, std::string_view b);

}  // namespace ovhpgl
