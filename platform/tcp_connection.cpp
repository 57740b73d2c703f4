/*
 * TcpConnection keeps everything in a shared State, and every loop watch captures only a weak_ptr
 * to it, so a watch firing after the handle is gone does nothing. Input flows from onReadable to
 * onData. Output is appended to `out` and written by flush, directly from send() or later from
 * onWritable while the write watch is on. shutDown ends a connection silently; finish also reports
 * it through onClose, once.
 */
#include "platform/tcp_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/net_guard.h"
#include "platform/numbers.h"

namespace plotdesk {

struct TcpConnection::State {
  State(EventLoop& l, UniqueFd f, size_t limit) : loop(l), fd(std::move(f)), outputLimit(limit) {}
  EventLoop& loop;
  UniqueFd fd;
  size_t outputLimit;
  std::string out;       // queued output; bytes before outStart are written
  size_t outStart = 0;
  bool open = true;
  bool started = false;
  bool connecting = false;
  bool writeWatched = false;
  // Set by closeWhenSent(): input is discarded, and the connection shuts down once the queue
  // empties.
  bool closeWhenSent = false;
  DataFn onData;
  CloseFn onClose;
  std::string peer;

  // Example: out holding 10 bytes with outStart 4 leaves 6 still to write.
  size_t queued() const { return out.size() - outStart; }
};

namespace {

using StatePtr = std::shared_ptr<TcpConnection::State>;

std::string errnoText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

std::string peerText(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.ss_family != AF_INET) return {};
  const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return {};
  return std::string(text) + ":" + formatInt(ntohs(in.sin_port));
}

// Ends the connection without a report.
void shutDown(TcpConnection::State& s) {
  if (!s.open) return;
  s.open = false;
  // The watches are removed before the descriptor closes, so the loop never watches a number that
  // may be reused.
  s.loop.unwatch(s.fd.get());
  s.fd.reset();
  s.out.clear();
  s.outStart = 0;
  s.writeWatched = false;
}

// Ends the connection and reports it, at most once.
void finish(TcpConnection::State& s, const std::string& reason) {
  if (!s.open) return;
  shutDown(s);
  // Moved out: a second report is impossible and the call stays alive even
  // if it destroys the connection.
  TcpConnection::CloseFn report = std::move(s.onClose);
  s.onClose = nullptr;
  if (report) report(reason);
}

void onWritable(const StatePtr& s);

void watchWrites(const StatePtr& s) {
  if (s->writeWatched || !s->open) return;
  s->writeWatched = true;
  std::weak_ptr<TcpConnection::State> weak = s;
  s->loop.watchWritable(s->fd.get(), [weak] {
    if (auto alive = weak.lock()) onWritable(alive);
  });
}

void unwatchWrites(TcpConnection::State& s) {
  if (!s.writeWatched) return;
  s.writeWatched = false;
  s.loop.unwatchWritable(s.fd.get());
}

// Writes what the socket takes now. Returns the error text of a failed
// write, empty otherwise.
std::string flush(TcpConnection::State& s) {
  while (s.queued() > 0) {
    // MSG_DONTWAIT keeps this from blocking whatever the descriptor flags are.
    ssize_t n = ::send(s.fd.get(), s.out.data() + s.outStart, s.queued(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      s.outStart += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A send returning 0 with bytes still queued is treated as EPIPE.
    return errnoText("send failed", n < 0 ? errno : EPIPE);
  }
  if (s.queued() == 0) {
    s.out.clear();
    s.outStart = 0;
  } else if (s.outStart > s.out.size() / 2) {
    // Drop the written front once it is the larger part, so the buffer does
    // not grow with everything ever sent.
    s.out.erase(0, s.outStart);
    // Example: 100 bytes with outStart 60 (more than 50) keeps the last 40 at the front.
    s.outStart = 0;
  }
  return {};
}

void onWritable(const StatePtr& s) {
  if (!s->open) return;
  // A non-blocking connect shows its completion as writability; SO_ERROR gives the result.
  if (s->connecting) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s->fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      finish(*s, errnoText("connect failed", err));
      return;
    }
    s->connecting = false;
    // Replaces the target text set by connectTo with the address getpeername reports (empty if
    // unknown).
    s->peer = peerText(s->fd.get());
  }
  if (std::string error = flush(*s); !error.empty()) {
    finish(*s, error);
    return;
  }
  if (s->queued() == 0) {
    unwatchWrites(*s);
    // An end asked for by the owner is not reported.
    if (s->closeWhenSent) shutDown(*s);
  }
}

void onReadable(const StatePtr& s) {
  char buf[32768];
  // A bounded number of reads per call, so one busy peer cannot starve the
  // others; the loop calls again while data is waiting.
  for (int round = 0; round < 8 && s->open; ++round) {
    ssize_t n = ::recv(s->fd.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      // Reading continues so the peer's close is still seen.
      if (s->closeWhenSent) continue;  // the owner is done with input
      if (s->onData) s->onData(std::string_view(buf, static_cast<size_t>(n)));
      continue;
    }
    if (n == 0) {
      // A peer closing before the connect is confirmed counts as a failed connect.
      finish(*s, s->connecting ? "connect failed: closed by the peer" : "closed by the peer");
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    finish(*s, errnoText(s->connecting ? "connect failed" : "receive failed", errno));
    return;
  }
}

}  // namespace

TcpConnection::TcpConnection(EventLoop& loop, UniqueFd socket, size_t outputLimit)
    : state_(std::make_shared<State>(loop, std::move(socket), outputLimit)) {
  if (!state_->fd) {
    state_->open = false;
    return;
  }
  int flags = ::fcntl(state_->fd.get(), F_GETFL);
  // Callers may pass a blocking socket; every read and write here assumes non-blocking.
  if (flags >= 0 && !(flags & O_NONBLOCK)) (void)::fcntl(state_->fd.get(), F_SETFL, flags | O_NONBLOCK);
  state_->peer = peerText(state_->fd.get());
}

TcpConnection::~TcpConnection() { close(); }

Result<std::unique_ptr<TcpConnection>> TcpConnection::connectTo(EventLoop& loop, const std::string& address, int port,
                                                                size_t outputLimit) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (port < 0 || port > 65535) return fail("not a port number: " + formatInt(port));
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return fail("not an IPv4 address: " + address);
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fail(errnoText("socket", errno));
  if (Status s = guardedConnect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr); !s) {
    return fail(address + ":" + formatInt(port) + ": " + s.error());
  }
  auto c = std::make_unique<TcpConnection>(loop, std::move(fd), outputLimit);
  // Set after construction; the constructor's peerText gave nothing useful for an unconnected
  // socket, so the peer is the target instead.
  c->state_->connecting = true;
  c->state_->peer = address + ":" + formatInt(port);
  return c;
}

void TcpConnection::start(DataFn onData, CloseFn onClose) {
  State& s = *state_;
  if (s.started || !s.open) return;
  s.started = true;
  s.onData = std::move(onData);
  s.onClose = std::move(onClose);
  std::weak_ptr<State> weak = state_;
  s.loop.watchReadable(s.fd.get(), [weak] {
    if (auto alive = weak.lock()) onReadable(alive);
  });
  // Output queued before start() is written once the socket is watched.
  if (s.connecting || s.queued() > 0) watchWrites(state_);
}

bool TcpConnection::send(std::string_view bytes) {
  State& s = *state_;
  if (!s.open || s.closeWhenSent) return false;
  // The size is checked first so the subtraction cannot wrap: with limit 1 MiB, 10 bytes of room
  // and 20 to send, 20 > 10 refuses it.
  if (bytes.size() > s.outputLimit || s.queued() > s.outputLimit - bytes.size()) return false;
  s.out.append(bytes);
  // Before start() there is no watch to finish a partial write, so nothing is written yet.
  if (s.connecting || !s.started) return true;  // written once the socket is ready and watched
  if (std::string error = flush(s); !error.empty()) {
    // Reported from the loop: the caller of send() must not find itself
    // inside its own close call.
    shutDown(s);
    std::weak_ptr<State> weak = state_;
    // If the owner calls close() before this runs, onClose is already null and nothing is
    // reported.
    s.loop.post([weak, error] {
      auto alive = weak.lock();
      if (!alive) return;
      CloseFn report = std::move(alive->onClose);
      alive->onClose = nullptr;
      if (report) report(error);
    });
    return false;
  }
  if (s.queued() > 0) watchWrites(state_);
  return true;
}

void TcpConnection::closeWhenSent() {
  State& s = *state_;
  if (!s.open) return;
  // A pending connect still waits: onWritable confirms it, finds the queue empty and shuts down.
  if (s.queued() == 0 && !s.connecting) {
    shutDown(s);
    return;
  }
  s.closeWhenSent = true;
}

void TcpConnection::close() {
  shutDown(*state_);
  state_->onClose = nullptr;  // a write failure not yet reported stays unreported
}

UniqueFd TcpConnection::release() {
  State& s = *state_;
  if (!s.open) return {};
  // The watches go before the descriptor leaves, so no loop call of this connection touches it
  // again; onClose is never called.
  s.loop.unwatch(s.fd.get());
  s.open = false;
  s.writeWatched = false;
  s.out.clear();
  s.outStart = 0;
  return std::move(s.fd);
}

bool TcpConnection::isOpen() const { return state_->open; }
size_t TcpConnection::queuedOutput() const { return state_->queued(); }
size_t TcpConnection::outputLimit() const { return state_->outputLimit; }
const std::string& TcpConnection::peer() const { return state_->peer; }

}  // namespace plotdesk
