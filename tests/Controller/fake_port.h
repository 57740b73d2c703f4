/*
 * A scripted transport for the controller tests. Reads come from a queue of chunks, every
 * main-line write is logged, and remote-line writes are collected as one string. A test owns a
 * State and passes it by reference, so it can script input, set failures and read the logs after
 * the Controller has taken ownership of the port itself. The mutex in State covers the script and
 * the logs. The open-line mask and error word live in the Port base and are changed without it.
 */
#pragma once
// A scripted transport: chosen block size, reads served from a script,
// every write logged, failures injected, reconnects counted.
#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Controller/port.h"

namespace plotdesk::controller::test {

class FakePort final : public Port {
 public:
  // Must outlive every FakePort built on it; the port only keeps a reference to it.
  struct State {
    std::mutex mu;
    int blockSize = 64;
    std::deque<std::optional<std::string>> reads;  // an empty entry fails one read
    std::vector<std::string> writes;
    std::string remoteWritten;
    int failWrites = 0;      // the next N main-line writes fail
    bool reconnectCloses = false;
    int reconnects = 0;
    std::vector<std::pair<int, int>> lineModes;  // (mode, lines)
    bool writeBlocks = false;  // writes wait until abandoned
  };

  // The port starts with exactly the lines given open, so a test without kRemoteLine gets a
  // controller that has no remote line.
  FakePort(State& state, int lines, PortEnv env = {}) : Port(std::move(env)), s_(state) { openLines_ = lines; }

  // The main-line wire as one string: every logged write joined in order, so block boundaries
  // vanish and tests compare bytes only.
  std::string wire() {
    std::lock_guard lock(s_.mu);
    std::string all;
    for (auto& w : s_.writes) all += w;
    return all;
  }
  void setError(int word) { error_ = word; }

  // fetch_and clears only the given bits and leaves the other lines open.
  void close(int lines) override { openLines_.fetch_and(~lines); }
  // Each call is counted. With reconnectCloses set, every line drops and 0 reports failure, so a
  // caller that retries must give up on its own.
  int reconnect(uint64_t) override {
    std::lock_guard lock(s_.mu);
    ++s_.reconnects;
    if (s_.reconnectCloses) openLines_ = 0;
    return s_.reconnectCloses ? 0 : 1;
  }
  int reopen(int lines) override {
    openLines_.fetch_or(lines);
    return 1;
  }
  PortType portType() const override { return PortType::Ethernet; }
  int setLineMode(int mode, int lines) override {
    std::lock_guard lock(s_.mu);
    s_.lineModes.emplace_back(mode, lines);
    return 1;
  }
  int blockSize() const override { return s_.blockSize; }
  int loadBlockSize() const override { return s_.blockSize; }
  int canDownload() const override { return 1; }
  // Serves at most *length bytes of the front chunk and keeps the rest for the next call. For
  // example, a "abcd" chunk read with *length 3 yields "abc" and leaves "d". A nullopt entry is
  // consumed and gives one Failed result with length 0.
  Io read(int lines, char* buffer, int* length) override {
    std::lock_guard lock(s_.mu);
    if (!(lines & kMainLine) || s_.reads.empty()) {
      *length = 0;
      return Io::Ok;
    }
    if (!s_.reads.front()) {
      s_.reads.pop_front();
      *length = 0;
      return Io::Failed;
    }
    std::string& next = *s_.reads.front();
    size_t n = std::min(next.size(), static_cast<size_t>(*length));
    next.copy(buffer, n);
    next.erase(0, n);
    if (next.empty()) s_.reads.pop_front();
    *length = static_cast<int>(n);
    return Io::Ok;
  }
  // With writeBlocks set, the call spins without taking the lock until the base reports it
  // abandoned. Remote-line writes never fail and do not use up failWrites.
  Io write(int lines, const char* data, int length) override {
    if (s_.writeBlocks) {
      while (!abandoned()) std::this_thread::yield();
      return Io::Abandoned;
    }
    std::lock_guard lock(s_.mu);
    if (lines & kRemoteLine) {
      s_.remoteWritten.append(data, static_cast<size_t>(length));
      return Io::Ok;
    }
    if (s_.failWrites > 0) {
      --s_.failWrites;
      return Io::Failed;
    }
    s_.writes.emplace_back(data, static_cast<size_t>(length));
    return Io::Ok;
  }

 private:
  State& s_;
};

}  // namespace plotdesk::controller::test
