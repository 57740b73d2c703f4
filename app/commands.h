#pragma once
// The sub-commands of plotdesk in one table, and the exit codes they share.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace plotdesk {

// Exit codes of the program and of every sub-command.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,       // the work was tried and failed (a send, a dispose, a write)
  kExitUsage = 2,        // wrong words or a refused value; nothing was changed
  kExitUnavailable = 3,  // this build lacks what was asked for
};

// `args` are the words after the command's name; messages start with
// "plotdesk: " and go to `err`, results go to `out`.
using CommandRunner = std::function<int(const std::vector<std::string>& args, const std::string& programFolder,
                                        std::ostream& out, std::ostream& err)>;

struct Command {
  std::string name;
  std::string usage;  // after "plotdesk [--home DIR] "
  CommandRunner run;  // empty: not in this build
};

// Every command; `dispose` and `send` come from the station, which the
// start-up core does not link.
std::vector<Command> commandTable(const CommandRunner& dispose, const CommandRunner& send,
                                  const CommandRunner& icPreview = nullptr);

// Runs command `words[0]` with the rest of the words. Unknown: usage error.
int runCommand(const std::vector<Command>& table, const std::vector<std::string>& words,
               const std::string& programFolder, std::ostream& out, std::ostream& err);

}  // namespace plotdesk
