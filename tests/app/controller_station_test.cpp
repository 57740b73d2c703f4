// Transfer type 3 end to end with the real program: `plotdesk send` and the
// headless station send through the controller link to the controller
// simulator listening on a loopback address at the controller's own port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/settings_store.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tools/controller_sim/controller_sim.h"

extern char** environ;

namespace plotdesk {
namespace {

using namespace std::chrono_literals;

// Bytes 0..250 repeating.
std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Starts `plotdesk` with `args`, its output into `logPath`.
pid_t spawnPlotdesk(const std::vector<std::string>& args, const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> all{PLOTDESK_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string readText(const std::string& path) {
  Result<std::string> text = readFile(path);
  return text ? *text : std::string();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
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
    ASSERT_TRUE(sim->startTcp().ok()) << "is " << address << ":3241 taken?";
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
  void TearDown() override { sim->stop(); }
  // `plotdesk --home H send FILE`: exit code and output.
  int send(const std::string& file, std::string* output) {
    const std::string log = logs.file("send.log");
    pid_t pid = spawnPlotdesk({"--home", home.path(), "send", file}, log);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    *output = readText(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test::TempDir home, logs, files;
  std::string address;
  std::unique_ptr<ControllerSimulator> sim;
};

TEST_F(ControllerStationTest, SendCommandDeliversOneMegabyteWithAndWithoutChannels) {
  const std::string content = pattern(1 << 20);
  const std::string file = files.file("big.plt");
  ASSERT_TRUE(writeFileAtomic(file, content));
  for (int channels : {0, 1}) {
    SCOPED_TRACE(channels);
    ASSERT_TRUE(SettingsStore(home.path()).set_Channel_Protocol_Enabled(channels));
    std::string output;
    EXPECT_EQ(send(file, &output), 0) << output;
    EXPECT_NE(output.find("File transfer successful."), std::string::npos) << output;
    EXPECT_TRUE(sim->store().downloads["big.plt"] == content);
    const int channel = channels ? 5 : 0;
    EXPECT_EQ(sim->channelBytes(channel).find("\x01SD:big.plt\x02"), 0u) << channel;
  }
  EXPECT_EQ(sim->connections(), 2);
}

TEST_F(ControllerStationTest, HeadlessStationSendsADroppedJob) {
  const std::string log = logs.file("station.log");
  pid_t pid = spawnPlotdesk({"--home", home.path(), "--headless", "--mode", "server"}, log);
  ASSERT_GT(pid, 0);
  auto logHas = [&](const std::string& text) { return waitUntil([&] { return readText(log).find(text) != std::string::npos; }); };
  EXPECT_TRUE(logHas("stop with Ctrl-C")) << readText(log);
  ASSERT_TRUE(writeFileAtomic(home.file("Watcher_Folder/a.plt"), "IN;SP1;PU0,0;PD400,0,400,400;PU;"));
  EXPECT_TRUE(logHas(": OK")) << readText(log);
  ::kill(pid, SIGTERM);
  int status = 0;
  (void)waitpid(pid, &status, 0);
  const SimStore store = sim->store();
  ASSERT_EQ(store.downloads.size(), 1u);
  EXPECT_NE(store.downloads.begin()->second.find("PD400,0,400,400"), std::string::npos);
  EXPECT_EQ(store.crcAnswers, 1);
}

}  // namespace
}  // namespace plotdesk
