/*
 * Sets up signal handling: SIGPIPE is ignored, and stop signals are taken synchronously, either by
 * sigwait on a blocked set or through a non-blocking signalfd read by an event loop.
 */
#include "platform/signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

namespace plotdesk {

void ignoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGPIPE, &action, nullptr);
}

StopSignalWait::StopSignalWait() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  sigaddset(&set_, SIGHUP);
  // Blocks the set only in the calling thread; threads it starts later inherit the mask.
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

int StopSignalWait::wait() const {
  int sig = 0;
  // A sigwait error gives 0, like no signal.
  return ::sigwait(&set_, &sig) == 0 ? sig : 0;
}

StopSignals::StopSignals() {
  sigemptyset(&mask_);
  sigaddset(&mask_, SIGINT);
  sigaddset(&mask_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &mask_, &old_);
  // SFD_NONBLOCK lets take() return 0 when nothing is pending instead of blocking.
  fd_.reset(::signalfd(-1, &mask_, SFD_CLOEXEC | SFD_NONBLOCK));
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int StopSignals::take() {
  signalfd_siginfo info{};
  return ::read(fd_.get(), &info, sizeof info) == sizeof info ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace plotdesk
