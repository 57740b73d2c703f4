/*
 * Waits for a machine to finish cutting by polling a caller-supplied state query. It shows a
 * status line, pauses a second, then traces each answer to an optional file before deciding. The
 * TCP variant builds the query from a fresh TcpMachineLink for every poll, and falls back to the
 * program folder's trace file when no path is given.
 */
#include "links/cut_end_wait.h"

#include <fcntl.h>
#include <unistd.h>

#include "links/tcp_machine_link.h"
#include "platform/numbers.h"
#include "platform/unique_fd.h"

namespace plotdesk {

namespace {
// Overwrites the start of an existing trace file with one answer.
void recordAnswer(const std::string& path, int state) {
  if (path.empty()) return;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));  // no O_CREAT: only when present
  if (!fd) return;
  std::string line = formatInt(state) + "\n";
  (void)!::write(fd.get(), line.data(), line.size());
}
}  // namespace

CutEndResult waitForCutEnd(const std::function<StateAnswer()>& query, Clock& clock,
                           const std::function<void(const std::string&)>& setStatus,
                           const std::string& recordPath, std::stop_token stop) {
  if (setStatus) setStatus(kCheckMachineCutStatus);
  clock.sleepFor(Clock::Ms(1000), stop);
  CutEndResult result;
  for (;;) {
    StateAnswer answer = query();
    recordAnswer(recordPath, answer.state);
    clock.sleepFor(Clock::Ms(100), stop);
    if (answer.state == kStateIdle) {
      result.ok = true;
      return result;
    }
    result.message = answer.message;
    // Only a busy answer keeps polling; any other non-idle state, or a requested stop, returns
    // with ok still false and the last answer's message.
    if (answer.state != kStateBusy || stop.stop_requested()) return result;
    clock.sleepFor(Clock::Ms(1000), stop);
  }
}

std::string cutEndRecordPath(const LinkSettings& settings) {
  // Plain concatenation, so the folder is expected to end in a separator, e.g. "/opt/pd/" gives
  // "/opt/pd/1.txt"; an empty folder gives an empty path, which recordAnswer ignores.
  return settings.programFolder.empty() ? std::string() : settings.programFolder + "1.txt";
}

CutEndResult waitForTcpCutEnd(LinkOwner& owner, const LinkContext& context,
                              const std::function<void(const std::string&)>& setStatus,
                              const std::string& recordPath) {
  auto query = [&] {
    TcpMachineLink link(owner, "", context);
    StateAnswer answer;
    answer.state = link.queryMachineState();
    answer.message = link.message();
    return answer;
  };
  return waitForCutEnd(query, context.clockRef(), setStatus,
                       recordPath.empty() ? cutEndRecordPath(context.settings) : recordPath, owner.stopToken());
}

}  // namespace plotdesk
