#pragma once
// Control mode: the machine control console chosen by ControlMacType.
#include <istream>
#include <ostream>
#include <string>

namespace plotdesk {

// Runs the console without a display: status, lamps and messages go to `out`
// as timestamped lines, operator commands are read from `in` (one per line;
// "help" lists them), until SIGINT/SIGTERM or "quit". Returns the exit code.
int runControlHeadless(const std::string& programFolder, int inFd, std::ostream& out, std::ostream& err);

#ifdef PLOTDESK_HAVE_QT
// The console window in Qt.
int runControlWindowQt(const std::string& programFolder);
#endif

}  // namespace plotdesk
