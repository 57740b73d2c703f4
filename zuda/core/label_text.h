// Where a label's text ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace zuda {

struct LabelSpan {
  std::size_t textEnd;  // end of the text itself
  std::size_t next;     // where reading continues (past ";" or CR LF)
};

// The text starting at begin (just after "LB") runs up to the first ";", the
// first CR LF, or the first "PU" followed by a digit, else to the end.
LabelSpan findLabelEnd(std::string_view s, std::size_t begin);

}  // namespace zuda
