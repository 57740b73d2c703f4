// `plotdesk --headless --mode control` as the label console: a host names a
// job over the host command server, each part gets its label from the fake
// printer SDK, the job is cut, and the host hears "1;".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "config/settings_store.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tools/console_sim/command_line_sim.h"
#include "tools/machine_sim/machine_sim.h"

extern char** environ;

namespace plotdesk {
namespace {

using namespace std::chrono_literals;

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads what the host receives until `want` is in it or the time is up.
std::string receiveUntil(int fd, const std::string& want, std::chrono::seconds limit) {
  timeval tv{0, 200'000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
    char buf[64];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (n == 0) break;
  }
  return got;
}

class Program {
 public:
  Program(const std::string& home, const std::string& logPath) : log_(logPath) {
    int in[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args{PLOTDESK_BINARY, "--home", home, "--headless", "--mode", "control"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, PLOTDESK_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    input_ = in[1];
  }
  ~Program() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void type(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  std::string log() const {
    auto text = readFile(log_);
    return text ? *text : "";
  }
  bool logHas(const std::string& text, std::chrono::seconds limit = 30s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  int wait(std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  int input_ = -1;
};

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LabelStation, HostPrintsAJobWithOneLabelPerPart) {
  test::TempDir home;
  ASSERT_TRUE(createFolder(home.file("watch")));
  ASSERT_TRUE(writeFileAtomic(home.file("watch/job1.plt"),
                              "IN;\r\nSP0;\r\nPU10,20;\r\nDT\x03,1;\r\nLBA1\x03;\r\n"
                              "SP0;\r\nPU30,40;\r\nDT\x03,1;\r\nLBB2\x03;\r\nSP1;\r\nPU0,0;\r\nPD400,0;\r\n"));
  CommandLineSim sim({});
  ASSERT_TRUE(sim.start());
  PtySink sink({}, 200ms);
  ASSERT_TRUE(sink.start());
  const int netPort = freePort();
  SettingsChanges c;
  c.set_SoftwareMutex(0);
  c.set_ControlMacType(2);
  c.set_Ethernet_IP("127.0.0.1");
  c.set_Ethernet_Port(sim.port());
  c.set_Net_Port(netPort);
  c.set_Transfer_Type(2);
  c.set_Serial_Comport(sink.devicePath());
  c.set_Watcher_Dir(home.file("watch"));
  c.set_chkLabelPrint(1);
  c.set_SdkLibrary(FAKE_LABEL_SDK);
  ASSERT_TRUE(SettingsStore(home.path()).commit(c));
  ::unsetenv("PLOTDESK_LABEL_SDK");
  ::setenv("PLOTDESK_FAKE_SDK_LOG", home.file("sdk.log").c_str(), 1);
  Program program(home.path(), home.file("console.log"));
  ::unsetenv("PLOTDESK_FAKE_SDK_LOG");
  ASSERT_TRUE(program.logHas("Server Opened.")) << program.log();
  program.type("label continue");  // the label console starts paused
  ASSERT_TRUE(program.logHas("> label continue: running")) << program.log();

  const int host = connectTo(netPort);
  ASSERT_GE(host, 0);
  ASSERT_TRUE(program.logHas("lamp SW: on")) << program.log();
  ASSERT_EQ(::send(host, "PF job1.plt;", 12, 0), 12);
  const std::string reply = receiveUntil(host, "1;", 60s);
  EXPECT_EQ(reply, "1;") << program.log();
  ::close(host);

  const std::string sdkLog = readFile(home.file("sdk.log")).ok() ? *readFile(home.file("sdk.log")) : "";
  EXPECT_EQ(occurrences(sdkLog, "PrintTransmit 12 AA 00 18"), 2u) << sdkLog;
  EXPECT_NE(sdkLog.find(" 41 31 0A 1D 0C"), std::string::npos);  // "A1"
  EXPECT_NE(sdkLog.find(" 42 32 0A 1D 0C"), std::string::npos);  // "B2"
  const auto lines = sim.lines();
  for (const char* want : {"MOVEPOS(10.0000,20.0000)", "MOVEPOS(30.0000,40.0000)", "LABELEND", "?VR(583)"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  }
  EXPECT_NE(sink.received().find("PD400,0;"), std::string::npos) << sink.received();
  program.type("quit");
  EXPECT_EQ(program.wait(), 0) << program.log();
}

}  // namespace
}  // namespace plotdesk
