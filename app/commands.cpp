/*
 * Keeps the sub-commands in one table of name, usage text and runner, and sends the words of a
 * command line to the matching runner. The station-dependent runners are passed in, so an empty
 * runner marks a command that this build lacks.
 */
#include "app/commands.h"

#include "app/config_command.h"
#include "app/settings_command.h"

namespace plotdesk {

std::vector<Command> commandTable(const CommandRunner& dispose, const CommandRunner& send,
                                  const CommandRunner& icPreview) {
  return {
      {"config", "config get SECTION KEY | config set SECTION KEY VALUE | config list", runConfigCommand},
      {"dispose", "dispose SRC... [--out DIR] [--timestamp NAME]", dispose},
      {"send", "send FILE", send},
      {"ic-preview", "ic-preview FILE --out IMAGE.pbm", icPreview},
      {"settings", "settings", runSettingsCommand},
  };
}

int runCommand(const std::vector<Command>& table, const std::vector<std::string>& words,
               const std::string& programFolder, std::ostream& out, std::ostream& err) {
  const std::string name = words.empty() ? std::string() : words[0];
  for (const Command& c : table) {
    if (c.name != name) continue;
    // A known name with an empty runner gives kExitUnavailable (3) rather than a usage error.
    if (!c.run) {
      err << "plotdesk: the '" << name << "' command is not available in this build\n";
      return kExitUnavailable;
    }
    // The runner sees only the words after the name, e.g. {"send","a.plt"} passes {"a.plt"}.
    return c.run(std::vector<std::string>(words.begin() + 1, words.end()), programFolder, out, err);
  }
  err << "plotdesk: unknown command '" << name << "'\n";
  return kExitUsage;
}

}  // namespace plotdesk
