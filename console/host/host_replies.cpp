/*
 * Formats the host server's answers from values passed in. Positions and page sizes are scaled to
 * plotter units. The machine state is chosen from up to three VR readings, and the feed file text
 * is built from a length.
 */
#include "console/host/host_replies.h"

#include "platform/numbers.h"

namespace plotdesk::console {

std::string positionReply(double xMm, double yMm) {
  return formatFixed(xMm * kPlotterUnitsPerMm, 4) + "," + formatFixed(yMm * kPlotterUnitsPerMm, 4) + "," +
         formatFixed(0.0, 4) + ";";
}

std::string pageSizeReply(double lengthMm, double widthMm) {
  return formatFixed(lengthMm * kPlotterUnitsPerMm, 2) + "," + formatFixed(widthMm * kPlotterUnitsPerMm, 2) + "," +
         formatFixed(0.0, 2) + ";";
}

std::string machineStateReply(HostConsoleKind kind, bool printing, const VrReader& readVr) {
  const bool label = kind == HostConsoleKind::Label;
  // The two consoles give opposite answers for the same machine state.
  const std::string usual = label ? "1;" : "0;";
  const std::string stateTwo = label ? "0;" : "1;";
  // The printing case reads no VR and adds no ';', so the caller may pass an empty reader.
  if (printing) return label ? "1" : "0";
  const auto running = readVr(580);
  // Any failed read answers "-1;" at once, and the later VRs are not read.
  if (!running) return "-1;";
  if (*running == 1) return usual;
  const auto paused = readVr(581);
  if (!paused) return "-1;";
  if (*paused == 1) return usual;
  const auto state = readVr(250);
  if (!state) return "-1;";
  if (*state == 2) return stateTwo;
  return usual;
}

std::string feedFileContent(double length) {
  // The same length appears once as given and once negated in the AM line.
  return "IN;\r\nAM" + formatGeneral(length) + "," + formatGeneral(-length) + ";\r\nPG;\r\n";
}

}  // namespace plotdesk::console
