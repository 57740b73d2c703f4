// The library against the controller simulator, through the exported functions.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "Controller/device_paths.h"
#include "plotdesk/controller.h"
#include "tests/support/temp_dir.h"
#include "tools/controller_sim/controller_sim.h"

namespace plotdesk {
namespace {

// Printable bytes only: no ESC, and no XON/XOFF for a serial line.
std::string pattern(size_t size) {
  std::string s(size, ' ');
  // (i * 7 + i / 4096) % 50 keeps every byte in 'A' to 'r'. The i / 4096 term shifts the sequence
  // every 4096 bytes, so blocks written at different offsets differ.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 4096) % 50);
  return s;
}

// Polls up to 3000 times at 5 ms each, about 15 s, then makes one last check.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Switches to multiplexed mode as the controller link does.
void multiplexed(void* c) {
  // The command goes out on channel 0 first. Only then is the library's own mode switched.
  ASSERT_EQ(ControllerWrite(c, 0, "MPE(1)\r", 7), 1);
  ASSERT_EQ(ControllerSetChannelMode(c, 1, 0), 1);
}

// 1 MiB on channel 5 from one thread while another reads channel 0.
void sendOneMiB(void* c, ControllerSimulator& sim) {
  // 1 << 20 = 1048576 bytes, written below as 256 writes of 4096.
  const std::string data = pattern(1 << 20);
  std::atomic<bool> done{false};
  std::string echoed;
  {
    // Drains channel 0 in 512-byte reads, sleeping 100 µs after each empty one. The jthread joins
    // at the end of the block, so echoed is complete before it is checked.
    std::jthread reader([&] {
      char buffer[512];
      while (!done.load()) {
        int length = sizeof buffer;
        ASSERT_EQ(ControllerRead(c, 0, buffer, &length), 1);
        echoed.append(buffer, static_cast<size_t>(length));
        if (length == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    for (size_t at = 0; at < data.size(); at += 4096) ASSERT_EQ(ControllerWrite(c, 5, data.data() + at, 4096), 1);
    // Waits until the simulator holds all the bytes on channel 5. Only then does the reader stop.
    ASSERT_TRUE(waitFor([&] { return sim.channelSize(5) >= data.size(); })) << sim.channelSize(5);
    done = true;
  }
  EXPECT_TRUE(sim.channelBytes(5) == data);
  // The controller's echo of the switch command and its prompt must have come back on channel 0.
  EXPECT_NE(echoed.find("MPE(1)\r\n>>"), std::string::npos) << echoed;
  EXPECT_TRUE(sim.multiplexed());
}

TEST(EndToEnd, OneMiBOverTcp) {
  ControllerSimulator sim(ControllerSimOptions{.remotePort = 0});
  ASSERT_TRUE(sim.startTcp());
  void* c = ControllerClassNew();
  ASSERT_EQ(ControllerOpenTCP(c, "127.0.0.1", static_cast<unsigned short>(sim.port()), 1), 1);
  EXPECT_EQ(ControllerGetPortType(c), 4);
  multiplexed(c);
  sendOneMiB(c, sim);
  EXPECT_EQ(ControllerClose(c, -1), 1);
  // The simulator leaves multiplexed mode only after ControllerClose, so the switch-off went out
  // before the line closed.
  ASSERT_TRUE(waitFor([&] { return !sim.multiplexed(); }));  // "MPE(0)" went out first
  EXPECT_EQ(ControllerClassDelete(c), 1);
}

TEST(EndToEnd, OneMiBOverASerialLineOnAPty) {
  ControllerSimulator sim;
  ASSERT_TRUE(sim.startPty());
  void* c = ControllerClassNew();
  ASSERT_EQ(ControllerOpenRS232(c, sim.slavePath().c_str(), 2, 1), 1);
  EXPECT_EQ(ControllerGetPortType(c), 1);
  multiplexed(c);
  sendOneMiB(c, sim);
  ControllerClose(c, -1);
  ControllerClassDelete(c);
}

TEST(EndToEnd, UsbDeviceIsAPtyLinkedAtThePattern) {
  test::TempDir dir;
  ControllerSimulator sim;
  ASSERT_TRUE(sim.startPty(dir.file("mc-002-mpe")));
  // "%03d" with unit 2 gives "mc-002-mpe", the name the simulator's pty was linked at.
  ASSERT_TRUE(controller::setDevicePattern(controller::Device::UsbMain, dir.path() + "/mc-%03d-mpe"));
  void* c = ControllerClassNew();
  ASSERT_EQ(ControllerOpenUSB(c, 2, 1), 1);
  multiplexed(c);
  ASSERT_EQ(ControllerWrite(c, 7, "seven", 5), 1);
  EXPECT_TRUE(waitFor([&] { return sim.channelBytes(7) == "seven"; }));
  // Bytes may arrive over several reads, so they are collected until the whole string is in.
  sim.sendOnChannel(6, "from the controller");
  std::string got;
  EXPECT_TRUE(waitFor([&] {
    char buffer[64];
    int length = sizeof buffer;
    ControllerRead(c, 6, buffer, &length);
    got.append(buffer, static_cast<size_t>(length));
    return got == "from the controller";
  })) << got;
  ControllerClose(c, -1);
  ControllerClassDelete(c);
  // An empty pattern is restored for later tests.
  controller::setDevicePattern(controller::Device::UsbMain, "");
}

TEST(EndToEnd, EthernetRemoteLineOn3240OfTheSameAddress) {
  // Each run takes a loopback address of its own, so the fixed port is free.
  std::unique_ptr<ControllerSimulator> sim;
  std::string address;
  // For example, with pid 1000 the first try is 127.0.80.1. Up to 50 third octets are tried until
  // a simulator starts.
  for (int i = 0; i < 50 && !sim; ++i) {
    address = "127.0." + std::to_string(80 + i) + "." + std::to_string(1 + ::getpid() % 250);
    ControllerSimOptions options;
    options.address = address;
    sim = std::make_unique<ControllerSimulator>(options);
    if (!sim->startTcp()) sim.reset();
  }
  ASSERT_TRUE(sim);
  void* c = ControllerClassNew();
  ASSERT_EQ(ControllerOpenTCP(c, address.c_str(), static_cast<unsigned short>(sim->port()), 3), 1);
  EXPECT_EQ(ControllerIsOpen(c, 2), 1);
  // A channel 98 write must come back on channel 98 and reach the simulator only on 98, never on
  // channel 0.
  ASSERT_EQ(ControllerWrite(c, 98, "PING\r", 5), 1);
  std::string got;
  EXPECT_TRUE(waitFor([&] {
    char buffer[64];
    int length = sizeof buffer;
    ControllerRead(c, 98, buffer, &length);
    got.append(buffer, static_cast<size_t>(length));
    return got == "PING\r";
  })) << got;
  EXPECT_EQ(sim->channelBytes(98), "PING\r");
  EXPECT_EQ(sim->channelBytes(0), "");
  ControllerClose(c, -1);
  // After ControllerClose with -1, no line reports open.
  EXPECT_EQ(ControllerIsOpen(c, -1), 0);
  ControllerClassDelete(c);
}

// One fault to inject after the switch, and the answer the host should then read.
struct FaultCase {
  const char* name;
  ControllerSimOptions options;
  int channel;         // where the answer is expected
  std::string answer;  // empty: none
};

// Lets gtest print a case by its name.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SimulatorFaults : public ::testing::TestWithParam<FaultCase> {};

// The fault options are applied with setOptions only after the switch succeeds and ControllerFlush
// discards the echo. So only the VER answer is read.
TEST_P(SimulatorFaults, ShowInWhatTheHostReads) {
  ControllerSimOptions options = GetParam().options;
  options.remotePort = 0;
  ControllerSimulator sim(ControllerSimOptions{.remotePort = 0});  // faults come after the switch
  ASSERT_TRUE(sim.startTcp());
  void* c = ControllerClassNew();
  ASSERT_EQ(ControllerOpenTCP(c, "127.0.0.1", static_cast<unsigned short>(sim.port()), 1), 1);
  multiplexed(c);
  ASSERT_TRUE(waitFor([&] { return sim.multiplexed(); }));
  ControllerFlush(c, 0);
  sim.setOptions(options);
  ASSERT_EQ(ControllerWrite(c, 0, "VER\r", 4), 1);
  ASSERT_TRUE(waitFor([&] { return sim.channelBytes(0).find("VER\r") != std::string::npos; }));
  std::string got;
  // When no answer is expected, waiting 200 ms first gives a late answer time to arrive and fail
  // the check.
  if (GetParam().answer.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The wait's result is ignored; the comparison below decides.
  waitFor([&] {
    char buffer[64];
    int length = sizeof buffer;
    ControllerRead(c, static_cast<signed char>(GetParam().channel), buffer, &length);
    got.append(buffer, static_cast<size_t>(length));
    return got.size() >= GetParam().answer.size();
  });
  EXPECT_EQ(got, GetParam().answer);
  ControllerClose(c, -1);
  ControllerClassDelete(c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorFaults,
    ::testing::Values(FaultCase{"Echo", {}, 0, "VER\r\n>>"},
                      FaultCase{"AnswerOnAnotherChannel", {.answerChannel = 6}, 6, "VER\r\n>>"},
                      FaultCase{"Garbage", {.garbage = true}, 0, "\x7f?\x01\x7f?\x01\x7f?\x01\x7f?\x01"},
                      FaultCase{"Stall", {.stall = true}, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the built host program with one command script. It must exit 0, print the VER answer,
// deliver "data\r" on channel 5, end with the switch-off, and write a non-empty capture file.
TEST(EndToEnd, HostProgramTalksThroughTheExports) {
  test::TempDir dir;
  ControllerSimulator sim(ControllerSimOptions{.remotePort = 0});
  ASSERT_TRUE(sim.startTcp());
  std::string command = std::string(PLOTDESK_CONTROLLER_HOST) + " open tcp 127.0.0.1:" + std::to_string(sim.port()) +
                        " capture " + dir.file("trace.txt") + " mpe write 5 'data\\r' write 0 'VER\\r' read 0";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_NE(out.find("VER\r\n>>"), std::string::npos) << out;
  EXPECT_EQ(sim.channelBytes(5), "data\r");
  EXPECT_TRUE(waitFor([&] { return !sim.multiplexed(); }));  // closed with "MPE(0)"
  EXPECT_TRUE(std::filesystem::file_size(dir.file("trace.txt")) > 0);
}

}  // namespace
}  // namespace plotdesk
