#pragma once
// The headless form of a console: a view that prints status, lamps and the
// job list as timestamped lines, and the operator's typed commands
// ("reset", "jog x+", "stop", "print 2", ...) run through the console's logic.
#include <ostream>
#include <string>

#include "console/job_console.h"
#include "console/machine_console.h"

namespace plotdesk::console {

class TextConsoleView final : public ConsoleView, public JobListView {
 public:
  TextConsoleView(std::ostream& out, Clock& clock) : out_(out), clock_(clock) {}
  void showStatus(int part, const std::string& text) override;
  void setLamp(Lamp lamp, bool on) override;
  void setButtonEnabled(ConsoleButton, bool) override {}
  void setMenuEnabled(ConsoleMenu, bool) override {}
  void setCaption(const std::string& caption) override { line("console: " + caption); }
  void showJobs(const JobList& jobs) override;
  // Which lamp names to print: "Plc:" for the job console, "SW:" otherwise.
  void setServerLampName(std::string name) { serverLamp_ = std::move(name); }
  void line(const std::string& text);

 private:
  std::ostream& out_;
  Clock& clock_;
  std::string serverLamp_ = "Plc:";
  int lamps_[2] = {-1, -1};
  std::string position_;  // the last position line printed
};

// Runs one typed command on the console; the text is the answer to print
// ("" for none). `job` is null for consoles without a job list.
std::string runConsoleCommand(const std::string& line, MachineConsole& console, JobConsole* job);
// The commands, one per line.
const char* consoleCommandHelp();

}  // namespace plotdesk::console
