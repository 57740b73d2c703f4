#pragma once
// After a job has been sent, the print worker can wait until the machine has
// finished cutting it, polling the machine state with a fresh connection each
// time and the same settings for every poll.
#include <functional>
#include <string>

#include "links/machine_link.h"

namespace plotdesk {

struct StateAnswer {
  int state = 0;  // 1 idle, 2 busy or unreachable, other: error
  std::string message;
};

struct CutEndResult {
  bool ok = false;
  std::string message;
};

inline constexpr const char* kCheckMachineCutStatus = "Check Machine Cut ... ...";

// Polls `query` until it answers idle (ok) or anything but busy (failure with
// the query's message). `setStatus` shows the print status line. Each answer
// is also written as a decimal line to `recordPath`, only when that file
// already exists (an operator creates it to trace the polling). A stop
// request ends the wait with a failure.
CutEndResult waitForCutEnd(const std::function<StateAnswer()>& query, Clock& clock,
                           const std::function<void(const std::string&)>& setStatus,
                           const std::string& recordPath, std::stop_token stop = {});

// The trace file of the cut-end wait: "1.txt" in the program folder.
std::string cutEndRecordPath(const LinkSettings& settings);

// The same on the TCP link's state query, each query through a fresh link of
// `owner` with the machine address of `context`. `recordPath` empty: the
// program folder's trace file. The owner's stop token ends it.
CutEndResult waitForTcpCutEnd(LinkOwner& owner, const LinkContext& context,
                              const std::function<void(const std::string&)>& setStatus,
                              const std::string& recordPath = "");

}  // namespace plotdesk
