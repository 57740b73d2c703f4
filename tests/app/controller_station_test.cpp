// Transfer type 3 end to end with the real program: `plotdesk send` and the
// headless station send through the controller link to the controller
// simulator listening on a loopback address at the controller's own port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "config/settings_store.h"
#include "platform/files.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tools/controller_sim/controller_sim.h"

namespace plotdesk {
namespace {

using namespace std::chrono_literals;

// Bytes 0..250 repeating.
std::string pattern(size_t size) {
  // Byte i holds i % 251, so byte 250 is 250, byte 251 wraps back to 0 and byte 252 is 1.
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

class ControllerStationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PLOTDESK_LOOPBACK_ONLY", "1", 1);
    // A loopback address of its own, so the controller's fixed port is free.
    address = "127.0.0." + std::to_string(2 + ::getpid() % 250);
    ControllerSimOptions options;
    options.address = address;
    options.port = 3241;
    options.remotePort = 0;
    sim = std::make_unique<ControllerSimulator>(options);
    // Ends SetUp at once if the listener cannot bind, and names the address in the message.
    ASSERT_TRUE(sim->startTcp().ok()) << "is " << address << ":3241 taken?";
    // Written into the temp home before any run, so each `plotdesk send` reads these values: the
    // time limit on with value 10, the mutex and both delays off.
    SettingsStore store(home.path());
    ASSERT_TRUE(store.set_Transfer_Type(3));
    ASSERT_TRUE(store.set_Modbus_LinkType(2));
    ASSERT_TRUE(store.set_Ethernet_IP(address));
    ASSERT_TRUE(store.set_TimeOut_Enabled(1));
    ASSERT_TRUE(store.set_Time_Value(10));
    ASSERT_TRUE(store.set_SoftwareMutex(0));
    ASSERT_TRUE(store.set_Dispose_DelayTime(0));
    ASSERT_TRUE(store.set_Transfer_DelayTime(0));
    ASSERT_TRUE(store.set_File_Type(5));
  }
  // sim is created before the only ASSERT that can stop SetUp, and gtest runs TearDown after a
  // failed SetUp, so sim is set here.
  void TearDown() override { sim->stop(); }
  // `plotdesk --home H send FILE`: exit code and output.
  int send(const std::string& file, std::string* output) {
    // Runs the real binary as a child process with this home and captures its output in send.log.
    // It waits up to 120 s, and the log text is returned for failure messages.
    test::Program program(PLOTDESK_BINARY, {"--home", home.path(), "send", file}, logs.file("send.log"));
    const int code = program.wait(120s);
    *output = program.log();
    return code;
  }

  test::TempDir home, logs, files;
  std::string address;
  std::unique_ptr<ControllerSimulator> sim;
};

TEST_F(ControllerStationTest, SendCommandDeliversOneMegabyteWithAndWithoutChannels) {
  const std::string content = pattern(1 << 20);
  const std::string file = files.file("big.plt");
  ASSERT_TRUE(writeFileAtomic(file, content));
  // Sends twice against the same simulator, once with the channel protocol off and once with it
  // on. Each run opens one connection, hence the count of 2 after the loop.
  for (int channels : {0, 1}) {
    SCOPED_TRACE(channels);
    ASSERT_TRUE(SettingsStore(home.path()).set_Channel_Protocol_Enabled(channels));
    std::string output;
    EXPECT_EQ(send(file, &output), 0) << output;
    EXPECT_NE(output.find("File transfer successful."), std::string::npos) << output;
    EXPECT_TRUE(sim->store().downloads["big.plt"] == content);
    const int channel = channels ? 5 : 0;
    // Position 0 means the stream on that channel begins with the header for big.plt: channel 0
    // when channels is 0, and channel 5 when it is 1.
    EXPECT_EQ(sim->channelBytes(channel).find("\x01SD:big.plt\x02"), 0u) << channel;
  }
  EXPECT_EQ(sim->connections(), 2);
}

// Starts the station headless in server mode and waits for its ready line. It then drops a drawing
// into Watcher_Folder and waits for the ": OK" line before stopping the station.
TEST_F(ControllerStationTest, HeadlessStationSendsADroppedJob) {
  test::Program station(PLOTDESK_BINARY, {"--home", home.path(), "--headless", "--mode", "server"},
                        logs.file("station.log"));
  ASSERT_TRUE(station.started());
  EXPECT_TRUE(station.logHas("stop with Ctrl-C", 60s)) << station.log();
  ASSERT_TRUE(writeFileAtomic(home.file("Watcher_Folder/a.plt"), "IN;SP1;PU0,0;PD400,0,400,400;PU;"));
  EXPECT_TRUE(station.logHas(": OK", 60s)) << station.log();
  (void)station.terminate(60s);
  // Copied after the station has ended, so it covers the whole run: exactly one download
  // containing the dropped drawing, and one CRC answer.
  const SimStore store = sim->store();
  ASSERT_EQ(store.downloads.size(), 1u);
  EXPECT_NE(store.downloads.begin()->second.find("PD400,0,400,400"), std::string::npos);
  EXPECT_EQ(store.crcAnswers, 1);
}

}  // namespace
}  // namespace plotdesk
