// The headless station as operators run it: the real program against the
// cutter simulator on loopback.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

#include "config/settings_store.h"
#include "platform/files.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tools/machine_sim/machine_sim.h"

namespace plotdesk {
namespace {

using namespace std::chrono_literals;

// The headless server station of one home folder.
class Station : public test::Program {
 public:
  // Runs the real binary headless in server mode on the given home, with its output captured in
  // logPath.
  Station(const std::string& home, const std::string& logPath)
      : Program(PLOTDESK_BINARY, {"--home", home, "--headless", "--mode", "server"}, logPath) {}
};

class StationTest : public ::testing::Test {
 protected:
  // Writes the settings the station reads when it starts, so it has to be called before a Station
  // is built. timeLimit switches TimeOut_Enabled, and the mutex and both delays are turned off.
  void configure(int port, bool timeLimit) {
    SettingsStore store(home.path());
    ASSERT_TRUE(store.set_Transfer_Type(4));
    ASSERT_TRUE(store.set_Ethernet_IP("127.0.0.1"));
    ASSERT_TRUE(store.set_Ethernet_Port(port));
    ASSERT_TRUE(store.set_TimeOut_Enabled(timeLimit ? 1 : 0));
    ASSERT_TRUE(store.set_SoftwareMutex(0));
    ASSERT_TRUE(store.set_Dispose_DelayTime(0));
    ASSERT_TRUE(store.set_Transfer_DelayTime(0));
    ASSERT_TRUE(store.set_File_Type(5));
  }
  test::TempDir home;
  test::TempDir logs;
};

TEST_F(StationTest, DroppedFileIsDisposedSentAndRecorded) {
  MachineSimulator sim({});
  ASSERT_TRUE(sim.start());
  configure(sim.port(), true);
  Station station(home.path(), logs.file("station.log"));
  ASSERT_TRUE(station.started());
  ASSERT_TRUE(station.logHas("stop with Ctrl-C")) << station.log();
  ASSERT_TRUE(writeFileAtomic(home.file("Watcher_Folder/a.plt"), "IN;SP1;PU0,0;PD400,0,400,400;PU;"));
  // Waits on the simulator's job count first and then on the ": OK" line, so both the delivery and
  // the logged result are checked.
  ASSERT_TRUE(station.waitFor([&] { return sim.jobs().size() == 1; })) << station.log();
  ASSERT_TRUE(station.logHas(": OK")) << station.log();
  // terminate stops the station and returns its exit code, which must be 0 within 15 s.
  EXPECT_EQ(station.terminate(15s), 0);
  std::string log = station.log();
  EXPECT_NE(log.find("new job /a.plt"), std::string::npos) << log;
  EXPECT_NE(log.find("sent /a_"), std::string::npos) << log;
  EXPECT_NE(log.find("plotdesk: stopped"), std::string::npos) << log;
  EXPECT_NE(sim.jobs()[0].data.find("PD400,0,400,400"), std::string::npos);
  // QKTCC.TXT in the watch folder is the record the test expects after the job.
  EXPECT_TRUE(fileExists(home.file("Watcher_Folder/QKTCC.TXT")));
}

TEST_F(StationTest, StopDuringASendKeepsTheJob) {
  MachineSimOptions options;
  // With neverAcknowledge the send never completes, so the stop arrives in the middle of the
  // transfer.
  options.neverAcknowledge = true;
  MachineSimulator sim(options);
  ASSERT_TRUE(sim.start());
  // The time limit is off, so the send waits until the station is stopped rather than timing out.
  configure(sim.port(), false);
  Station station(home.path(), logs.file("station.log"));
  ASSERT_TRUE(station.logHas("stop with Ctrl-C")) << station.log();
  ASSERT_TRUE(writeFileAtomic(home.file("Watcher_Folder/b.plt"), "IN;SP1;PU0,0;PD100,100;PU;"));
  ASSERT_TRUE(station.logHas("is printing")) << station.log();
  ASSERT_TRUE(station.waitFor([&] { return sim.dataBytesReceived() > 0; })) << station.log();
  EXPECT_EQ(station.terminate(15s), 0) << station.log();
  EXPECT_EQ(station.log().find(": OK"), std::string::npos);
  // After the stop, exactly one disposed file starting with /b_ stays in DisposeFile_Folder,
  // because the send did not complete.
  auto left = scanFolder(home.file("DisposeFile_Folder"), false);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u) << station.log();
  EXPECT_EQ((*left)[0].relative.rfind("/b_", 0), 0u);
}

TEST_F(StationTest, UnreachableMachineIsNamedInTheLog) {
  MachineSimulator sim({});
  ASSERT_TRUE(sim.start());
  const int port = sim.port();
  // Starting and then stopping the simulator gives a real port number that no longer has a
  // listener, so the connect fails.
  sim.stop();  // nobody listens there any more
  configure(port, true);
  Station station(home.path(), logs.file("station.log"));
  ASSERT_TRUE(station.logHas("stop with Ctrl-C")) << station.log();
  ASSERT_TRUE(writeFileAtomic(home.file("Watcher_Folder/c.plt"), "IN;SP1;PU0,0;PD100,100;PU;"));
  const std::string expected = "Connect machine fail! (machine 127.0.0.1:" + std::to_string(port) + ")";
  EXPECT_TRUE(station.logHas(expected)) << station.log();
  EXPECT_EQ(station.terminate(15s), 0);
}

// The windowed station without a usable display ends with a plain message and
// the usage code, never with the toolkit's abort.
TEST_F(StationTest, MissingOrBrokenDisplayIsAPlainError) {
  // Two cases: no DISPLAY variable at all, and a DISPLAY that names a display which cannot be
  // opened.
  struct Case {
    const char* display;
    const char* says;
  };
  for (const Case& c : {Case{"", "no display found"}, Case{":4242", "the display cannot be opened"}}) {
    // env -i clears the environment, so only HOME, XDG_RUNTIME_DIR and possibly DISPLAY are set.
    // 2>&1 sends stderr into the piped text as well.
    std::string command = std::string("env -i HOME=") + home.path() + " XDG_RUNTIME_DIR=" + home.path() +
                          (*c.display ? std::string(" DISPLAY=") + c.display : "") + " " PLOTDESK_BINARY +
                          " --home " + home.path() + " --mode server 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // pclose gives the wait status. The program must exit normally with code 2, name the cause
    // after "plotdesk: " and mention --headless.
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 2) << out;
    EXPECT_NE(out.find(std::string("plotdesk: ") + c.says), std::string::npos) << out;
    EXPECT_NE(out.find("--headless"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace plotdesk
