#pragma once
// A desk watching a server station: connects without blocking the window,
// reads the status texts the server sends and shows the newest complete one.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "net/status_text.h"
#include "platform/event_loop.h"
#include "platform/result.h"
#include "platform/tcp_connection.h"
#include "platform/unique_fd.h"

namespace plotdesk {

class StatusClient {
 public:
  enum class State { Unlinked, Connecting, Linked };
  static constexpr std::chrono::milliseconds kConnectWait{10000};
  using ShowFn = std::function<void(const StationStatus&)>;
  // The state changed; `reason` says why a link failed or ended (empty for UnLink).
  using StateFn = std::function<void(State, const std::string& reason)>;

  StatusClient(EventLoop& loop, ShowFn show, StateFn state);
  ~StatusClient();
  StatusClient(const StatusClient&) = delete;
  StatusClient& operator=(const StatusClient&) = delete;

  // Starts connecting to a dotted IPv4 address or host name; the outcome
  // comes through the state call. Fails at once on an unusable address.
  Status link(const std::string& address, int port, std::chrono::milliseconds wait = kConnectWait);
  // Closes the connection; nothing more is shown.
  void unlink();
  State state() const { return state_; }
  const StationStatus& shown() const { return shown_; }

 private:
  void connected();
  void end(const std::string& reason);
  void setState(State s, const std::string& reason);

  EventLoop& loop_;
  ShowFn show_;
  StateFn onState_;
  State state_ = State::Unlinked;
  UniqueFd pending_;
  std::unique_ptr<TcpConnection> connection_;
  StatusTextReader reader_;
  StationStatus shown_;
  int timer_;
};

}  // namespace plotdesk
