#pragma once
// `plotdesk settings`: the settings dialog alone over a program folder, and
// the restart that makes saved settings take effect.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace plotdesk {

// Runs the settings dialog modally: true after "Save", false after "Cancel".
using SettingsDialogRunner = std::function<bool(const std::string& programFolder)>;
// Set by the window factory of a build with a display; empty otherwise.
void setSettingsDialogRunner(SettingsDialogRunner runner);

// Exit 0 after "Save", 1 after "Cancel", 3 without a display.
int runSettingsCommand(const std::vector<std::string>& args, const std::string& programFolder, std::ostream& out,
                       std::ostream& err);

// A window asks for the program to start again once it has closed.
void requestRestart();
// When a restart was requested: runs the program again with the arguments
// it was started with (returns only on failure, with kExitFailed); otherwise
// returns `code`.
int restartIfRequested(int code, std::ostream& err);

}  // namespace plotdesk
