// The controller link against the controller simulator over loopback TCP:
// the wire of the named download, the answers it accepts and refuses, the
// attempts and their pauses (on the fake clock), cancel and open failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "links/controller_link.h"
#include "links/link_registry.h"
#include "platform/crc.h"
#include "tests/links/link_fixture.h"
#include "tools/controller_sim/controller_sim.h"

namespace plotdesk::test {
namespace {

using CrcAnswer = ControllerSimOptions::CrcAnswer;

// The download name is the path's base name, cut to 8 characters before the extension and 3 after
// it, and placed between a leading and trailing control byte. Dots in folder names do not count:
// a.b/part.hpgl gives part.hpg.
TEST(ControllerLinkWire, HeaderEscapesAndDuration) {
  struct Row {
    const char* path;
    std::string header;
  } rows[] = {
      {"/jobs/LONGNAME1234.plt", "\x01SD:LONGNAME.plt\x02"},
      {"/jobs/name", "\x01SD:name\x02"},
      {"/jobs/a.b/part.hpgl", "\x01SD:part.hpg\x02"},
  };
  for (const Row& r : rows) EXPECT_EQ(controllerDownloadHeader(r.path), r.header) << r.path;
  std::string wire;
  // Each of the three special bytes is appended as a two-byte escape pair.
  appendControllerEscaped(std::string("\x02\x03\x5C", 3), wire);
  EXPECT_EQ(wire, "\x5C\x73\x5C\x65\x5C\x5C");
  // formatHms pads every field to two digits, so 0 seconds is 00:00:00 and 12307 seconds is
  // 03:25:07.
  EXPECT_EQ(formatHms(0), "00:00:00");
  EXPECT_EQ(formatHms(3 * 3600 + 25 * 60 + 7), "03:25:07");
}

// "\nDuration=HH:MM:SS" closes every message but the open failure's.
bool endsWithDuration(const std::string& message) {
  const size_t at = message.rfind("\nDuration=");
  // 18 is the 10 characters of "\nDuration=" plus the 8 of HH:MM:SS, so the time must end the
  // message.
  if (at == std::string::npos || message.size() - at != 18) return false;
  const std::string hms = message.substr(at + 10);
  // Only the colon positions are checked, not the digits.
  return hms[2] == ':' && hms[5] == ':';
}

class ControllerLinkTest : public LinkTest {
 protected:
  // Starts the simulator and points the link at it.
  void start(ControllerSimOptions options = {}) {
    // The options are taken by value, so the caller's copy keeps its own remotePort.
    options.remotePort = 0;
    sim_ = std::make_unique<ControllerSimulator>(options);
    ASSERT_TRUE(sim_->startTcp().ok());
    // linkType 2 is paired with the simulator's TCP listener; the pty test below uses 1.
    settings_.linkType = 2;
    settings_.address = "127.0.0.1";
    // The port is read after startTcp, so the port the simulator actually listens on is used.
    settings_.tcpPort = sim_->port();
  }
  // On the fake clock unless `clock` is given.
  SendResult send(const std::string& path, RecordingOwner& owner, Clock* clock = nullptr) {
    // The rest of the settings come from the test home, while the controller block is replaced
    // with settings_. Changes made to settings_ after start() therefore reach the link.
    LinkContext c{readLinkSettings(home()), clock ? clock : &clock_};
    c.settings.controller = settings_;
    // The size is 0 for a file that cannot be read, as in UnreadableFileFailsEveryAttempt.
    return makeMachineLink(kTransferController, owner, path, static_cast<long long>(fileSize(path)), c)->transfer();
  }
  static size_t fileSize(const std::string& path) {
    Result<std::string> bytes = readFile(path);
    return bytes ? bytes->size() : 0;
  }
  int retryPauses() const {
    int n = 0;
    // Only sleeps of exactly kRetryPauseMs are counted, so other waits on the fake clock do not
    // add to the retry count.
    for (auto ms : clock_.sleeps()) n += ms.count() == ControllerLink::kRetryPauseMs;
    return n;
  }

  ControllerLinkSettings settings_;
  std::unique_ptr<ControllerSimulator> sim_;
};

// One file per script: what the controller answers, how the link ends.
TEST_F(ControllerLinkTest, AnswersOfTheController) {
  // The payload holds the three bytes that need escaping, so every row also checks the escaped
  // wire form.
  const std::string special("\x02\x03\x5C", 3);
  struct Row {
    const char* name;
    CrcAnswer answer;
    long abortAfter;
    bool channels;  // the multi-channel protocol on data channel 5
    int waitSeconds;
    SendOutcome outcome;
    std::string message;  // before "\nDuration="
    int connections;
  } rows[] = {
      {"right", CrcAnswer::Right, -1, false, -1, SendOutcome::Ok, "File transfer successful.", 1},
      {"lower-case", CrcAnswer::LowerCase, -1, false, -1, SendOutcome::Ok, "File transfer successful.", 1},
      {"channels", CrcAnswer::Right, -1, true, -1, SendOutcome::Ok, "File transfer successful.", 1},
      {"wrong", CrcAnswer::Wrong, -1, false, -1, SendOutcome::Failed,
       "File transfer failed. CRC wrong (Calculated=$8be3, Received=$1234)", 6},
      {"no-digits", CrcAnswer::NoDigits, -1, false, -1, SendOutcome::Failed,
       "File transfer failed. CRC wrong (Calculated=$8be3, Received=$0)", 6},
      {"other-channel", CrcAnswer::OtherChannel, -1, true, 2, SendOutcome::Failed, "Timeout waiting for CRC.", 6},
      {"silent", CrcAnswer::Silent, -1, false, 1, SendOutcome::Failed, "Timeout waiting for CRC.", 6},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // clock_ keeps its sleeps across rows, so each row counts only the pauses it added.
    const int pausesBefore = retryPauses();
    ControllerSimOptions options;
    options.crcAnswer = r.answer;
    options.abortAfterBytes = r.abortAfter;
    start(options);
    settings_.channelProtocol = r.channels;
    settings_.crcWaitSeconds = r.waitSeconds;
    const std::string path = writeFile(std::string(r.name) + ".plt", special);
    RecordingOwner owner;
    SendResult result = send(path, owner);
    EXPECT_EQ(result.outcome, r.outcome);
    // Only the first line is compared; the duration line is checked separately.
    EXPECT_EQ(result.message.substr(0, result.message.find('\n')), r.message);
    EXPECT_TRUE(endsWithDuration(result.message)) << result.message;
    EXPECT_EQ(sim_->connections(), r.connections);
    // Six attempts have five pauses of 3000 ms between them.
    EXPECT_EQ(retryPauses() - pausesBefore, r.connections - 1);
    const int channel = r.channels ? 5 : 0;
    const std::string header = controllerDownloadHeader(path);
    // The header, the escaped payload and a closing byte must appear in that order. They are on
    // channel 5 with the multi-channel protocol and on channel 0 otherwise.
    EXPECT_NE(sim_->channelBytes(channel).find(header + "\x5C\x73\x5C\x65\x5C\x5C\x03"), std::string::npos);
    // The store key is the row name cut to 8 characters plus .plt, for example other-ch.plt for
    // "other-channel". The stored bytes must equal the unescaped payload.
    EXPECT_EQ(sim_->store().downloads[std::string(r.name).substr(0, 8) + ".plt"], special);
    sim_->stop();
  }
}

TEST_F(ControllerLinkTest, AbortMidDataStillEndsWithEtx) {
  ControllerSimOptions options;
  // The simulator aborts after 1000 bytes of the 200000-byte file.
  options.abortAfterBytes = 1000;
  start(options);
  settings_.crcWaitSeconds = -1;
  const std::string path = writeFile("big.plt", std::string(200000, 'x'));
  RecordingOwner owner;
  SendResult result = send(path, owner);
  EXPECT_EQ(result.outcome, SendOutcome::Failed);
  EXPECT_EQ(result.message.substr(0, result.message.find('\n')), "File transfer cancelled by controller.");
  EXPECT_TRUE(endsWithDuration(result.message)) << result.message;
  // Six connections show that a controller abort is retried like the other failures.
  EXPECT_EQ(sim_->connections(), 6);
  // The last bytes may still be on their way to the simulator.
  auto endsWithEtx = [&] {
    const std::string zero = sim_->channelBytes(0);
    return !zero.empty() && zero.back() == '\x03';
  };
  EXPECT_TRUE(eventually(endsWithEtx));
  // No CRC answer was ever sent, since the data never completed.
  EXPECT_EQ(sim_->store().crcAnswers, 0);
}

TEST_F(ControllerLinkTest, LargeFileArrivesWholeWithAndWithoutChannels) {
  // 1 MiB of pattern bytes, checked whole after each of the two protocols.
  const std::string bytes = patternBytes(1 << 20);
  const std::string path = writeFile("large.plt", bytes);
  for (bool channels : {false, true}) {
    SCOPED_TRACE(channels);
    start();
    settings_.channelProtocol = channels;
    settings_.crcWaitSeconds = -1;
    RecordingOwner owner;
    SendResult result = send(path, owner);
    EXPECT_EQ(result.outcome, SendOutcome::Ok) << result.message;
    EXPECT_TRUE(sim_->store().downloads["large.plt"] == bytes);
    std::vector<int> progress = owner.progress();
    ASSERT_FALSE(progress.empty());
    // Progress is expected to start at 1, reach 100 at some point and be reset to 0 at the end.
    EXPECT_EQ(progress.front(), 1);
    EXPECT_EQ(progress.back(), 0);
    EXPECT_NE(std::find(progress.begin(), progress.end(), 100), progress.end());
    sim_->stop();
  }
}

TEST_F(ControllerLinkTest, DroppedLineIsRetriedOnANewConnection) {
  ControllerSimOptions options;
  // The line drops after 5000 of the 100000 bytes, so the whole file can only arrive through a
  // later connection.
  options.dropAfterBytes = 5000;
  start(options);
  settings_.crcWaitSeconds = 1;
  const std::string bytes = patternBytes(100000);
  const std::string path = writeFile("drop.plt", bytes);
  RecordingOwner owner;
  SendResult result = send(path, owner, &realClock());  // the CRC wait races the real line
  EXPECT_EQ(result.outcome, SendOutcome::Ok) << result.message;
  EXPECT_GE(sim_->connections(), 2);
  EXPECT_TRUE(sim_->store().downloads["drop.plt"] == bytes);
}

TEST_F(ControllerLinkTest, OpenFailureStopsAtOnce) {
  // The simulator is started only to get a port, then stopped, so connecting there is refused.
  start();
  const int port = sim_->port();
  sim_->stop();  // nothing listens there now
  settings_.tcpPort = port;
  const std::string path = writeFile("a.plt", "IN;");
  RecordingOwner owner;
  SendResult result = send(path, owner);
  EXPECT_EQ(result.outcome, SendOutcome::OpenFailed);
  // The open-failure message has no duration line, and no retry pause is taken: the link gives up
  // on the first attempt.
  EXPECT_EQ(result.message, "Controller_Connect_Fail");
  EXPECT_EQ(retryPauses(), 0);
}

TEST_F(ControllerLinkTest, OwnersStopEndsAStalledWait) {
  ControllerSimOptions options;
  options.crcAnswer = CrcAnswer::Silent;
  start(options);
  settings_.crcWaitSeconds = -1;  // only the stop ends the wait
  const std::string path = writeFile("stop.plt", patternBytes(3000));
  RecordingOwner owner;
  // The stopper waits until the simulator has stored the whole file and only then asks to stop.
  // That way the stop lands in the CRC wait, which the silent simulator never ends.
  std::jthread stopper([&] {
    (void)eventually([&] { return sim_->store().downloads.count("stop.plt") == 1; });
    owner.requestStop();
  });
  SendResult result = send(path, owner);
  EXPECT_EQ(result.outcome, SendOutcome::Cancelled);
  EXPECT_EQ(result.message.substr(0, result.message.find('\n')), "File transfer cancelled by user.");
  // A user cancel is not retried: one connection only.
  EXPECT_EQ(sim_->connections(), 1);
}

// A write stuck on a line that takes nothing more ends when the owner stops:
// the link passes the stop on to the library.
TEST_F(ControllerLinkTest, StopEndsAWriteStuckOnAFullLine) {
  ControllerSimOptions options;
  // The deaf simulator takes nothing from the line, so the link's writes eventually block.
  options.deaf = true;
  options.remotePort = 0;
  sim_ = std::make_unique<ControllerSimulator>(options);
  ASSERT_TRUE(sim_->startPty(dir_.file("mc-000-mpe")).ok());
  // The device path pattern with %03d is set so the link finds the pty created as mc-000-mpe. It
  // is unset again after the send.
  ASSERT_EQ(::setenv("PLOTDESK_CONTROLLER_USB_MPE", (dir_.path() + "/mc-%03d-mpe").c_str(), 1), 0);
  settings_.linkType = 1;
  settings_.crcWaitSeconds = -1;
  // 4 MiB is far more than the line will hold, so the transfer is still writing when the stop
  // comes after 500 ms.
  const std::string path = writeFile("stuck.plt", patternBytes(4 << 20));
  RecordingOwner owner;
  std::jthread stopper([&] {
    realClock().sleepFor(std::chrono::milliseconds(500));
    owner.requestStop();
  });
  const auto start = std::chrono::steady_clock::now();
  SendResult result = send(path, owner, &realClock());
  // The 10-second bound shows that the stop ended the blocked write rather than a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ::unsetenv("PLOTDESK_CONTROLLER_USB_MPE");
  EXPECT_EQ(result.outcome, SendOutcome::Cancelled) << result.message;
  EXPECT_EQ(result.message.substr(0, result.message.find('\n')), "File transfer cancelled by user.");
  const std::vector<int> progress = owner.progress();
  EXPECT_LT(*std::max_element(progress.begin(), progress.end()), 100);  // stopped in the middle
}

TEST_F(ControllerLinkTest, UnreadableFileFailsEveryAttempt) {
  start();
  settings_.crcWaitSeconds = -1;
  RecordingOwner owner;
  // The file does not exist, so every attempt fails while sending, and all six connections are
  // used.
  SendResult result = send(file("missing.plt"), owner);
  EXPECT_EQ(result.outcome, SendOutcome::Failed);
  EXPECT_EQ(result.message.substr(0, result.message.find('\n')), "Error in file transfer.");
  EXPECT_TRUE(endsWithDuration(result.message)) << result.message;
  EXPECT_EQ(sim_->connections(), 6);
}

}  // namespace
}  // namespace plotdesk::test
