// Stage 1: a plot file in one compact line.
#pragma once

#include <string>
#include <string_view>

namespace zuda {

// Drops blanks, carriage returns and line feeds and turns "PA" into "PU" or
// "PD" after the pen command in force (the "A" is dropped when there is none).
// A label's text after "LB" is copied untouched up to its terminator (";", CR
// LF, or "PU" followed by a digit), so labels keep their blanks.
std::string normalise(std::string_view file);

}  // namespace zuda
