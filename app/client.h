#pragma once
// Runs the Client window: headless on the console, or in Qt.
#include <ostream>
#include <string>

namespace plotdesk {

// Links to the stored server (Net_ServerIP, Net_ServerPort) and prints every
// change of what the Client window shows as a timestamped line, until
// SIGINT/SIGTERM or the server ends the link. Returns the exit code.
int runClientHeadless(const std::string& programFolder, std::ostream& out, std::ostream& err);

}  // namespace plotdesk
