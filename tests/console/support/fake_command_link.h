#pragma once
// A command link for console tests: records every line, answers queries from
// a table (a queue of answers per line, then a standing value), and passes
// time on a FakeClock.
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/command_link.h"
#include "platform/clock.h"

namespace plotdesk::console::testing {

// Waits pass at once on a fake clock; `onWait` runs once per wait (a test
// can deliver events there, as the loop would).
class FakeWaiter final : public LoopWaiter {
 public:
  explicit FakeWaiter(FakeClock& clock) : clock_(clock) {}
  Clock& clock() override { return clock_; }
  bool waitUntil(const std::function<bool()>& done, Clock::Ms limit) override {
    const auto end = clock_.steadyNow() + limit;
    while (!done()) {
      if (closing() || clock_.steadyNow() >= end) return done();
      if (onWait) onWait();
      clock_.advance(Clock::Ms(10));
    }
    return true;
  }
  std::function<void()> onWait;

 private:
  FakeClock& clock_;
};

class FakeCommandLink final : public CommandLink {
 public:
  void setEndpoint(const std::string& address, int port) override {
    address_ = address;
    port_ = port;
  }
  bool connect() override {
    ++connects;
    setState(reachable ? LinkState::Connected : LinkState::Error);
    return reachable;
  }
  void disconnect() override { setState(LinkState::Closed); }
  LinkState state() const override { return state_; }

  bool send(const std::string& line) override {
    if (held() || !ensureConnected()) return false;
    sent.push_back(line);
    return !failSends;
  }
  std::optional<double> query(const std::string& line) override {
    if (held() || !ensureConnected()) return std::nullopt;
    sent.push_back(line);
    auto q = queued.find(line);
    if (q != queued.end() && !q->second.empty()) {
      auto v = q->second.front();
      q->second.pop_front();
      return v;
    }
    auto s = standing.find(line);
    if (s != standing.end()) return s->second;
    return std::nullopt;
  }

  // Answers `line` with `values` in turn, then with the standing value.
  void answer(const std::string& line, std::deque<std::optional<double>> values) {
    auto& q = queued[line];
    q.insert(q.end(), values.begin(), values.end());
  }
  void answerAlways(const std::string& line, std::optional<double> value) { standing[line] = value; }
  void setState(LinkState s) {
    if (s == state_) return;
    state_ = s;
    notifyState(s);
  }

  std::vector<std::string> sent;
  bool reachable = true;
  bool failSends = false;
  int connects = 0;
  std::string address_;
  int port_ = 0;

 private:
  bool ensureConnected() {
    if (state_ == LinkState::Connected) return true;
    return connect();
  }
  LinkState state_ = LinkState::Closed;
  std::map<std::string, std::deque<std::optional<double>>> queued;
  std::map<std::string, std::optional<double>> standing;
};

}  // namespace plotdesk::console::testing
