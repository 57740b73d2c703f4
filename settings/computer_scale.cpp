/*
 * Keeps the dialog's design and actual sizes as editable text and derives the scale from their
 * parsed values, giving 0 unless both are above zero.
 */
#include "settings/computer_scale.h"

#include "platform/numbers.h"

namespace plotdesk::settings {

ComputerScale ComputerScale::open(double design, double actual) {
  return {formatFixed(design, 2), formatFixed(actual, 2)};
}

bool ComputerScale::okEnabled() const { return parseReal(design) > 0 && parseReal(actual) > 0; }

// E.g. design 100 and actual 98 give 1.0204081..., which scaleText shows as 1.020408.
double ComputerScale::scale() const { return okEnabled() ? parseReal(design) / parseReal(actual) : 0.0; }

std::string ComputerScale::scaleText() const { return formatFixed(scale(), 6); }

}  // namespace plotdesk::settings
