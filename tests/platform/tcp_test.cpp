/*
 * Exercises the event-loop listener and connection, and the blocking TimedSocket, over real
 * loopback sockets. Server pairs a HeadlessEventLoop with a listener on a free port and keeps each
 * accepted connection; tests drive the loop by hand with runUntil or runOnce on the test thread,
 * so server callbacks run only inside those calls. Reports records what a connection hands to its
 * data and close callbacks, and tests compare the recorded close reasons to check that each end is
 * reported exactly once with its message. Several tests set PLOTDESK_LOOPBACK_ONLY=1 and leave it
 * set, and one lowers the descriptor limit for a while.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/numbers.h"
#include "platform/tcp_connection.h"
#include "platform/tcp_listener.h"
#include "platform/timed_socket.h"
#include "tests/platform/net_test_support.h"

namespace plotdesk {
namespace {

using namespace std::chrono_literals;
using testnet::connectLoopback;
using testnet::readUpTo;
using testnet::runUntil;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A listener on a free loopback port that keeps what it accepts.
struct Server {
  // Declared before the listener, so it is constructed first and destroyed last.
  HeadlessEventLoop loop;
  TcpListener listener{loop};
  std::vector<std::unique_ptr<TcpConnection>> accepted;
  Server() {
    Status s = listener.listen("127.0.0.1", 0, [this](std::unique_ptr<TcpConnection> c) {
      accepted.push_back(std::move(c));
    });
    EXPECT_TRUE(s) << s.error();
  }
  // Connects a blocking client and waits until the server has its end.
  UniqueFd connect() {
    UniqueFd client = connectLoopback(listener.port());
    const size_t before = accepted.size();
    EXPECT_TRUE(runUntil(loop, [&] { return accepted.size() > before; }));
    return client;
  }
};

// What one connection reported.
struct Reports {
  std::string data;
  std::vector<std::string> closes;
  // Both callbacks capture this, so a Reports must outlive every connection that might still call
  // them.
  TcpConnection::DataFn onData() {
    return [this](std::string_view b) { data.append(b); };
  }
  TcpConnection::CloseFn onClose() {
    return [this](const std::string& why) { closes.push_back(why); };
  }
};

TEST(TcpListener, ListensOnAFreePortAndHandsOverConnections) {
  Server server;
  ASSERT_GT(server.listener.port(), 0);
  UniqueFd client = server.connect();
  ASSERT_TRUE(client);
  ASSERT_EQ(server.accepted.size(), 1u);
  EXPECT_THAT(server.accepted[0]->peer(), StartsWith("127.0.0.1:"));
  EXPECT_TRUE(server.accepted[0]->isOpen());
  const int port = server.listener.port();
  server.listener.close();
  EXPECT_FALSE(server.listener.isListening());
  EXPECT_EQ(server.listener.port(), 0);
  // After close the port no longer accepts, so the blocking connect is refused and returns an
  // empty descriptor.
  EXPECT_FALSE(connectLoopback(port));
}

TEST(TcpListener, RefusesWhatItCannotListenOnWithTheAddressInTheMessage) {
  Server busy;
  const std::string busyPort = formatInt(busy.listener.port());
  ::setenv("PLOTDESK_LOOPBACK_ONLY", "1", 1);
  // Each failure has the form "cannot listen on address:port: reason": a port already bound, a
  // host name, a port above 65535, and a wildcard address blocked by the loopback guard.
  struct Case {
    std::string address;
    int port;
    std::string message;
  } cases[] = {
      {"127.0.0.1", busy.listener.port(), "cannot listen on 127.0.0.1:" + busyPort + ": bind: Address already in use"},
      {"localhost", 0, "cannot listen on localhost:0: not an IPv4 address"},
      {"127.0.0.1", 70000, "cannot listen on 127.0.0.1:70000: not a port number"},
      {"0.0.0.0", 0, "cannot listen on 0.0.0.0:0: PLOTDESK_LOOPBACK_ONLY=1 allows only loopback addresses"},
  };
  for (const Case& c : cases) {
    HeadlessEventLoop loop;
    TcpListener listener(loop);
    // A null accept callback is enough here, since listen fails before anything could be accepted.
    Status s = listener.listen(c.address, c.port, nullptr);
    ASSERT_FALSE(s) << c.address;
    EXPECT_EQ(s.error(), c.message);
    EXPECT_FALSE(listener.isListening());
  }
}

TEST(TcpListener, MayBeClosedFromItsOwnAcceptCall) {
  HeadlessEventLoop loop;
  // Held on the heap so the accept callback can destroy it.
  auto listener = std::make_unique<TcpListener>(loop);
  int accepted = 0;
  ASSERT_TRUE(listener->listen("127.0.0.1", 0, [&](std::unique_ptr<TcpConnection>) {
    ++accepted;
    listener.reset();  // destroys the listener inside its own call
  }));
  std::vector<UniqueFd> clients;
  // Three connects are queued, yet accepted must end at 1, even after a further runOnce.
  // Destroying the listener inside its own callback stops it from accepting the other two and from
  // touching freed memory.
  for (int i = 0; i < 3; ++i) clients.push_back(connectLoopback(listener->port()));
  ASSERT_TRUE(runUntil(loop, [&] { return accepted > 0; }));
  loop.runOnce(20ms);
  EXPECT_EQ(accepted, 1);
}

TEST(TcpListener, OutOfDescriptorsPausesAcceptingInsteadOfSpinning) {
  Server server;
  // The sanitizers' first check of a virtual call needs a descriptor: let
  // the loop make its calls once while there are some.
  server.loop.runOnce(0ms);
  // Connected while descriptors are still free, so it sits in the listen backlog until the loop
  // accepts it.
  UniqueFd client = connectLoopback(server.listener.port());  // queued, not yet accepted
  ASSERT_TRUE(client);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  // No free descriptor for the accepted socket: the limit just above the
  // highest one open, and every gap below it filled.
  int highest = ::dup(0);
  ASSERT_GE(highest, 0);
  std::vector<UniqueFd> fillers;
  fillers.emplace_back(highest);
  rlimit tight = old;
  // With the limit at highest + 1, no descriptor number above highest can be opened. The dup loop
  // below then fills every lower gap until dup fails, so the listener's accept has no descriptor
  // left to use.
  tight.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  for (int fd; (fd = ::dup(0)) >= 0;) fillers.emplace_back(fd);
  int passes = 0;
  // 350 ms of runOnce passes of 50 ms each gives about 7 passes if the loop blocks as it should. A
  // listener that kept retrying the failed accept would wake the loop on every pass and run into
  // hundreds of passes.
  const auto end = std::chrono::steady_clock::now() + 350ms;
  while (std::chrono::steady_clock::now() < end) {
    server.loop.runOnce(50ms);
    ++passes;
  }
  // The limit is restored and the fillers closed before anything else is checked, so a failed
  // expectation cannot leave the process short of descriptors.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  fillers.clear();
  EXPECT_TRUE(server.accepted.empty());
  EXPECT_GE(server.listener.acceptPauses(), 1);
  EXPECT_LE(server.listener.acceptPauses(), 5);  // one per pause period, not one per pass
  EXPECT_LT(passes, 100);
  // With descriptors back, the waiting client is served.
  EXPECT_TRUE(runUntil(server.loop, [&] { return !server.accepted.empty(); }, 2s));
}

TEST(TcpConnection, EchoesInBothDirectionsWithPartialWrites) {
  Server server;
  UniqueFd client = server.connect();
  Reports r;
  TcpConnection& conn = *server.accepted[0];
  // The data callback echoes straight back through send, so everything the client writes should
  // come back in order.
  conn.start([&](std::string_view b) { EXPECT_TRUE(conn.send(b)); }, r.onClose());
  // More than a socket buffer holds, so the connection must queue and flush
  // on writable; the client reads while it writes.
  std::string blob(3 << 20, '\0');
  // i * 131 % 251 gives bytes from 0 to 250 that repeat every 251 (i = 1 gives 131, i = 2 gives
  // 11), so a dropped, doubled or reordered piece changes the echo.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 131 % 251);
  std::string echoed;
  std::atomic<bool> readerDone{false};
  std::jthread reader([&] {
    echoed = readUpTo(client.get(), blob.size(), 8s);
    readerDone = true;
  });
  std::jthread writer([&] { EXPECT_TRUE(testnet::sendAll(client.get(), blob)); });
  // The 9 s limit is longer than the reader's 8 s, so the reader is always done before this gives
  // up.
  EXPECT_TRUE(runUntil(server.loop, [&] { return readerDone.load(); }, 9s));
  reader.join();
  EXPECT_EQ(echoed.size(), blob.size());
  EXPECT_TRUE(echoed == blob);
  EXPECT_TRUE(r.closes.empty());
}

TEST(TcpConnection, ReportsTheEndOnceWithItsReason) {
  struct Case {
    const char* name;
    bool reset;  // the peer resets instead of closing in order
    std::string reason;
  } cases[] = {
      {"orderly close", false, "closed by the peer"},
      {"reset", true, "receive failed: Connection reset by peer"},
  };
  // An orderly close and a reset must each produce exactly one close report, with the reason
  // string given for that case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server;
    UniqueFd client = server.connect();
    Reports r;
    TcpConnection& conn = *server.accepted[0];
    conn.start(r.onData(), r.onClose());
    ASSERT_TRUE(testnet::sendAll(client.get(), "last words"));
    ASSERT_TRUE(runUntil(server.loop, [&] { return r.data == "last words"; }));
    if (c.reset) {
      testnet::abortConnection(client);
    } else {
      client.reset();
    }
    ASSERT_TRUE(runUntil(server.loop, [&] { return !r.closes.empty(); }));
    // After the end has been reported, both send and an explicit close must add nothing; the extra
    // runOnce gives any late second report a chance to show up.
    EXPECT_FALSE(conn.send("more"));  // closed: refused, and no second report
    conn.close();
    server.loop.runOnce(20ms);
    EXPECT_EQ(r.closes, std::vector<std::string>{c.reason});
    EXPECT_FALSE(conn.isOpen());
  }
}

TEST(TcpConnection, WriteErrorIsReportedOnceFromTheLoop) {
  Server server;
  UniqueFd client = server.connect();
  Reports r;
  TcpConnection& conn = *server.accepted[0];
  conn.start(nullptr, r.onClose());
  // The reset reaches the server's socket, but the loop has not run yet, so nothing has seen it.
  testnet::abortConnection(client);
  // The loop has not run, so the write is the first to meet the reset.
  EXPECT_FALSE(conn.send("x"));
  EXPECT_FALSE(conn.isOpen());
  EXPECT_TRUE(r.closes.empty());  // not from inside send()
  ASSERT_TRUE(runUntil(server.loop, [&] { return !r.closes.empty(); }));
  server.loop.runOnce(20ms);
  EXPECT_EQ(r.closes, std::vector<std::string>{"send failed: Connection reset by peer"});
}

TEST(TcpConnection, OutputBeyondTheLimitIsRefusedWholeAndTheLoopGoesOn) {
  Server server;
  // Connections accepted later take this 64 KiB limit, which conn.outputLimit() reports below.
  server.listener.setOutputLimit(64 * 1024);
  UniqueFd client = server.connect();  // never reads
  TcpConnection& conn = *server.accepted[0];
  Reports r;
  conn.start(nullptr, r.onClose());
  // 65537 bytes can never fit under a 65536-byte limit, so the send is refused whole and nothing
  // is queued.
  EXPECT_FALSE(conn.send(std::string(64 * 1024 + 1, 'b')));  // larger than the limit: never fits
  EXPECT_EQ(conn.queuedOutput(), 0u);
  const std::string chunk(16 * 1024, 'a');
  int accepted = 0;
  const auto end = std::chrono::steady_clock::now() + 5s;
  // Sends 16 KiB chunks, letting the loop move queued output into the kernel between sends, until
  // one is refused or 5 s pass.
  while (conn.send(chunk) && std::chrono::steady_clock::now() < end) {
    ++accepted;
    server.loop.runOnce(0ms);
  }
  const size_t queued = conn.queuedOutput();
  // The queue alone holds 4 * 16 KiB = 64 KiB, so more than 4 accepted chunks shows the socket
  // buffers took some first.
  EXPECT_GT(accepted, 4);  // the socket buffers took some first
  EXPECT_LE(queued, conn.outputLimit());
  // Together these show the refusal came only because the next chunk would not fit. For example,
  // 60 KiB queued plus 16 KiB makes 76 KiB, which is over 64 KiB.
  EXPECT_GT(queued + chunk.size(), conn.outputLimit());
  EXPECT_TRUE(conn.isOpen());
  EXPECT_TRUE(r.closes.empty());
  EXPECT_FALSE(conn.send(chunk));  // still full, still nothing partial queued
  EXPECT_EQ(conn.queuedOutput(), queued);
}

TEST(TcpConnection, MayBeDestroyedFromItsOwnCalls) {
  // Each pass destroys the connection from inside one of its callbacks: the data callback in the
  // first pass, the close callback in the second.
  for (bool inClose : {false, true}) {
    SCOPED_TRACE(inClose ? "in the close call" : "in the data call");
    Server server;
    UniqueFd client = server.connect();
    std::unique_ptr<TcpConnection> conn = std::move(server.accepted[0]);
    int calls = 0;
    conn->start(
        [&](std::string_view) {
          ++calls;
          if (!inClose) conn.reset();
        },
        [&](const std::string&) {
          ++calls;
          conn.reset();
        });
    // 200000 bytes need several reads, so in the data-call case, calls staying at 1 shows no
    // further data callback ran after the destruction.
    ASSERT_TRUE(testnet::sendAll(client.get(), std::string(200000, 'z')));  // several reads' worth
    if (inClose) client.reset();
    ASSERT_TRUE(runUntil(server.loop, [&] { return conn == nullptr; }));
    server.loop.runOnce(20ms);
    if (!inClose) {
      EXPECT_EQ(calls, 1);
    }
  }
}

TEST(TcpConnection, CloseWhenSentDeliversEverythingThenCloses) {
  Server server;
  UniqueFd client = server.connect();
  TcpConnection& conn = *server.accepted[0];
  Reports r;
  conn.start(nullptr, r.onClose());
  const std::string reply(500000, 'r');
  // 500000 bytes is more than send can hand to the kernel at once, so most of it stays queued when
  // closeWhenSent is called.
  ASSERT_TRUE(conn.send(reply));
  conn.closeWhenSent();
  EXPECT_FALSE(conn.send("late"));
  std::string got;
  // Asking for one byte more makes the reader run until the server closes or readUpTo times out,
  // so got.size() equal to reply.size() shows everything arrived and nothing followed.
  std::jthread reader([&] { got = readUpTo(client.get(), reply.size() + 1); });  // +1: runs to the close
  ASSERT_TRUE(runUntil(server.loop, [&] { return !conn.isOpen(); }));
  reader.join();
  EXPECT_EQ(got.size(), reply.size());
  EXPECT_TRUE(r.closes.empty());  // the owner's own close is not reported
}

TEST(TcpConnection, ConnectsOutFromTheLoop) {
  Server server;
  // connectTo returns at once, before the connection is made; the send below is queued until the
  // connect completes.
  auto client = TcpConnection::connectTo(server.loop, "127.0.0.1", server.listener.port());
  ASSERT_TRUE(client) << client.error();
  Reports clientSide;
  (*client)->start(clientSide.onData(), clientSide.onClose());
  EXPECT_TRUE((*client)->send("queued before the connect completes"));
  ASSERT_TRUE(runUntil(server.loop, [&] { return !server.accepted.empty(); }));
  Reports serverSide;
  TcpConnection& conn = *server.accepted[0];
  // The server echoes on the same loop, so the client's data arrives during this runUntil.
  conn.start([&](std::string_view b) { conn.send(b); }, serverSide.onClose());
  ASSERT_TRUE(runUntil(server.loop, [&] { return clientSide.data == "queued before the connect completes"; }));

  // Nobody listening: reported once, through the close call.
  const int freePort = server.listener.port();
  // With the listener closed its port is free, so the next connect is refused asynchronously and
  // reported once, through the close callback.
  server.listener.close();
  auto refused = TcpConnection::connectTo(server.loop, "127.0.0.1", freePort);
  ASSERT_TRUE(refused) << refused.error();
  Reports failed;
  (*refused)->start(failed.onData(), failed.onClose());
  ASSERT_TRUE(runUntil(server.loop, [&] { return !failed.closes.empty(); }));
  server.loop.runOnce(20ms);
  EXPECT_EQ(failed.closes, std::vector<std::string>{"connect failed: Connection refused"});

  // The loopback guard stops an address outside loopback before any packet.
  ::setenv("PLOTDESK_LOOPBACK_ONLY", "1", 1);
  // An address outside loopback is refused synchronously by the guard, so no connection object
  // comes back.
  auto outside = TcpConnection::connectTo(server.loop, "192.0.2.1", 9);
  ASSERT_FALSE(outside);
  EXPECT_THAT(outside.error(), HasSubstr("PLOTDESK_LOOPBACK_ONLY=1"));
}

// The loop never runs, so the kernel completes the connect from the backlog but nothing is ever
// sent. With no time limit the receive would wait forever; the stop request after 100 ms must end
// it with -1 well within 2 s.
TEST(TimedSocket, AStopRequestAbandonsAWaitWithoutLimit) {
  {
    Server server;  // its loop never runs: the connection waits, unanswered
    TimedSocket socket;
    socket.setTimeLimit(TimedSocket::kNoLimit);
    std::stop_source stop;
    socket.setStopToken(stop.get_token());
    ASSERT_TRUE(socket.connect("127.0.0.1", server.listener.port()));
    std::jthread canceller([&] {
      realClock().sleepFor(100ms);
      stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    char buf[8];
    EXPECT_EQ(socket.receive(buf, sizeof buf), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
  // Outgoing connections stay behind the loopback guard.
  ::setenv("PLOTDESK_LOOPBACK_ONLY", "1", 1);
  TimedSocket outside;
  Status s = outside.connect("192.0.2.1", 9);
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error(), HasSubstr("PLOTDESK_LOOPBACK_ONLY=1"));
}

}  // namespace
}  // namespace plotdesk
