/*
 * Connects to a status server without blocking. link resolves the address, starts the connect and
 * waits for the socket to become writable, with a timer as the deadline. connected checks the
 * connect result and wraps the socket in a TcpConnection, whose bytes feed a StatusTextReader. end
 * tears down whichever stage is active. The state moves Unlinked, Connecting, Linked and back to
 * Unlinked, and each change goes to the state callback.
 */
#include "net/status_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/net_guard.h"

namespace plotdesk {

namespace {

Result<sockaddr_in> resolve(const std::string& address, int port) {
  if (port <= 0 || port > 65535) return fail("not a port number: " + std::to_string(port));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // A dotted IPv4 address is used as given. Anything else is looked up as a host name, and the
  // first IPv4 result is used.
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) == 1) return addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(address.c_str(), nullptr, &hints, &found); rc != 0 || !found) {
    return fail("unknown server address " + address + ": " + ::gai_strerror(rc));
  }
  addr.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return addr;
}

}  // namespace

StatusClient::StatusClient(EventLoop& loop, ShowFn show, StateFn state)
    : loop_(loop), show_(std::move(show)), onState_(std::move(state)), timer_(EventLoop::privateTimerId()) {}

StatusClient::~StatusClient() {
  loop_.stopTimer(timer_);
  // The destructor releases resources directly instead of calling end, so no state callback fires
  // while the client is being destroyed.
  if (pending_) loop_.unwatch(pending_.get());
  if (connection_) connection_->close();
}

Status StatusClient::link(const std::string& address, int port, std::chrono::milliseconds wait) {
  // Any earlier link ends first and reports Unlinked with an empty reason before the new attempt
  // starts.
  unlink();
  Result<sockaddr_in> addr = resolve(address, port);
  if (!addr) return fail(addr.error());
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fail(std::string("socket: ") + std::strerror(errno));
  if (Status s = guardedConnect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr); !s) {
    return fail(address + ":" + std::to_string(port) + ": " + s.error());
  }
  pending_ = std::move(fd);
  // The reader and the shown status are reset, so half a text or the status from the previous
  // server is not carried over.
  reader_.reset();
  shown_ = {};
  setState(State::Connecting, "");
  // The socket becomes writable once the connect has finished, whether it succeeded or failed. The
  // timer ends the attempt if that takes longer than wait (10 s by default).
  loop_.watchWritable(pending_.get(), [this] { connected(); });
  loop_.startTimer(timer_, wait, [this] { end("no answer from the server in time"); });
  return {};
}

void StatusClient::connected() {
  // The timer and the watch are stopped first, so neither one fires after this point.
  loop_.stopTimer(timer_);
  loop_.unwatch(pending_.get());
  int err = 0;
  socklen_t len = sizeof err;
  // SO_ERROR holds the result of the non-blocking connect, and a failing getsockopt is treated as
  // a connect failure.
  if (::getsockopt(pending_.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    end(std::string("connect failed: ") + std::strerror(err));
    return;
  }
  connection_ = std::make_unique<TcpConnection>(loop_, std::move(pending_));
  connection_->start(
      [this](std::string_view bytes) {
        // feed yields a status only once a text is complete; partial bytes stay in the reader
        // until the rest arrives.
        if (auto status = reader_.feed(bytes)) {
          shown_ = std::move(*status);
          if (show_) show_(shown_);
        }
      },
      [this](const std::string& reason) { end(reason); });
  setState(State::Linked, "");
}

void StatusClient::end(const std::string& reason) {
  loop_.stopTimer(timer_);
  if (pending_) {
    loop_.unwatch(pending_.get());
    pending_.reset();
  }
  if (connection_) {
    connection_->close();
    connection_.reset();  // safe inside the connection's own call
  }
  setState(State::Unlinked, reason);
}

void StatusClient::unlink() {
  // Ending an already unlinked client does nothing, so it produces no extra state callback.
  if (state_ != State::Unlinked) end("");
}

void StatusClient::setState(State s, const std::string& reason) {
  state_ = s;
  if (onState_) onState_(s, reason);
}

}  // namespace plotdesk
