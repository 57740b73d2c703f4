#include "platform/signals.h"

#include <csignal>

namespace plotdesk {

void ignoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace plotdesk
