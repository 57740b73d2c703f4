/*
 * A listening socket on an EventLoop whose State is shared, with the readable watch holding only a
 * weak_ptr. Each wake-up drains the accept queue, wrapping every socket in a TcpConnection for
 * onAccept. On descriptor or memory exhaustion, pause() drops the watch and a one-shot timer
 * restores it after kDescriptorPause. close() stops both, and listen() may run again afterwards.
 */
#include "platform/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/net_guard.h"
#include "platform/numbers.h"

namespace plotdesk {

struct TcpListener::State {
  explicit State(EventLoop& l) : loop(l) {}
  EventLoop& loop;
  UniqueFd fd;
  int port = 0;
  AcceptFn onAccept;
  size_t outputLimit = TcpConnection::kDefaultOutputLimit;
  int timerId = EventLoop::privateTimerId();
  bool paused = false;
  // Counts pauses for acceptPauses(); neither close() nor listen() resets it.
  int pauses = 0;
};

namespace {

using StatePtr = std::shared_ptr<TcpListener::State>;

void onAcceptable(const StatePtr& s);

void watchListening(const StatePtr& s) {
  std::weak_ptr<TcpListener::State> weak = s;
  s->loop.watchReadable(s->fd.get(), [weak] {
    if (auto alive = weak.lock()) onAcceptable(alive);
  });
}

// Out of descriptors (or memory): the pending connection cannot be taken
// and the socket stays readable, so stop watching it for a moment.
void pause(const StatePtr& s) {
  s->paused = true;
  ++s->pauses;
  s->loop.unwatch(s->fd.get());
  std::weak_ptr<TcpListener::State> weak = s;
  s->loop.startTimer(s->timerId, TcpListener::kDescriptorPause, [weak] {
    auto alive = weak.lock();
    if (!alive) return;
    // Stopping the timer in its own call makes it fire once per pause.
    alive->loop.stopTimer(alive->timerId);
    // Nothing to restore if close() ran in the meantime.
    if (!alive->paused || !alive->fd) return;
    alive->paused = false;
    watchListening(alive);
  });
}

void onAcceptable(const StatePtr& s) {
  // Everything that is waiting, so a burst of clients costs one wake-up.
  while (s->fd) {
    // Each accepted socket is non-blocking and close-on-exec from the start.
    int fd = ::accept4(s->fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      auto connection = std::make_unique<TcpConnection>(s->loop, UniqueFd(fd), s->outputLimit);
      // Without onAccept, the connection is destroyed at once, which closes it.
      if (s->onAccept) s->onAccept(std::move(connection));
      continue;  // the call may have closed the listener: the loop condition sees it
    }
    switch (errno) {
      case EINTR:
      case ECONNABORTED:  // the client gave up while queued
      case EPROTO:
        continue;
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
        return;
      default:  // EMFILE, ENFILE, ENOBUFS, ENOMEM and the unexpected
        // Any other error, including unexpected ones, also pauses rather than retrying at once
        // while the socket stays readable.
        pause(s);
        return;
    }
  }
}

}  // namespace

TcpListener::TcpListener(EventLoop& loop) : state_(std::make_shared<State>(loop)) {}

TcpListener::~TcpListener() { close(); }

Status TcpListener::listen(const std::string& address, int port, AcceptFn onAccept, int backlog) {
  State& s = *state_;
  const std::string where = address + ":" + formatInt(port);
  // Only one socket per listener; close() first to move it.
  if (s.fd) return fail("cannot listen on " + where + ": already listening on port " + formatInt(s.port));
  if (port < 0 || port > 65535) return fail("cannot listen on " + where + ": not a port number");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    return fail("cannot listen on " + where + ": not an IPv4 address");
  }
  if (loopbackOnly() && !isLoopback(reinterpret_cast<const sockaddr*>(&addr), sizeof addr)) {
    return fail("cannot listen on " + where + ": PLOTDESK_LOOPBACK_ONLY=1 allows only loopback addresses");
  }
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // Every failure from here on returns with State untouched; the local `fd` closes the socket.
  if (!fd) return fail("cannot listen on " + where + ": socket: " + std::strerror(errno));
  int one = 1;
  // A restarted station must get its port back while old connections linger.
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return fail("cannot listen on " + where + ": bind: " + std::strerror(errno));
  }
  if (::listen(fd.get(), backlog) != 0) {
    return fail("cannot listen on " + where + ": listen: " + std::strerror(errno));
  }
  socklen_t len = sizeof addr;
  // Reads back the bound address so port 0 reports the port the kernel chose.
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return fail("cannot listen on " + where + ": getsockname: " + std::strerror(errno));
  }
  s.fd = std::move(fd);
  s.port = ntohs(addr.sin_port);
  s.onAccept = std::move(onAccept);
  // Clears a pause left from an earlier socket.
  s.paused = false;
  watchListening(state_);
  return {};
}

void TcpListener::close() {
  State& s = *state_;
  if (!s.fd) return;
  // The timer only runs while paused.
  if (s.paused) s.loop.stopTimer(s.timerId);
  s.paused = false;
  s.loop.unwatch(s.fd.get());
  s.fd.reset();
  s.port = 0;
}

bool TcpListener::isListening() const { return static_cast<bool>(state_->fd); }
int TcpListener::port() const { return state_->port; }
void TcpListener::setOutputLimit(size_t bytes) { state_->outputLimit = bytes; }
int TcpListener::acceptPauses() const { return state_->pauses; }

}  // namespace plotdesk
