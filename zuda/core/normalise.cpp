/*
 * Copies the plot file in one pass, tracking the last pen letter written so that "PA" can take it
 * over.
 */
#include "zuda/core/normalise.h"

#include "zuda/core/label_text.h"

namespace zuda {

std::string normalise(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  char pen = 0;  // 'U' or 'D' of the last pen command written, 0 before any
  std::size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (c == ' ' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    char prev = out.empty() ? 0 : out.back();
    // The check looks at the last output character, so blanks between letters do not matter. For
    // example, "PD;PA10,10" becomes "PD;PD10,10".
    if (prev == 'P' && c == 'A') {
      if (pen != 0) out += pen;
      ++i;
      continue;
    }
    out += c;
    ++i;
    if (prev == 'P' && (c == 'U' || c == 'D')) pen = c;
    if (prev == 'L' && c == 'B') {
      LabelSpan span = findLabelEnd(in, i);
      // The label text and its terminator are copied verbatim, CR LF included.
      out.append(in.substr(i, span.next - i));
      i = span.next;
    }
  }
  return out;
}

}  // namespace zuda
