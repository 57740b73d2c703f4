/*
 * Tests the status server against a Station that is never started; the fixture fills its watcher
 * and print queue lists by hand. The test thread drives the shared HeadlessEventLoop itself,
 * through runUntil or runOnce, so the server only does work while those run. Changes reach clients
 * through listStatusChanged or beforeTick, and each client receives a whole text as built by
 * buildStatusText. StatusClient parses that text back into a StationStatus. The cases cover
 * linking and unlinking, connect failures, closing every client, and a stalled reader that must
 * not hold up ticks.
 */
#include "net/status_server.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "config/settings_store.h"
#include "net/status_client.h"
#include "tests/net/net_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/idle_services.h"

namespace plotdesk {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

using test::NoEngines;
using test::NoLinks;

// A station that is never started: the tests fill its lists by hand.
class StatusServerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_, loop_, engines_ and links_ already exist when
  // settings(), station_ and server_ are built.
  StatusServerTest() : station_(loop_, realClock(), settings(), {engines_, links_}), server_(loop_, station_) {}
  PipelineSettings settings() {
    PipelineSettings s;
    s.programFolder = dir_.slash();
    s.watchFolder = dir_.path();
    return s;
  }
  // Runs the loop until `done` or the time is up.
  template <typename F>
  bool runUntil(F done, std::chrono::milliseconds limit = 5s) {
    // The loop runs in 10 ms steps. Running out of time returns false, which the tests turn into a
    // failed assertion instead of a hang.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.runOnce(10ms);
    }
    return true;
  }
  TempDir dir_;
  HeadlessEventLoop loop_;
  NoEngines engines_;
  NoLinks links_;
  Station station_;
  StatusServer server_;
};

TEST_F(StatusServerTest, ClientFollowsTheQueuesAndUnlinkCloses) {
  ASSERT_TRUE(server_.open(0, "127.0.0.1"));
  std::vector<StationStatus> shown;
  std::vector<StatusClient::State> states;
  StatusClient client(
      loop_, [&](const StationStatus& s) { shown.push_back(s); },
      [&](StatusClient::State s, const std::string&) { states.push_back(s); });
  ASSERT_TRUE(client.link("127.0.0.1", server_.port()));
  // link returns before the connection is made, so the loop must run until the server has accepted
  // it.
  ASSERT_TRUE(runUntil([&] { return server_.clientCount() == 1; }));
  EXPECT_EQ(client.state(), StatusClient::State::Linked);

  station_.watcherList().append(waitingJob("/a.plt", dir_.file("a.plt")));
  server_.setStatusLine(StatusLine::Dispose, dir_.file("b.plt") + " is Disposing ... ...");
  server_.listStatusChanged(PipelineList::Watcher);
  ASSERT_TRUE(runUntil([&] { return !shown.empty(); }));
  // The client shows rows without folder or leading slash. The dispose line loses the watch folder
  // path in front of the file name.
  EXPECT_EQ(shown.back(), (StationStatus{dir_.path(), {"a.plt"}, "b.plt is Disposing ... ...", {}, ""}));

  station_.watcherList().clear();
  station_.printQueue().append(queuedJob("/a_001.plt", "1.00 * 2.00", dir_.file("a.plt")));
  // beforeTick alone sends the new print queue; no listStatusChanged call is made.
  server_.beforeTick();
  ASSERT_TRUE(runUntil([&] { return shown.back().queueRows == std::vector<std::string>{"a_001.plt"}; }));
  EXPECT_TRUE(shown.back().watcherRows.empty());

  client.unlink();
  EXPECT_EQ(client.state(), StatusClient::State::Unlinked);
  ASSERT_TRUE(runUntil([&] { return server_.clientCount() == 0; }));  // the server saw it close
  const size_t before = shown.size();
  // After unlink a tick must reach nobody, so the count of shown statuses stays the same.
  server_.beforeTick();
  loop_.runOnce(50ms);
  EXPECT_EQ(shown.size(), before);
}

TEST_F(StatusServerTest, LinkFailuresAreReported) {
  std::vector<std::string> reasons;
  StatusClient client(loop_, nullptr, [&](StatusClient::State s, const std::string& why) {
    if (s == StatusClient::State::Unlinked) reasons.push_back(why);
  });
  ASSERT_TRUE(server_.open(0, "127.0.0.1"));
  const int port = server_.port();
  // Closing frees the port, so the connect is refused. link still returns true, and the reason
  // arrives later through the state callback.
  server_.close();  // nobody listens there now
  ASSERT_TRUE(client.link("127.0.0.1", port));
  ASSERT_TRUE(runUntil([&] { return !reasons.empty(); }));
  EXPECT_NE(reasons[0].find("connect failed"), std::string::npos) << reasons[0];
  // A malformed address and port 0 are rejected at once, with link returning false.
  EXPECT_FALSE(client.link("not an address !", 70));
  EXPECT_FALSE(client.link("127.0.0.1", 0));
}

TEST_F(StatusServerTest, TurningOffClosesEveryClient) {
  ASSERT_TRUE(server_.open(0, "127.0.0.1"));
  UniqueFd a = test::connectLoopback(server_.port());
  ASSERT_TRUE(runUntil([&] { return server_.clientCount() == 1; }));
  // close drops every client without running the loop. The peer's recv then returns 0, which is
  // end of stream.
  server_.close();
  EXPECT_EQ(server_.clientCount(), 0u);
  char c;
  EXPECT_EQ(::recv(a.get(), &c, 1, 0), 0);  // the client sees the end
  // Turning on again starts without the old clients.
  ASSERT_TRUE(server_.open(0, "127.0.0.1"));
  EXPECT_EQ(server_.clientCount(), 0u);
}

TEST_F(StatusServerTest, AStalledClientNeverDelaysTheTicksAndManyClientsAreServed) {
  ASSERT_TRUE(server_.open(0, "127.0.0.1"));
  // About 40 KB of status text per frame.
  for (int i = 0; i < 3000; ++i) station_.watcherList().append(waitingJob("/part_" + std::to_string(i) + ".plt", ""));
  // The 4096-byte receive buffer is never read during the ticks, so the server's data for this
  // client backs up while the other readers are served.
  UniqueFd stalled = test::connectLoopback(server_.port(), 5000, 4096);
  std::vector<UniqueFd> readers;
  for (int i = 0; i < 100; ++i) {
    readers.push_back(test::connectLoopback(server_.port()));
    ASSERT_TRUE(readers.back());
    // A loop pass after each connect lets the server accept clients as they arrive.
    loop_.runOnce(0ms);
  }
  ASSERT_TRUE(runUntil([&] { return server_.clientCount() == 101; }));

  std::chrono::steady_clock::duration slowest{};
  // The lists do not change, so every tick must send exactly this text.
  const std::string frame = buildStatusText(server_.currentStatus());
  // Ten frames (400 KB) are due to the stalled client; each reader takes each frame.
  for (int tick = 0; tick < 10; ++tick) {
    auto begin = std::chrono::steady_clock::now();
    server_.beforeTick();
    slowest = std::max(slowest, std::chrono::steady_clock::now() - begin);
    for (int round = 0; round < 20; ++round) loop_.runOnce(1ms);
    for (UniqueFd& r : readers) {
      std::string got;
      char buf[65536];
      // The server and this test share one thread. When nothing is readable, the loop must run so
      // the server can keep writing; otherwise this read would wait forever.
      while (got.size() < frame.size()) {
        pollfd p{r.get(), POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) {
          loop_.runOnce(1ms);
          continue;
        }
        ssize_t n = ::recv(r.get(), buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<size_t>(n));
      }
      ASSERT_EQ(got, frame);
    }
  }
  // A tick that waited for the stalled client would never come back; the
  // bound only tells that apart from a slow (sanitized, loaded) machine.
  EXPECT_LT(slowest, 2s);
  // Whatever the stalled client gets when it reads again are whole texts.
  StatusTextReader stalledReader;
  std::optional<StationStatus> last;
  char buf[65536];
  // The stalled socket is drained until 20 passes in a row bring nothing. StatusTextReader yields
  // only whole texts, so `last` is the final complete one.
  for (int idle = 0; idle < 20;) {
    loop_.runOnce(1ms);
    ssize_t n = ::recv(stalled.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) {
      ++idle;
      continue;
    }
    idle = 0;
    if (auto s = stalledReader.feed(std::string_view(buf, static_cast<size_t>(n)))) last = s;
  }
  ASSERT_TRUE(last);
  EXPECT_EQ(buildStatusText(*last), frame);
  // The stalled client is still connected, not dropped.
  EXPECT_EQ(server_.clientCount(), 101u);
}

TEST(StatusServerSettings, ThePortIsItsOwnKeyNotTheClientsPort) {
  TempDir dir;
  SettingsStore store(dir.slash());
  SettingsChanges changes;
  // Setting the client's server port to 71 must leave the status server's port at its default and
  // both services off.
  changes.set_Net_ServerPort(71);
  ASSERT_TRUE(store.commit(changes));
  EXPECT_EQ(store.Status_Port(), kDefaultStatusPort);
  EXPECT_EQ(store.Status_Server_Enabled(), 0);
  EXPECT_EQ(store.Plot_Receiver_Enabled(), 0);
}

}  // namespace
}  // namespace plotdesk
