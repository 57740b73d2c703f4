/*
 * Runs a link's send() and maps how it ended to a SendResult, checking open failure before a stop
 * request so an unopened port still pauses the queue; also formats the transfer-failed text.
 */
#include "links/machine_link.h"

#include <cstdio>

namespace plotdesk {

SendResult MachineLink::transfer() {
  // Reset so a previous call's open failure cannot carry over.
  openFailed_ = false;
  peer_.clear();
  bool ok = send();
  SendResult r;
  r.message = message_;
  r.peer = peer_;
  if (ok) {
    r.outcome = SendOutcome::Ok;
  } else if (openFailed_) {
    r.outcome = SendOutcome::OpenFailed;
  } else if (stopRequested()) {
    r.outcome = SendOutcome::Cancelled;
  } else {
    r.outcome = SendOutcome::Failed;
  }
  return r;
}

namespace link_text {
std::string transferFailed(long long wanted, long long written) {
  char buf[96];
  // %x takes unsigned, hence the casts; 4096 prints as $1000.
  std::snprintf(buf, sizeof buf, kTransferFailedFormat, static_cast<unsigned>(wanted),
                static_cast<unsigned>(written));
  return buf;
}
}  // namespace link_text

}  // namespace plotdesk
