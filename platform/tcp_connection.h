#pragma once
// One TCP stream served by an EventLoop, for the network services.
//
// The socket is non-blocking. Received bytes go to the data call as they
// arrive; output is queued in a bounded buffer and written whenever the
// socket takes it, with MSG_NOSIGNAL so a vanished peer is an error, never a
// signal. The end of the connection -- the peer closing it, or an error -- is
// reported once through the close call, with a reason. close() by the owner
// is not reported.
//
// Lifetime: a connection may be destroyed (or closed) from inside its own
// calls. The state the loop's calls work on is shared with them and outlives
// the handle until the running call has returned; a destroyed connection's
// watches are gone and no call of it runs again.
//
// All members are for the loop thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace plotdesk {

class TcpConnection {
 public:
  using DataFn = std::function<void(std::string_view bytes)>;
  using CloseFn = std::function<void(const std::string& reason)>;
  static constexpr size_t kDefaultOutputLimit = size_t{1} << 20;

  // Takes over a connected stream socket (it is made non-blocking here).
  TcpConnection(EventLoop& loop, UniqueFd socket, size_t outputLimit = kDefaultOutputLimit);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Starts a non-blocking connect to a dotted IPv4 address through the
  // loopback guard. Output sent before the connect completes is queued; a
  // failed connect is reported through the close call ("connect failed: ...").
  static Result<std::unique_ptr<TcpConnection>> connectTo(EventLoop& loop, const std::string& address, int port,
                                                          size_t outputLimit = kDefaultOutputLimit);

  // Begins watching the socket. Call once; `onData` and `onClose` may be null.
  void start(DataFn onData, CloseFn onClose);
  // Queues `bytes` for the peer. False, with nothing queued, when the
  // connection is closed or when the queued output would exceed the limit
  // (a single send larger than the limit is always refused). A write error
  // found here closes the connection and is reported through the close call
  // from the loop, not from inside send().
  bool send(std::string_view bytes);
  // Closes once the queued output has been written (or at once when none is
  // queued); received data is ignored meanwhile.
  void closeWhenSent();
  // Closes now; queued output is dropped. Safe to call repeatedly.
  void close();
  // Stops watching and hands the socket over (still non-blocking), for code
  // that serves it by itself; the connection is closed afterwards.
  UniqueFd release();

  bool isOpen() const;
  size_t queuedOutput() const;
  size_t outputLimit() const;
  // "address:port" of the other end; empty when unknown.
  const std::string& peer() const;

  struct State;  // shared with the loop's calls; see the lifetime note above

 private:
  std::shared_ptr<State> state_;
};

}  // namespace plotdesk
