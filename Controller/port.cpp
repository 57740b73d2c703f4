/*
 * Shared transport machinery: opening a device through the test seam or plain open, the reconnect
 * loop that a transport drives with its own attempt and back-off callbacks, and polling helpers
 * for non-blocking descriptors. The reconnect closes every line, retries until an attempt succeeds
 * or the host or controller gives up, then advances the generation. writeAll hands over to
 * waitReady whenever the descriptor would block.
 */
#include "Controller/port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "Controller/hooks.h"

namespace plotdesk::controller {

Port::Port(PortEnv env) : env_(std::move(env)) {}

int Port::openDevice(const std::string& path, int flags) const {
  if (env_.openDevice) return env_.openDevice(path, flags);
  return ::open(path.c_str(), flags);
}

int Port::reconnectLoop(uint64_t seenGeneration, const std::function<bool(int lines)>& attempt,
                        const std::function<void()>& afterFailure) {
  std::unique_lock guard(reconnectMu_, std::try_to_lock);
  if (!guard.owns_lock()) return 0;
  // A caller whose failure began before a reconnect that has since finished sees a newer
  // generation and is told the line is already replaced.
  if (generation_.load() != seenGeneration) return 1;  // already replaced
  if (openLines_.load() == 0) return 0;
  std::atomic<int> hostCancel{0};
  int lines = openLines_.load();
  error_.store(-1);  // the status says "reconnecting" before the host hears of it
  sendHostMessage(nullptr, HostMessage::ReconnectNotice, 1, &hostCancel);
  close(kAllLines);
  bool cancelled = false;
  while (!attempt(lines)) {
    if (hostCancel.load() != 0 || abandoned()) {
      cancelled = true;
      break;
    }
    afterFailure();
  }
  sendHostMessage(nullptr, HostMessage::ReconnectNotice, 0, nullptr);
  if (cancelled) close(kAllLines);
  // The generation advances even after a cancel, so failures seen on the closed lines do not start
  // another loop.
  generation_.fetch_add(1);
  error_.store(0);
  return cancelled ? 0 : 1;
}

Io waitReady(int fd, short events, int limitMs, const std::function<bool()>& abandon) {
  int waited = 0;
  for (;;) {
    if (abandon && abandon()) return Io::Abandoned;
    // Example: limitMs 120 polls 50, 50, then 20 ms; waited then reaches 120 and the wait returns
    // Failed.
    int slice = 50;
    if (limitMs >= 0) {
      if (waited >= limitMs) return Io::Failed;
      if (limitMs - waited < slice) slice = limitMs - waited;
    }
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, slice);
    // An interrupted poll counts as a slice that passed without the descriptor becoming ready.
    if (r < 0 && errno != EINTR) return Io::Failed;
    if (r > 0) return Io::Ok;
    waited += slice;
  }
}

Io writeAll(int fd, const char* data, size_t count, const std::function<bool()>& abandon, bool socket) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = socket ? ::send(fd, data + done, count - done, MSG_NOSIGNAL) : ::write(fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Io w = waitReady(fd, POLLOUT, -1, abandon);
      if (w != Io::Ok) return w;
      continue;
    }
    // A write that returns 0, or fails with any other errno, ends the whole write as Failed.
    return Io::Failed;
  }
  return Io::Ok;
}

}  // namespace plotdesk::controller
