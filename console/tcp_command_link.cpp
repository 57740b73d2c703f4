/*
 * Connects to a TCP endpoint and sends command lines, answering queries by parsing replies from a
 * receive buffer. connect() starts a non-blocking connect, and onWritable() turns it into a
 * TcpConnection whose callbacks append received text and mark a closed peer. The waiter runs the
 * event loop until a condition holds, so callbacks, including nested commands, run inside those
 * waits. waiting_ links an outstanding query to any command started during its wait.
 */
#include "console/tcp_command_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/net_guard.h"

namespace plotdesk::console {

// Runs the loop in slices of at most 10 ms until `done` holds, the limit passes or shut-down
// starts; the last two cases return done() as it then stands. Rounding up keeps a final sliver
// from becoming a zero-length slice: 25 ms left runs 10, 10 and 5.
bool HeadlessLoopWaiter::waitUntil(const std::function<bool()>& done, Clock::Ms limit) {
  const auto end = clock_.steadyNow() + limit;
  while (!done()) {
    if (loop_.quitRequested()) setClosing();  // shut-down ends every wait
    if (closing()) return done();
    const auto now = clock_.steadyNow();
    if (now >= end) return done();
    auto left = std::chrono::ceil<Clock::Ms>(end - now);
    loop_.runOnce(std::min(left, Clock::Ms(10)));
  }
  return true;
}

TcpCommandLink::TcpCommandLink(EventLoop& loop, LoopWaiter& waiter) : loop_(loop), waiter_(waiter) {}

TcpCommandLink::~TcpCommandLink() { dropConnection(); }

void TcpCommandLink::setEndpoint(const std::string& address, int port) {
  address_ = address;
  port_ = port;
}

void TcpCommandLink::setState(LinkState s) {
  // Listeners hear only real changes, so repeated Error or Closed states are reported once.
  if (s == state_) return;
  state_ = s;
  notifyState(s);
}

void TcpCommandLink::dropConnection() {
  if (pending_) {
    loop_.unwatch(pending_.get());
    pending_.reset();
  }
  if (connection_) {
    connection_->close();
    connection_.reset();
  }
}

void TcpCommandLink::onWritable() {
  if (!pending_) return;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(pending_.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  // The connect is still under way; the socket stays watched for the next writable event.
  if (err == EINPROGRESS || err == EALREADY) return;
  loop_.unwatch(pending_.get());
  if (err != 0) {
    pending_.reset();
    setState(LinkState::Error);
    return;
  }
  connection_ = std::make_unique<TcpConnection>(loop_, std::move(pending_));
  // Received text accumulates until the next command clears it; a closed peer drops the connection
  // and sets Closed, which makes ensureConnected() reconnect.
  connection_->start([this](std::string_view bytes) { received_.append(bytes); },
                     [this](const std::string&) {
                       // The peer went away: the next command connects again.
                       connection_.reset();
                       setState(LinkState::Closed);
                     });
  setState(LinkState::Connected);
}

bool TcpCommandLink::connect() {
  dropConnection();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  // A port outside 0..65535 or an address that is not dotted IPv4 fails before any socket is made.
  if (port_ < 0 || port_ > 65535 || ::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1) {
    setState(LinkState::Error);
    return false;
  }
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd || !guardedConnect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr)) {
    setState(LinkState::Error);
    return false;
  }
  pending_ = std::move(fd);
  setState(LinkState::Connecting);
  loop_.watchWritable(pending_.get(), [this] { onWritable(); });
  // The state is looked at every 100 ms, as an operator would see it change.
  waiter_.waitUntil([this] { return state_ != LinkState::Connecting; }, kConnectLimit);
  if (state_ == LinkState::Connecting) {
    dropConnection();
    setState(LinkState::Error);
  }
  // A shut-down during the wait abandons a connect that did not finish, so no half-open socket
  // outlives the link.
  if (state_ != LinkState::Connected && waiter_.closing()) {
    dropConnection();
    setState(LinkState::Error);
  }
  return state_ == LinkState::Connected;
}

void TcpCommandLink::disconnect() {
  dropConnection();
  setState(LinkState::Closed);
}

bool TcpCommandLink::ensureConnected() {
  // Reuses the link only when the state and the connection both say it is open.
  if (state_ == LinkState::Connected && connection_ && connection_->isOpen()) return true;
  // Once closing, no new connect is started.
  if (waiter_.closing()) return false;
  return connect();
}

bool TcpCommandLink::transmit(const std::string& line) {
  if (held()) return false;
  // One command at a time: a command started while a query waits for its
  // reply waits for that reply first, instead of clearing the receive
  // buffer under it; the query then finds its value settled.
  if (Pending* p = waiting_) {
    // Finishes the outstanding query first, against that query's own deadline. Marking it settled
    // lets the query's wait end at once with the value found here.
    waiter_.waitUntil(
        [&] {
          p->value = parseReply(p->line, received_);
          return p->value.has_value() || !connection_ || waiter_.clock().steadyNow() >= p->deadline;
        },
        kReplyLimit);
    p->settled = true;
    waiting_ = nullptr;
  }
  if (!ensureConnected()) return false;
  // Clearing before sending means a reply is parsed only from text that arrived after this
  // command.
  received_.clear();
  return connection_->send(line);
}

bool TcpCommandLink::send(const std::string& line) { return transmit(line); }

std::optional<double> TcpCommandLink::query(const std::string& line) {
  if (!transmit(line)) return std::nullopt;
  Pending me{line, std::nullopt, false, waiter_.clock().steadyNow() + kReplyLimit};
  // The Pending lives on this stack frame, and waiting_ points to it only for the length of this
  // wait.
  waiting_ = &me;
  waiter_.waitUntil(
      [&] {
        if (me.settled) return true;
        me.value = parseReply(line, received_);
        return me.value.has_value() || !connection_;
      },
      kReplyLimit);
  // A nested command may already have settled this query and cleared waiting_.
  if (waiting_ == &me) waiting_ = nullptr;
  return me.value;
}

}  // namespace plotdesk::console
