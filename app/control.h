#pragma once
// Control mode: the machine control console chosen by ControlMacType.
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "console/machine_console.h"

namespace plotdesk {

namespace console {
class JobConsole;
class JobListView;
class LabelConsole;
}  // namespace console

// The console of one kind with everything it reads from the program folder
// (disposer, label printer, link settings) wired in; `job` and `label` point
// into `console` when it is of that kind.
struct ConsoleParts {
  std::unique_ptr<console::MachineConsole> console;
  console::JobConsole* job = nullptr;
  console::LabelConsole* label = nullptr;
};
ConsoleParts makeConsole(console::ConsoleKind kind, const std::string& programFolder, EventLoop& loop,
                         console::CommandLink& link, console::LoopWaiter& waiter, console::ConsoleView& view,
                         console::JobListView* listView, Clock& clock,
                         std::function<void(const std::string&)> printerError);

// Runs the console without a display: status, lamps and messages go to `out`
// as timestamped lines, operator commands are read from `in` (one per line;
// "help" lists them), until SIGINT/SIGTERM or "quit". Returns the exit code.
int runControlHeadless(const std::string& programFolder, int inFd, std::ostream& out, std::ostream& err);

#ifdef PLOTDESK_HAVE_QT
// The console window in Qt.
int runControlWindowQt(const std::string& programFolder);
#endif

}  // namespace plotdesk
