/*
 * Runs the settings dialog through a runner that only a display build installs, and can start the
 * program again with its own command line. requestRestart only sets a flag; restartIfRequested,
 * called after the windows have closed, either passes the exit code through or replaces the
 * process.
 */
#include "app/settings_command.h"

#include <atomic>

#include "app/commands.h"
#include "platform/files.h"
#include "platform/single_instance.h"

namespace plotdesk {

namespace {
SettingsDialogRunner& runner() {
  static SettingsDialogRunner r;
  return r;
}
std::atomic<bool> restartWanted{false};
}  // namespace

void setSettingsDialogRunner(SettingsDialogRunner r) { runner() = std::move(r); }

int runSettingsCommand(const std::vector<std::string>& args, const std::string& programFolder, std::ostream&,
                       std::ostream& err) {
  if (!args.empty()) {
    err << "plotdesk: 'settings' takes no arguments\n";
    return kExitUsage;
  }
  if (!runner()) {
    err << "plotdesk: the settings dialog needs a display (or use plotdesk config set)\n";
    return kExitUnavailable;
  }
  return runner()(programFolder) ? kExitOk : kExitFailed;
}

void requestRestart() { restartWanted = true; }

int restartIfRequested(int code, std::ostream& err) {
  if (!restartWanted) return code;
  // The arguments as the kernel keeps them, so a restart repeats the start exactly.
  auto cmdline = readFile("/proc/self/cmdline");
  if (!cmdline) {
    err << "plotdesk: cannot restart: " << cmdline.error() << "\n";
    return kExitFailed;
  }
  std::vector<std::string> args;
  size_t start = 0;
  while (start < cmdline->size()) {
    // Each argument ends in a NUL: "plotdesk\0--headless\0" gives ["plotdesk", "--headless"], and
    // the final NUL leaves start equal to the size, so no empty argument follows.
    size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    args.emplace_back(cmdline->substr(start, end - start));
    start = end + 1;
  }
  // Flushed first because restartProgram returns only when it fails.
  err.flush();
  Status s = restartProgram(args);  // the single-instance lock closes with the old image
  err << "plotdesk: " << s.error() << "\n";
  return kExitFailed;
}

}  // namespace plotdesk
