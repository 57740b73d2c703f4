/*
 * Builds the controller's command lines with locale-free number text and takes the numeric value
 * out of its echoed replies. The three format helpers join head, number and tail, and the cmd
 * functions build the vocabulary from them. parseReply gives nothing until the number is followed
 * by a line end or the prompt, so a caller can retry it as more text arrives.
 */
#include "console/command_link.h"

#include <cctype>

#include "platform/numbers.h"

namespace plotdesk::console {

std::string formatIntCommand(std::string_view head, int n, std::string_view tail) {
  std::string s(head);
  s += formatInt(n);
  s += tail;
  return s;
}

// Four decimals, as "%.4f": 12.5 becomes "12.5000".
std::string formatRealCommand(std::string_view head, double x, std::string_view tail) {
  std::string s(head);
  s += formatFixed(x, 4);
  s += tail;
  return s;
}

std::string formatPairCommand(std::string_view head, double x, double y, std::string_view tail) {
  std::string s(head);
  s += formatFixed(x, 4);
  s += ',';
  s += formatFixed(y, 4);
  s += tail;
  return s;
}

namespace {

std::string upper(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Example: command "?VR(614)\r\n" and received "?VR(614)\r\n12.5\r\n>" find the echo at 0,
// scanning starts after its 10 bytes, reads "12.5" and stops at '\r', giving 12.5.
std::optional<double> parseReply(std::string_view command, std::string_view received) {
  if (received.empty() || command.empty()) return std::nullopt;
  const std::string text = upper(received);
  const size_t echo = text.find(upper(command));
  if (echo == std::string::npos) return std::nullopt;
  size_t i = echo + command.size();
  while (i < text.size() && !isDigit(text[i])) ++i;
  if (i >= text.size()) return std::nullopt;
  // A '-' just before the first digit makes the number negative, but only if it lies after the
  // echo.
  const size_t start = (i > 0 && text[i - 1] == '-' && i - 1 >= echo + command.size()) ? i - 1 : i;
  while (i < text.size() && isDigit(text[i])) ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  // A number is whole only once its line has ended: more digits may still come.
  size_t end = i;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
  // Text ending after the number or trailing blanks may still grow, so nothing is returned yet.
  if (end >= text.size()) return std::nullopt;
  // Any other byte after the number rejects the reply: "12.5x" gives nothing.
  if (text[end] != '\r' && text[end] != '\n' && text[end] != '>') return std::nullopt;
  // Passing through float keeps single precision: "0.1" returns 0.100000001490116..., not 0.1.
  return static_cast<double>(static_cast<float>(parseReal(std::string_view(text).substr(start, i - start))));
}

namespace cmd {

// output(21, 1) gives "OP(21,1)\r\n".
std::string output(int number, int n) { return formatIntCommand("OP(" + formatInt(number) + ",", n, ")\r\n"); }
std::string input(int number) { return "?IN(" + formatInt(number) + ")\r\n"; }
std::string readVr(int number) { return "?VR(" + formatInt(number) + ")\r\n"; }
std::string readOh(int number) { return "?OH(" + formatInt(number) + ")\r\n"; }
// setVr(614, 2.5) gives "VR(614)=2.5000\r\n".
std::string setVr(int number, double x) { return formatRealCommand("VR(" + formatInt(number) + ")=", x, "\r\n"); }
std::string setVrInt(int number, int n) { return formatIntCommand("VR(" + formatInt(number) + ")=", n, "\r\n"); }
std::string moveAbs(double x, double y) { return formatPairCommand("MOVEABS(", x, y, ")\r\n"); }
std::string movePos(double x, double y) { return formatPairCommand("MOVEPOS(", x, y, ")\r\n"); }

}  // namespace cmd

}  // namespace plotdesk::console
