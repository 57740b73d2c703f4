// Network job sharing between real programs: a headless server station, a
// headless client watching it, and a second station sending it a plot.
#include <gtest/gtest.h>

#include <chrono>

#include "config/settings_store.h"
#include "platform/files.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace plotdesk {
namespace {

using namespace std::chrono_literals;
using test::freeLoopbackPort;
using test::Program;
using test::TempDir;

// Settings every station in these tests starts from. The dispose and transfer delays are zero, so
// jobs move on at once, and the Ethernet address is loopback, so every connection stays on this
// machine. Callers override single keys afterwards, as the second test does with
// Dispose_DelayTime.
void commonSettings(SettingsChanges& c) {
  c.set_SoftwareMutex(0);
  c.set_Dispose_DelayTime(0);
  c.set_Transfer_DelayTime(0);
  c.set_File_Type(5);
  c.set_Ethernet_IP("127.0.0.1");
  c.set_TimeOut_Enabled(1);
}

// The whole plot is 32 bytes. The second test repeats it until the file reaches 5000 bytes, so the
// sent file is far larger than one copy.
const char* kPlot = "IN;SP1;PU0,0;PD400,0,400,400;PU;";

// The server station publishes its lists on statusPort, and the client is pointed at that same
// port through Net_ServerIP and Net_ServerPort. The test passes only if the client's own log shows
// the dropped file first as disposing and then as a queue row.
TEST(NetStation, HeadlessClientFollowsADroppedFileThroughTheServer) {
  TempDir server, client, logs;
  // The port is picked once because both settings stores must hold the same number.
  const int statusPort = freeLoopbackPort();
  {
    SettingsChanges c;
    commonSettings(c);
    c.set_Transfer_Type(4);
    c.set_Ethernet_Port(freeLoopbackPort());  // no machine: the page stays queued
    c.set_Status_Port(statusPort);
    c.set_Status_Server_Enabled(1);
    // Both stores are committed before either program starts, so each program finds its settings
    // in its --home folder.
    ASSERT_TRUE(SettingsStore(server.path()).commit(c));
    SettingsChanges k;
    k.set_SoftwareMutex(0);
    k.set_Net_ServerIP("127.0.0.1");
    k.set_Net_ServerPort(statusPort);
    ASSERT_TRUE(SettingsStore(client.path()).commit(k));
  }
  Program station(PLOTDESK_BINARY, {"--home", server.path(), "--headless", "--mode", "server"}, logs.file("server.log"));
  // The client starts only after the server logs its ready line, so its link attempt finds the
  // status port open.
  ASSERT_TRUE(station.logHas("stop with Ctrl-C")) << station.log();
  EXPECT_NE(station.log().find("status server on port " + std::to_string(statusPort)), std::string::npos);
  Program watcher(PLOTDESK_BINARY, {"--home", client.path(), "--headless", "--mode", "client"}, logs.file("client.log"));
  // The client has its own home, so the server's watch folder can only reach its log through the
  // status text; this line proves the link carries data.
  ASSERT_TRUE(watcher.logHas("Watcher Dir: " + server.file("Watcher_Folder"))) << watcher.log();

  ASSERT_TRUE(writeFileAtomic(server.file("Watcher_Folder/a.plt"), kPlot));
  // Queue rows carry a suffix after the base name, as in a_001.plt, so the test matches only the
  // "a_" prefix.
  ASSERT_TRUE(watcher.logHas("Print Queue: a_")) << watcher.log() << station.log();
  const std::string log = watcher.log();
  const size_t disposing = log.find("a.plt is Disposing");
  ASSERT_NE(disposing, std::string::npos) << log;
  // Dispose comes before queueing, so the client must have shown the disposing line first.
  EXPECT_LT(disposing, log.find("Print Queue: a_"));
}

// The sender's send command pushes job.plt to receiverPort. The server writes it into its watch
// folder as a QKNet_TempFile file, and its dispose then passes the page on to the Delta folder.
TEST(NetStation, PlotReceiverTakesAFileFromAnotherStationsSend) {
  TempDir server, sender, delta, logs;
  const int receiverPort = freeLoopbackPort();
  // The Delta output folder must exist before the server is configured to write into it.
  ASSERT_TRUE(createFolder(delta.file("out")));
  {
    SettingsChanges c;
    commonSettings(c);
    c.set_Ethernet_Port(receiverPort);
    c.set_Plot_Receiver_Enabled(1);
    c.set_Transfer_Type(6);  // sent on into a Delta folder
    // This overrides the zero delay from commonSettings, so the received file is still in the
    // watch folder when the scan below looks.
    c.set_Dispose_DelayTime(2);
    c.set_DeltaDir(delta.file("out"));
    ASSERT_TRUE(SettingsStore(server.path()).commit(c));
    SettingsChanges s;
    commonSettings(s);
    s.set_Transfer_Type(4);
    s.set_Ethernet_Port(receiverPort);
    s.set_OldProram_Mode(1);  // the receiver acknowledges no blocks
    ASSERT_TRUE(SettingsStore(sender.path()).commit(s));
  }
  std::string plot;
  while (plot.size() < 5000) plot += kPlot;
  ASSERT_TRUE(writeFileAtomic(sender.file("job.plt"), plot));

  Program station(PLOTDESK_BINARY, {"--home", server.path(), "--headless", "--mode", "server"}, logs.file("server.log"));
  ASSERT_TRUE(station.logHas("stop with Ctrl-C")) << station.log();
  ASSERT_TRUE(station.logHas("plot receiver on 127.0.0.1:" + std::to_string(receiverPort))) << station.log();
  Program send(PLOTDESK_BINARY, {"--home", sender.path(), "send", sender.file("job.plt")}, logs.file("send.log"));
  // An exit code of 0 within 60 s means the sender finished its whole transfer.
  EXPECT_EQ(send.wait(60s), 0) << send.log();

  // The received file appears whole in the watch folder (the dispose waits 2 s).
  ASSERT_TRUE(station.logHas("new job /QKNet_TempFile")) << station.log();
  auto received = scanFolder(server.file("Watcher_Folder"), false);
  ASSERT_TRUE(received);
  ASSERT_EQ(received->size(), 1u);
  // Exactly one file must hold all 5024 bytes in order. Its relative name starts with "/", so
  // appending it to the folder gives a full path.
  EXPECT_EQ(*readFile(server.file("Watcher_Folder") + (*received)[0].relative), plot);

  // Disposed, its page goes on to the Delta folder (written under a temporary
  // name first, so wait for the final one).
  auto delivered = [&] {
    auto files = scanFolder(delta.file("out"), false);
    // rfind with position 0 is a starts-with test. It passes only once exactly one file exists
    // whose name already begins with /QKNet_TempFile.
    return files && files->size() == 1 && (*files)[0].relative.rfind("/QKNet_TempFile", 0) == 0;
  };
  ASSERT_TRUE(station.waitFor(delivered)) << station.log();
  auto out = scanFolder(delta.file("out"), false);
  EXPECT_EQ((*out)[0].relative.rfind("/QKNet_TempFile", 0), 0u);
}

}  // namespace
}  // namespace plotdesk
