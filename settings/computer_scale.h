#pragma once
// The "Computer Scale" dialog of the IC page: a scale factor from a design
// size and the size the machine actually cut.
#include <string>

namespace plotdesk::settings {

struct ComputerScale {
  std::string design;  // as typed, "%0.2f" when opened
  std::string actual;

  static ComputerScale open(double design, double actual);
  // Both sizes above zero (a text without digits reads as 0).
  bool okEnabled() const;
  // design / actual, 0 while OK is disabled.
  double scale() const;
  std::string scaleText() const;  // "%f"
};

}  // namespace plotdesk::settings
