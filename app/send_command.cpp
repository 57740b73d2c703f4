/*
 * Implements the send sub-command. It checks the file, builds the machine link chosen by
 * Transfer_Type and transfers the file while a console owner shows progress. For link families
 * that ask for it, it then waits for the cut to end. The result message, or OK/Failed, goes to
 * out, and the exit code follows the result.
 */
#include "app/send_command.h"

#include <atomic>
#include <mutex>

#include "app/commands.h"
#include "config/settings_store.h"
#include "app/link_settings_reader.h"
#include "links/link_registry.h"
#include "platform/files.h"

namespace plotdesk {

namespace {

// Shows progress as one rewritten line; repeated values are not printed.
class ConsoleOwner final : public LinkOwner {
 public:
  ConsoleOwner(std::ostream& err, std::string name) : err_(err), name_(std::move(name)) {}
  // An empty stop token gives the link no stop request to watch for.
  std::stop_token stopToken() const override { return {}; }
  void setProgress(int percent) override {
    // The mutex guards last_, shown_ and the stream against progress calls arriving at the same
    // time.
    std::lock_guard g(mu_);
    if (percent == last_) return;
    last_ = percent;
    // A value of zero or below is still remembered, so a later rise to 1% prints again, but
    // nothing is shown for it.
    if (percent <= 0) return;  // the end of an operation; the result line follows
    err_ << "\rsending " << name_ << ": " << percent << "%" << std::flush;
    shown_ = true;
  }
  void endLine() {
    std::lock_guard g(mu_);
    // The newline ends the "\r" progress line only if one was printed, so the result line starts
    // on a line of its own.
    if (shown_) err_ << "\n";
    shown_ = false;
  }

 private:
  std::ostream& err_;
  std::string name_;
  std::mutex mu_;
  int last_ = -1;
  bool shown_ = false;
};

}  // namespace

int runSendCommand(const std::vector<std::string>& args, const std::string& programFolder, std::ostream& out,
                   std::ostream& err) {
  return runSendCommand(args, programFolder, out, err, realClock());
}

int runSendCommand(const std::vector<std::string>& args, const std::string& programFolder, std::ostream& out,
                   std::ostream& err, Clock& clock) {
  if (args.size() != 1 || args[0].empty()) {
    err << "plotdesk: usage: plotdesk [--home DIR] send FILE\n";
    return kExitUsage;
  }
  const std::string& path = args[0];
  if (!fileExists(path)) {
    err << "plotdesk: " << path << ": Print File isn't Exist!\n";
    return kExitFailed;
  }
  // A size that cannot be read is passed to the link as 0 rather than ending the send.
  Result<long long> size = fileSize(path);
  // One settings value for the send and every poll of the cut-end wait.
  LinkContext context{readLinkSettings(programFolder), &clock};
  SettingsStore store(programFolder);
  const int type = store.Transfer_Type();
  // family is null for a type with no registered family; that only skips the cut-end wait below.
  const LinkFamily* family = findLinkFamily(type);

  ConsoleOwner owner(err, std::string(fileNamePart(path)));
  SendResult result = makeMachineLink(type, owner, path, size ? *size : 0, context)->transfer();
  owner.endLine();

  // The wait runs only after a successful transfer, for a family with a wait function, and when
  // waitsForCutEnd agrees for the IC cut state and old program mode. Its result then replaces the
  // transfer's result.
  if (result.ok() && family && family->waitForCutEnd && waitsForCutEnd(*family, context.settings.icCutState,
                                                                        context.settings.tcp.oldProgramMode)) {
    // The state queries report no progress of their own worth showing.
    NullLinkOwner quiet;
    // Each status text from the wait is printed on err as its own line.
    result = family->waitForCutEnd(quiet, context, [&](const std::string& status) { err << status << "\n"; });
  }
  if (!result.message.empty()) {
    out << result.message << "\n";
  } else {
    out << (result.ok() ? "OK" : "Failed") << "\n";
  }
  return result.ok() ? kExitOk : kExitFailed;
}

}  // namespace plotdesk
