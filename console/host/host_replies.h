#pragma once
// What the host command server answers, as pure functions of what the
// machine reported, so the answers can be checked without a machine.
#include <functional>
#include <optional>
#include <string>

namespace plotdesk::console {

// The two consoles with a host command server answer some questions apart.
enum class HostConsoleKind { Host, Label };

inline constexpr double kPlotterUnitsPerMm = 40.0;

// "%0.4f,%0.4f,%0.4f;" of x·40, y·40 and 0 (x, y in millimetres).
std::string positionReply(double xMm, double yMm);
// "%0.2f,%0.2f,%0.2f;" of length·40, width·40 and 0.
std::string pageSizeReply(double lengthMm, double widthMm);

// Reads one VR value as an integer; nothing when it could not be read.
using VrReader = std::function<std::optional<int>(int vr)>;

// The "OS" answer. While a job prints the answer has no ';'. VR(580), VR(581)
// and VR(250) are read in turn, only as far as needed.
std::string machineStateReply(HostConsoleKind kind, bool printing, const VrReader& readVr);

// "IN;\r\nAM<L>,<-L>;\r\nPG;\r\n": feed the material by `length`.
std::string feedFileContent(double length);

}  // namespace plotdesk::console
