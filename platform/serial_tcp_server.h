#pragma once
// A TCP server that serves one connection at a time with blocking I/O, as a
// machine on the network does: the listener runs on an event loop of its own
// thread, and each accepted connection (blocking, TCP_NODELAY) is handed to
// `serve` to its end before the next is accepted. The machine simulators use it.
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/event_loop.h"
#include "platform/result.h"
#include "platform/tcp_listener.h"

namespace plotdesk {

class SerialTcpServer {
 public:
  // Called on the server's thread; `stop` is requested by stop().
  using Serve = std::function<void(int fd, std::stop_token stop)>;

  SerialTcpServer() = default;
  ~SerialTcpServer() { stop(); }
  SerialTcpServer(const SerialTcpServer&) = delete;
  SerialTcpServer& operator=(const SerialTcpServer&) = delete;

  Status start(const std::string& address, int port, Serve serve);
  void stop();
  bool started() const { return static_cast<bool>(listener_); }
  int port() const { return port_.load(); }

 private:
  std::unique_ptr<HeadlessEventLoop> loop_;
  std::unique_ptr<TcpListener> listener_;
  std::atomic<int> port_{0};
  std::jthread thread_;
};

}  // namespace plotdesk
