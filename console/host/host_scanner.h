#pragma once
// The host command scanner: which two-letter commands one received block holds.
// A pure function over the bytes of one read, so what a host sent is decided
// before anything reaches the machine.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plotdesk::console {

enum class HostCommandKind { OA, OH, OS, PU, SJ, EJ, CB, VP, FL, FF, PF, CC };

enum class HostJog { XPlus, XMinus, YPlus, YMinus };

struct HostCommand {
  HostCommandKind kind = HostCommandKind::OA;
  double x = 0.0, y = 0.0;                // PU: plotter units (1/40 mm)
  double length = 0.0;                    // FL
  int number = 0, value = 0;              // VP
  HostJog direction = HostJog::XPlus;  // SJ
  std::string fileName;                   // PF, as sent (leading blanks dropped)
  bool operator==(const HostCommand&) const = default;
};

// At most this many bytes are read from one host at a time.
inline constexpr size_t kHostBlockSize = 200;

// Scans one block of at most kHostBlockSize bytes (longer input is cut there).
// The returned commands run in order; a command that answers, prints or ends
// the connection is the last one of a block.
std::vector<HostCommand> scanHostBlock(std::string_view block);

// True for commands after which the rest of their block is ignored.
bool endsBlock(HostCommandKind kind);

std::string_view commandName(HostCommandKind kind);

}  // namespace plotdesk::console
