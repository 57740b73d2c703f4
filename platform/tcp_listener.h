#pragma once
// A listening TCP socket served by an EventLoop: every connection that comes
// in is accepted (non-blocking, close-on-exec) and handed over as a
// TcpConnection. Running out of descriptors pauses accepting for a moment
// instead of spinning; the waiting clients stay queued until then.
//
// The listener may be closed or destroyed from inside its accept call.
// All members are for the loop thread, except that listen() may also be
// called before the loop runs.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/result.h"
#include "platform/tcp_connection.h"

namespace plotdesk {

class TcpListener {
 public:
  using AcceptFn = std::function<void(std::unique_ptr<TcpConnection>)>;
  static constexpr std::chrono::milliseconds kDescriptorPause{100};

  explicit TcpListener(EventLoop& loop);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on a dotted IPv4 `address` ("0.0.0.0" for every interface) and
  // `port` (0: any free port, see port()), with SO_REUSEADDR. With the
  // loopback guard on, only loopback addresses are allowed.
  Status listen(const std::string& address, int port, AcceptFn onAccept, int backlog = 64);
  void close();

  bool isListening() const;
  int port() const;  // the bound port; 0 when not listening
  // Output limit given to accepted connections.
  void setOutputLimit(size_t bytes);
  // How often accepting paused for lack of descriptors (or memory).
  int acceptPauses() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace plotdesk
