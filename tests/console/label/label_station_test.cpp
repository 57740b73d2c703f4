// `plotdesk --headless --mode control` as the label console: a host names a
// job over the host command server, each part gets its label from the fake
// printer SDK, the job is cut over the TCP machine link on the controller's
// one port, and the host hears "1;".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "config/settings_store.h"
#include "platform/files.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tools/console_sim/command_line_sim.h"
#include "tools/machine_sim/machine_sim.h"
#include "tests/net/net_test_support.h"

namespace plotdesk {
namespace {

using namespace std::chrono_literals;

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
  // The controller serves its command line and the cutter's machine side on one port.
  MachineSimulator machine({});
  CommandLineSimOptions simOptions;
  simOptions.machineSide = [&machine](int fd, std::stop_token stop) { machine.serveConnection(fd, stop); };
  CommandLineSim sim(simOptions);
  ASSERT_TRUE(sim.start());
  const int netPort = test::freeLoopbackPort();
  SettingsChanges c;
  c.set_SoftwareMutex(0);
  c.set_ControlMacType(2);
  c.set_Ethernet_IP("127.0.0.1");
  c.set_Ethernet_Port(sim.port());
  c.set_Net_Port(netPort);
  c.set_Transfer_Type(4);
  c.set_Watcher_Dir(home.file("watch"));
  c.set_chkLabelPrint(1);
  c.set_SdkLibrary(FAKE_LABEL_SDK);
  ASSERT_TRUE(SettingsStore(home.path()).commit(c));
  ::unsetenv("PLOTDESK_LABEL_SDK");
  ::setenv("PLOTDESK_FAKE_SDK_LOG", home.file("sdk.log").c_str(), 1);
  test::Program program(PLOTDESK_BINARY, {"--home", home.path(), "--headless", "--mode", "control"},
                        home.file("console.log"), true);
  ::unsetenv("PLOTDESK_FAKE_SDK_LOG");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.logHas("Server Opened.")) << program.log();
  ASSERT_TRUE(program.type("label continue"));  // the label console starts paused
  ASSERT_TRUE(program.logHas("> label continue: running")) << program.log();

  UniqueFd hostFd = test::connectLoopback(netPort);
  ASSERT_TRUE(hostFd);
  const int host = hostFd.get();
  ASSERT_TRUE(program.logHas("lamp SW: on")) << program.log();
  ASSERT_EQ(::send(host, "PF job1.plt;", 12, 0), 12);
  const std::string reply = receiveUntil(host, "1;", 60s);
  EXPECT_EQ(reply, "1;") << program.log();
  hostFd.reset();

  const std::string sdkLog = readFile(home.file("sdk.log")).ok() ? *readFile(home.file("sdk.log")) : "";
  EXPECT_EQ(occurrences(sdkLog, "PrintTransmit 12 AA 00 18"), 2u) << sdkLog;
  EXPECT_NE(sdkLog.find(" 41 31 0A 1D 0C"), std::string::npos);  // "A1"
  EXPECT_NE(sdkLog.find(" 42 32 0A 1D 0C"), std::string::npos);  // "B2"
  const auto lines = sim.lines();
  for (const char* want : {"MOVEPOS(10.0000,20.0000)", "MOVEPOS(30.0000,40.0000)", "LABELEND", "?VR(583)"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  }
  const auto jobs = machine.jobs();
  ASSERT_EQ(jobs.size(), 1u) << program.log();
  EXPECT_NE(jobs[0].data.find("PD400,0;"), std::string::npos) << jobs[0].data;
  // The print released the port: the command link connects again.
  const size_t linesBefore = sim.lines().size();
  EXPECT_TRUE(program.type("position"));
  EXPECT_TRUE(program.logHas("> position: x ")) << program.log();
  EXPECT_GT(sim.lines().size(), linesBefore);
  EXPECT_TRUE(program.type("quit"));
  EXPECT_EQ(program.wait(), 0) << program.log();
}

}  // namespace
}  // namespace plotdesk
