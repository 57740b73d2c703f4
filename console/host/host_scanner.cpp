/*
 * Finds the host's two-letter commands in one block of bytes. scanHostBlock walks the block a byte
 * at a time. pairAt matches a code against kPairs, case-sensitively. A parameterless command must
 * be followed by ';' or a letter. For other commands, readParameter collects the parameter text
 * and fillParameters turns it into HostCommand fields. Bytes that start no command are skipped.
 * Scanning stops after the first command for which endsBlock is true, so only SJ, VP and FL can be
 * followed by more commands in the same block.
 */
#include "console/host/host_scanner.h"

#include <optional>

#include "platform/numbers.h"

namespace plotdesk::console {
namespace {

struct Pair {
  char first, second;
  HostCommandKind kind;
};

// Matching is case-sensitive, so "oa" is not a command. No two entries share both letters, so
// their order does not matter.
constexpr Pair kPairs[] = {
    {'O', 'A', HostCommandKind::OA}, {'O', 'H', HostCommandKind::OH}, {'O', 'S', HostCommandKind::OS},
    {'P', 'U', HostCommandKind::PU}, {'S', 'J', HostCommandKind::SJ}, {'E', 'J', HostCommandKind::EJ},
    {'C', 'B', HostCommandKind::CB}, {'V', 'P', HostCommandKind::VP}, {'F', 'L', HostCommandKind::FL},
    {'F', 'F', HostCommandKind::FF}, {'P', 'F', HostCommandKind::PF}, {'C', 'C', HostCommandKind::CC},
};

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The caller ensures i + 1 < b.size(), so both bytes exist.
std::optional<HostCommandKind> pairAt(std::string_view b, size_t i) {
  for (const Pair& p : kPairs) {
    if (b[i] == p.first && b[i + 1] == p.second) return p.kind;
  }
  return std::nullopt;
}

bool takesNoParameters(HostCommandKind k) {
  switch (k) {
    case HostCommandKind::OA: case HostCommandKind::OH: case HostCommandKind::OS:
    case HostCommandKind::EJ: case HostCommandKind::CB: case HostCommandKind::FF:
    case HostCommandKind::CC:
      return true;
    default:
      return false;
  }
}

bool takesText(HostCommandKind k) { return k == HostCommandKind::SJ || k == HostCommandKind::PF; }

struct Parameter {
  std::string text;  // CR/LF removed, blanks trimmed at both ends
  size_t next;       // where the scan goes on
};

// Numbers end at ';' or a letter (the letter may start the next command);
// texts end at ';' or ETX. A zero byte ends both, as the end of the block does.
Parameter readParameter(std::string_view b, size_t from, bool text) {
  std::string out;
  size_t i = from;
  for (; i < b.size(); ++i) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c == ';' || c == 0) break;
    // A text parameter may hold letters, so only ';', ETX (3) or a zero byte ends it. A number
    // ends at the first letter: "PU400,800OA" stops at 'O', and the scan then finds OA.
    if (text ? c == 3 : isLetter(c)) break;
    // Line breaks inside a parameter are dropped rather than ending it.
    if (c == '\r' || c == '\n') continue;
    out.push_back(static_cast<char>(c));
  }
  size_t next = i;
  // A ';' or ETX terminator is consumed. A letter or zero byte is not, so the scan looks at it
  // again as a possible command start.
  if (i < b.size() && (b[i] == ';' || b[i] == 3)) next = i + 1;
  size_t start = 0;
  while (start < out.size() && isBlank(out[start])) ++start;
  size_t end = out.size();
  while (end > start && isBlank(out[end - 1])) --end;
  return {out.substr(start, end - start), next};
}

// Two values split at the first ',' or blank; both must be there.
bool splitTwo(const std::string& text, std::string& first, std::string& second) {
  // "400, 800" cuts at ',' into "400" and " 800", and the blank before 800 is then removed; "400
  // 800" cuts at the blank.
  const size_t cut = text.find_first_of(", ");
  if (cut == std::string::npos) return false;
  first = text.substr(0, cut);
  second = text.substr(cut + 1);
  size_t s = 0;
  while (s < second.size() && isBlank(second[s])) ++s;
  second.erase(0, s);
  return !first.empty() && !second.empty();
}

std::optional<HostJog> jogDirection(std::string_view text) {
  // Only these exact uppercase forms are accepted. The direction comes from the first value alone.
  if (text == "+X") return HostJog::XPlus;
  if (text == "-X") return HostJog::XMinus;
  if (text == "+Y") return HostJog::YPlus;
  if (text == "-Y") return HostJog::YMinus;
  return std::nullopt;
}

// Fills `cmd` from its parameter text; false when the command does nothing.
bool fillParameters(HostCommand& cmd, const std::string& text) {
  std::string a, b;
  switch (cmd.kind) {
    case HostCommandKind::PU:
      if (!splitTwo(text, a, b)) return false;
      cmd.x = parseReal(a);
      cmd.y = parseReal(b);
      return true;
    case HostCommandKind::VP:
      if (!splitTwo(text, a, b)) return false;
      cmd.number = parseInt(a);
      cmd.value = parseInt(b);
      return true;
    case HostCommandKind::SJ: {
      if (!splitTwo(text, a, b)) return false;
      const auto dir = jogDirection(a);
      if (!dir) return false;
      cmd.direction = *dir;
      return true;
    }
    case HostCommandKind::FL:
      // FL and PF take the whole text as one value; only empty text is rejected.
      if (text.empty()) return false;
      cmd.length = parseReal(text);
      return true;
    case HostCommandKind::PF:
      if (text.empty()) return false;
      cmd.fileName = text;
      return true;
    default:
      // Parameterless kinds never reach here, since scanHostBlock handles them before calling
      // this.
      return false;
  }
}

}  // namespace

bool endsBlock(HostCommandKind kind) {
  // SJ, VP and FL only set state or an output, so the block goes on after them; every other kind
  // ends it.
  return kind != HostCommandKind::SJ && kind != HostCommandKind::VP && kind != HostCommandKind::FL;
}

std::string_view commandName(HostCommandKind kind) {
  static constexpr std::string_view kNames[] = {"OA", "OH", "OS", "PU", "SJ", "EJ",
                                                "CB", "VP", "FL", "FF", "PF", "CC"};
  // Indexes by enum value, so kNames must keep HostCommandKind's order.
  return kNames[static_cast<int>(kind)];
}

std::vector<HostCommand> scanHostBlock(std::string_view block) {
  // Only the bytes of this read count: nothing of an earlier, longer block.
  if (block.size() > kHostBlockSize) block = block.substr(0, kHostBlockSize);
  std::vector<HostCommand> commands;
  size_t i = 0;
  // A code needs two bytes, so a lone final byte is never examined.
  while (i + 1 < block.size()) {
    const auto kind = pairAt(block, i);
    if (!kind) {
      ++i;
      continue;
    }
    const size_t after = i + 2;
    HostCommand cmd;
    cmd.kind = *kind;
    if (takesNoParameters(*kind)) {
      // "OA;" and "OAPU..." count, but "OA1" or "OA" at the block's end does not; scanning then
      // resumes one byte later.
      const bool terminated = after < block.size() &&
                              (block[after] == ';' || isLetter(static_cast<unsigned char>(block[after])));
      if (!terminated) {
        ++i;
        continue;
      }
      commands.push_back(std::move(cmd));
      return commands;  // every parameterless command answers, prints or closes
    }
    const Parameter param = readParameter(block, after, takesText(*kind));
    // A command whose parameter is unusable is dropped, yet the scan still resumes after that
    // parameter.
    if (fillParameters(cmd, param.text)) {
      const bool last = endsBlock(cmd.kind);
      commands.push_back(std::move(cmd));
      if (last) return commands;
    }
    i = param.next;
  }
  return commands;
}

}  // namespace plotdesk::console
