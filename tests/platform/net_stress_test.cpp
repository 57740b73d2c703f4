// A server on the event loop under many short-lived clients and one that
// never reads: it must not block, must stay responsive and must leak nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/tcp_connection.h"
#include "platform/tcp_listener.h"
#include "tests/platform/net_test_support.h"

namespace plotdesk {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// Four threads of 50 sockets each, plus the flooding client, means the server must see at least 4
// * 50 + 1 = 201 connections open at once before the random steps begin.
constexpr int kClientThreads = 4;
constexpr int kClientsPerThread = 50;
// Each step works on one of the thread's own sockets, picked at random; a socket that has been
// closed is reconnected instead, and that counts as the step.
constexpr int kStepsPerThread = 150;
constexpr size_t kOutputLimit = 256 * 1024;

// Raises slot to value only if value is larger, without a lock: a failed compare_exchange_weak
// reloads seen, so the loop retries until the store wins or value is no longer larger. With slot
// 7, value 9 gives 9 and value 5 leaves 7.
void atLeast(std::atomic<long long>& slot, long long value) {
  long long seen = slot.load();
  while (value > seen && !slot.compare_exchange_weak(seen, value)) {
  }
}

// Echoes what each client sends; a client that announces "FLOOD" is written
// to on every tick until its output limit is reached, then dropped.
class EchoServer {
 public:
  // These counters are atomic because the loop thread updates them while the test thread polls
  // them; mostOpen is the high-water mark of open.
  std::atomic<int> open{0};
  std::atomic<long long> mostOpen{0};
  std::atomic<int> overflowDrops{0};
  std::atomic<int> ticks{0};

  // The output limit is set before listen, ahead of any accepted connection. Port 0 lets the
  // system choose a free port, and the SOMAXCONN backlog lets the burst of about 200 connects
  // queue up.
  EchoServer() {
    listener_.setOutputLimit(kOutputLimit);
    Status s = listener_.listen("127.0.0.1", 0, [this](std::unique_ptr<TcpConnection> c) { adopt(std::move(c)); },
                                SOMAXCONN);
    EXPECT_TRUE(s) << s.error();
    // Timer 1 calls tick every 2 ms; shutDown stops it by the same id.
    loop_.startTimer(1, 2ms, [this] { tick(); });
  }
  int port() const { return listener_.port(); }
  HeadlessEventLoop& loop() { return loop_; }
  // After the loop has stopped.
  void shutDown() {
    listener_.close();
    loop_.stopTimer(1);
    live_.clear();
  }

 private:
  // Runs on the loop thread. The callbacks capture the raw pointer because the unique_ptr moves
  // into live_, and drop finds the entry by that pointer.
  void adopt(std::unique_ptr<TcpConnection> c) {
    TcpConnection* raw = c.get();
    atLeast(mostOpen, ++open);
    raw->start(
        [this, raw](std::string_view bytes) {
          // Only the first five bytes are compared. The random clients send only lowercase
          // letters, so only the flooding client matches.
          if (bytes.substr(0, 5) == "FLOOD") {
            flooded_.insert(raw);
          } else if (!raw->send(bytes)) {
            ++overflowDrops;  // an echo client that does not read its echoes
            drop(raw);
          }
        },
        [this, raw](const std::string&) { drop(raw); });
    live_.emplace(raw, std::move(c));
  }
  // live_.erase returns 0 for a pointer already dropped, so a second drop of the same connection
  // cannot decrement open twice.
  void drop(TcpConnection* c) {
    flooded_.erase(c);
    if (live_.erase(c) > 0) --open;  // destroys it, possibly from inside its own call
  }
  void tick() {
    ++ticks;
    const std::string chunk(64 * 1024, 'f');
    // Iterates over a copy, because drop erases from flooded_ while the loop is running. Each
    // connection that is not read from gets a 64 KiB chunk on every tick until a send is refused.
    for (TcpConnection* c : std::set<TcpConnection*>(flooded_)) {
      if (!c->send(chunk)) {
        ++overflowDrops;
        drop(c);
      }
    }
  }

  // Members are destroyed in reverse order, so the connections in live_ go before the listener,
  // and the listener goes before loop_.
  HeadlessEventLoop loop_;
  TcpListener listener_{loop_};
  std::map<TcpConnection*, std::unique_ptr<TcpConnection>> live_;
  std::set<TcpConnection*> flooded_;
};

TEST(TcpServerUnderLoad, ManyClientsComeAndGoWhileOneNeverReads) {
  // Compared at the end, outside the inner scope, after the server, the loop thread and every
  // socket are gone.
  const int descriptorsBefore = testnet::openDescriptorCount();
  {
    EchoServer server;
    const int port = server.port();
    std::jthread loopThread([&] { server.loop().run(); });

    std::atomic<int> echoMismatches{0}, connectFailures{0};
    // One arrival for each client thread plus one for the main thread, which arrives only after
    // its flooding client is connected.
    std::latch connected(kClientThreads + 1);
    std::atomic<bool> go{false};
    std::vector<std::jthread> clients;
    for (int t = 0; t < kClientThreads; ++t) {
      clients.emplace_back([&, t] {
        // A fixed seed per thread makes each thread's sequence of steps repeat from run to run,
        // although the threads still interleave differently.
        std::mt19937 rng(1234u + static_cast<unsigned>(t));
        std::vector<UniqueFd> socks(kClientsPerThread);
        for (auto& s : socks) {
          s = testnet::connectLoopback(port);
          if (!s) ++connectFailures;
        }
        connected.arrive_and_wait();
        while (!go.load()) realClock().sleepFor(Ms(1));
        for (int step = 0; step < kStepsPerThread; ++step) {
          UniqueFd& s = socks[rng() % socks.size()];
          if (!s) {
            s = testnet::connectLoopback(port);
            if (!s) ++connectFailures;
            continue;
          }
          // 0 closes in order, 1 resets, 2 sends up to 50000 bytes and then resets, and 3 to 9
          // make an echo round trip, so about 70% of steps expect an echo.
          switch (rng() % 10) {
            case 0:
              s.reset();
              break;
            case 1:
              testnet::abortConnection(s);
              break;
            case 2:  // leaves before its echo comes back
              (void)testnet::sendAll(s.get(), std::string(1 + rng() % 50000, 'q'));
              testnet::abortConnection(s);
              break;
            default: {
              // From 1 to 4000 random lowercase letters. A short read, an early close or a 5 s
              // timeout in readUpTo counts as a mismatch.
              std::string message(1 + rng() % 4000, '\0');
              for (char& ch : message) ch = static_cast<char>('a' + rng() % 26);
              if (!testnet::sendAll(s.get(), message) || testnet::readUpTo(s.get(), message.size()) != message) {
                ++echoMismatches;
              }
            }
          }
        }
      });
    }

    // The client that never reads, while every other client is connected.
    UniqueFd flood = testnet::connectLoopback(port);
    ASSERT_TRUE(flood);
    connected.arrive_and_wait();
    std::atomic<long long> worstDelayMs{0};
    // Checks done about every 5 ms until the limit, posting a probe on each pass. The probe
    // records on the loop thread how late it ran, and worstDelayMs outlives every probe because
    // the loop is joined before the scope ends.
    auto waitFor = [&](auto done, Ms limit) {
      const auto end = std::chrono::steady_clock::now() + limit;
      while (!done() && std::chrono::steady_clock::now() < end) {
        // A posted call measures how long the loop takes to get to it.
        const auto posted = std::chrono::steady_clock::now();
        server.loop().post([&worstDelayMs, posted] {
          atLeast(worstDelayMs,
                  std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - posted).count());
        });
        realClock().sleepFor(Ms(5));
      }
      // Checked once more, so a condition that became true right at the deadline still passes.
      return done();
    };
    EXPECT_TRUE(waitFor([&] { return server.mostOpen.load() >= kClientThreads * kClientsPerThread + 1; }, 5s));
    go = true;
    // The flood starts only after the clients are released, so the loop has to serve both at once.
    ASSERT_TRUE(testnet::sendAll(flood.get(), "FLOOD"));
    EXPECT_TRUE(waitFor([&] { return server.overflowDrops.load() >= 1; }, 5s));
    for (auto& c : clients) c.join();
    flood.reset();
    // Read after every client has gone; the later check that ticks grew shows the timer survived
    // the load.
    const int ticksBefore = server.ticks.load();
    EXPECT_TRUE(waitFor([&] { return server.open.load() == 0; }, 5s)) << server.open.load() << " still open";
    // Gives the 2 ms timer a few more ticks before the loop is told to quit.
    realClock().sleepFor(Ms(50));
    server.loop().quit();
    loopThread.join();
    server.shutDown();

    EXPECT_EQ(connectFailures.load(), 0);
    EXPECT_EQ(echoMismatches.load(), 0);
    EXPECT_GE(server.mostOpen.load(), kClientThreads * kClientsPerThread + 1);
    EXPECT_GE(server.overflowDrops.load(), 1);
    EXPECT_GT(server.ticks.load(), ticksBefore);  // the timer kept firing
    EXPECT_LT(worstDelayMs.load(), 1000) << "the loop stalled";
  }
  EXPECT_EQ(testnet::openDescriptorCount(), descriptorsBefore);
}

}  // namespace
}  // namespace plotdesk
