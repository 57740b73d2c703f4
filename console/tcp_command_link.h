#pragma once
// The command link over TCP, served by the event loop: a non-blocking
// connect whose state is polled every 100 ms (at most kConnectLimit), text
// received appended to the receive buffer, one command in flight at a time.
#include <memory>
#include <string>

#include "console/command_link.h"
#include "platform/event_loop.h"
#include "platform/tcp_connection.h"
#include "platform/unique_fd.h"

namespace plotdesk::console {

// Waits on a HeadlessEventLoop: the loop runs in slices until done.
class HeadlessLoopWaiter final : public LoopWaiter {
 public:
  HeadlessLoopWaiter(HeadlessEventLoop& loop, Clock& clock) : loop_(loop), clock_(clock) {}
  Clock& clock() override { return clock_; }
  bool waitUntil(const std::function<bool()>& done, Clock::Ms limit) override;

 private:
  HeadlessEventLoop& loop_;
  Clock& clock_;
};

class TcpCommandLink final : public CommandLink {
 public:
  TcpCommandLink(EventLoop& loop, LoopWaiter& waiter);
  ~TcpCommandLink() override;

  void setEndpoint(const std::string& address, int port) override;
  bool connect() override;
  void disconnect() override;
  LinkState state() const override { return state_; }
  bool send(const std::string& line) override;
  std::optional<double> query(const std::string& line) override;

  // Text received since the last command was sent.
  const std::string& received() const { return received_; }

 private:
  bool ensureConnected();
  bool transmit(const std::string& line);
  void setState(LinkState s);
  void dropConnection();
  void onWritable();

  EventLoop& loop_;
  LoopWaiter& waiter_;
  std::string address_ = "192.168.1.100";
  int port_ = 23;
  LinkState state_ = LinkState::Closed;
  UniqueFd pending_;  // the socket while it connects
  std::unique_ptr<TcpConnection> connection_;
  std::string received_;
  // The query waiting for its reply; a command started during that wait
  // (from a nested call of the loop) first settles it.
  struct Pending {
    std::string line;
    std::optional<double> value;
    bool settled = false;
    std::chrono::steady_clock::time_point deadline;
  };
  Pending* waiting_ = nullptr;
};

}  // namespace plotdesk::console
