#pragma once
// Process-wide signal set-up done once at start.
#include <signal.h>

#include "platform/unique_fd.h"

namespace plotdesk {

// A write to a socket whose peer has gone must come back as an error (EPIPE)
// instead of ending the process. Call at the top of main, before any thread.
void ignoreBrokenPipe();

// For a program whose main thread only waits to be stopped (the
// simulators): blocks SIGINT, SIGTERM and SIGHUP in this thread and every
// thread it starts afterwards, then waits for one of them and returns it.
class StopSignalWait {
 public:
  StopSignalWait();
  int wait() const;

 private:
  sigset_t set_{};
};

// SIGINT and SIGTERM as a readable descriptor for the event loop, so a
// headless program shuts down on its loop thread like any other command.
// Make it before any worker thread starts, so they inherit the blocked mask;
// the mask is restored when it goes.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  bool ok() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  // The signal that arrived, or 0 when none was waiting.
  int take();

 private:
  sigset_t mask_{}, old_{};
  UniqueFd fd_;
};

}  // namespace plotdesk
