// One writer and one reader (and more threads) on one controller.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "Controller/hooks.h"
#include "plotdesk/controller.h"
#include "tests/Controller/rig.h"
#include "tools/controller_sim/controller_sim.h"

namespace plotdesk::controller::test {
namespace {

// Splits a multiplexed byte stream into its channels.
std::map<int, std::string> demultiplexed(const std::string& wire) {
  // Bytes before the first escape go to channel 0. An escape followed by a digit switches the
  // channel, and the digit itself is dropped. An escape that is the last byte is kept as data.
  // Example: "ab", kEsc, '5', "cd" gives {0: "ab", 5: "cd"}.
  std::map<int, std::string> out;
  int channel = 0;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == kEsc && i + 1 < wire.size()) {
      channel = wire[++i] - '0';
    } else {
      out[channel] += wire[i];
    }
  }
  return out;
}

std::string pattern(size_t size, int seed) {
  std::string s(size, ' ');
  // Each character is one of 50 consecutive codes starting at 'A', and the seed shifts where the
  // cycle starts. With seed 1, index 0 gives 'B' and index 1 gives 'A' + 8, which is 'I'.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('A' + (i * 7 + static_cast<size_t>(seed)) % 50);
  return s;
}

TEST(Concurrency, TwoWritersAReaderAndAStatusPollerStrandNoByte) {
  Rig rig(kMainLine, 64);
  rig.multiplexed();
  // Channels 5 and 6 each get data from a different seed, so a byte landing on the wrong channel,
  // or out of order, fails the comparisons below.
  const std::string five = pattern(120000, 1), six = pattern(90000, 2), incoming = pattern(50000, 3);
  rig.state.reads.push_back(incoming);
  std::atomic<bool> writing{true};
  std::atomic<int> badStatus{0};
  std::string received;
  {
    // Runs until both writers have joined. Any status other than idle or line pending counts as
    // bad.
    std::jthread poller([&] {
      while (writing.load()) {
        int s = rig.controller.status();
        if (s != Controller::kIdle && s != Controller::kLinePending) badStatus.fetch_add(1);
      }
    });
    // Keeps reading channel 0 until all of the queued incoming data has arrived. It is joined at
    // the end of the block.
    std::jthread reader([&] {
      while (received.size() < incoming.size()) received += rig.read(0);
    });
    auto writer = [&](int channel, const std::string& data) {
      // Chunk sizes go 1, 14, 27, … and wrap through step % 700 + 13, so they range from 1 to
      // about 712 bytes. The last chunk is cut to the bytes that are left.
      for (size_t at = 0, step = 1; at < data.size(); at += step, step = step % 700 + 13) {
        ASSERT_EQ(rig.controller.write(channel, data.data() + at,
                                       static_cast<int>(std::min(step, data.size() - at))), 1);
      }
    };
    std::jthread a([&] { writer(5, five); });
    std::jthread b([&] { writer(6, six); });
    a.join();
    b.join();
    // Cleared only after both writers have joined, so the poller watches the whole writing period.
    writing = false;
  }
  // No pass runs after the writers stopped: every byte must be out already.
  auto channels = demultiplexed(rig.port->wire());
  // The size check comes first so a failure shows the lengths. The equality checks below use
  // EXPECT_TRUE so a failure does not print the long strings.
  EXPECT_EQ(channels[5].size(), five.size());
  EXPECT_TRUE(channels[5] == five);
  EXPECT_TRUE(channels[6] == six);
  EXPECT_TRUE(received == incoming);
  EXPECT_EQ(badStatus.load(), 0);
}

struct BlockedCase {
  const char* name;
  bool transportStalls;  // else a pending line holds channel 0 back
};

class CancelTest : public ::testing::TestWithParam<BlockedCase> {};

TEST_P(CancelTest, ReleasesAWriterBlockedOnAFullBuffer) {
  Rig rig;
  rig.multiplexed();
  if (GetParam().transportStalls) {
    rig.state.writeBlocks = true;
  } else {
    // Per BlockedCase, a line left pending after this write holds channel 0 back.
    ASSERT_TRUE(rig.write(8, "AB"));
  }
  std::atomic<int> result{-1};
  std::jthread writer([&] {
    std::string bytes(20000, 'w');
    result = rig.controller.write(0, bytes.data(), static_cast<int>(bytes.size()));
  });
  // Gives the writer time to fill the buffer and block. A result still at -1 means write has not
  // returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result.load(), -1);  // still blocked
  rig.controller.setCancel(1);
  writer.join();
  // Cancelling makes the blocked write return 0.
  EXPECT_EQ(result.load(), 0);
}

// The parameter names become the test names, for example
// Cases/CancelTest.ReleasesAWriterBlockedOnAFullBuffer/PendingLine.
INSTANTIATE_TEST_SUITE_P(Cases, CancelTest,
                         ::testing::Values(BlockedCase{"PendingLine", false}, BlockedCase{"StalledTransport", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Concurrency, DroppedConnectionReconnectsWhileBothThreadsWork) {
  ControllerSimOptions options;
  options.remotePort = 0;
  // The simulator drops the connection once this many bytes have passed.
  options.dropAfterBytes = 100000;
  ControllerSimulator sim(options);
  ASSERT_TRUE(sim.startTcp());
  // The reconnect waits (bounded) until a third thread has seen its status.
  std::atomic<bool> seenReconnecting{false};
  std::atomic<int> notices{0};
  setHostHooks({[&](void*, HostMessage m, long wParam, void*) {
                  if (m != HostMessage::ReconnectNotice) return 0L;
                  notices.fetch_add(1);
                  // Only a notice with wParam 1 waits, for at most about 5000 sleeps of 1 ms,
                  // until the poller has seen status 0x00FF.
                  for (int i = 0; wParam == 1 && i < 5000 && !seenReconnecting.load(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
                  return 0L;
                },
                nullptr});
  void* c = ControllerClassNew();
  ASSERT_EQ(ControllerOpenTCP(c, "127.0.0.1", static_cast<unsigned short>(sim.port()), 1), 1);
  ASSERT_EQ(ControllerWrite(c, 0, "MPE(1)\r", 7), 1);
  ControllerSetChannelMode(c, 1, 0);
  std::atomic<bool> done{false};
  const std::string data = pattern(3000, 4), tail = pattern(30000, 5);
  {
    std::jthread poller([&] {
      while (!done.load()) {
        if (ControllerGetStatus(c) == 0x00FF) seenReconnecting = true;
      }
    });
    std::jthread reader([&] {
      char buffer[1024];
      while (!done.load()) {
        int length = sizeof buffer;
        ControllerRead(c, 0, buffer, &length);
        if (length == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    // Writes until the line has dropped and come back, then a tail.
    for (int i = 0; i < 20000 && notices.load() < 2; ++i) {
      ASSERT_EQ(ControllerWrite(c, 5, data.data(), static_cast<int>(data.size())), 1);
    }
    // The tail goes out in ten chunks of 3000 bytes, after the reconnect.
    for (size_t at = 0; at < tail.size(); at += 3000) ASSERT_EQ(ControllerWrite(c, 5, tail.data() + at, 3000), 1);
    done = true;
  }
  EXPECT_TRUE(seenReconnecting.load());
  EXPECT_EQ(notices.load(), 2);
  // 0xFF00 is the status expected once the link is back.
  EXPECT_EQ(ControllerGetStatus(c), 0xFF00);
  // What was in flight when the line dropped is lost; what follows the
  // reconnect arrives whole and in order.
  auto tailArrived = [&] {
    std::string got = sim.channelBytes(5);
    return got.size() >= tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0;
  };
  // Waits up to 2000 × 5 ms, about 10 s, for the simulator to receive the tail.
  for (int i = 0; i < 2000 && !tailArrived(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(tailArrived()) << sim.channelSize(5);
  // The first connection plus the one made by the reconnect.
  EXPECT_EQ(sim.connections(), 2);
  ControllerClose(c, -1);
  ControllerClassDelete(c);
  // Clears the hooks so later tests do not run this lambda.
  setHostHooks({});
}

TEST(Concurrency, DeleteWhileAnotherThreadReadsAndWrites) {
  ControllerSimulator sim(ControllerSimOptions{.remotePort = 0});
  ASSERT_TRUE(sim.startTcp());
  void* c = ControllerClassNew();
  ASSERT_EQ(ControllerOpenTCP(c, "127.0.0.1", static_cast<unsigned short>(sim.port()), 1), 1);
  std::atomic<int> started{0};
  std::jthread reader([&] {
    char buffer[64];
    started.fetch_add(1);
    for (;;) {
      int length = sizeof buffer;
      // The reader stops only when ControllerRead returns 0.
      if (!ControllerRead(c, 0, buffer, &length)) return;  // the handle is gone
    }
  });
  std::jthread writer([&] {
    started.fetch_add(1);
    // Writes until the deleted handle makes ControllerWrite return 0.
    while (ControllerWrite(c, 0, "VER\r", 4)) {
    }
  });
  while (started.load() < 2) std::this_thread::yield();
  // Both threads have started. The extra 20 ms lets them get inside their calls before the delete.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ControllerClassDelete(c), 1);
  reader.join();
  writer.join();
  // Shows that the writer's data reached the simulator before the delete.
  EXPECT_GT(sim.channelBytes(0).size(), 0u);
}

}  // namespace
}  // namespace plotdesk::controller::test
