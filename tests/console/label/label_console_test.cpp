#include "console/label/label_console.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.h"
#include "tests/console/label/fake_sdk_control.h"
#include "tests/console/support/fake_command_link.h"
#include "tests/console/support/recording_console_view.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::console {
namespace {

using testing::FakeCommandLink;
using testing::FakeWaiter;
using testing::RecordingConsoleView;

// A job with two SP0 text parts at 10,20 and 30,40 carrying A1 and B2, followed by SP1 and SP2
// drawing; the label test expects one move to each text position.
const char* kJob =
    "IN;\r\nSP0;\r\nPU10,20;\r\nDT\x03,1;\r\nLBA1\x03;\r\nSP0;\r\nPU30,40;\r\nDT\x03,1;\r\nLBB2\x03;\r\n"
    "SP1;\r\nPU0,0;\r\nPD5,6;\r\nSP2;PU0,0;PD4000,4000;\r\n";

// Host and label consoles printing a file named by a host, on a fake link.
template <class Console>
class HostPrintTest : public ::testing::Test {
 protected:
  // Answers 0 to the queries the print path reads, which together with the Ok sendResult makes a
  // print reply "1;".
  HostPrintTest() {
    EXPECT_TRUE(writeFileAtomic(dir.file("job1.plt"), kJob));
    link.answerAlways(cmd::readVr(580), 0);
    link.answerAlways(cmd::readVr(583), 0);
    link.answerAlways(cmd::input(160), 0);
    link.answerAlways(cmd::input(161), 0);
    link.answerAlways(cmd::readVr(810), 0);
    settings.transferType = 4;
    settings.netPort = 0;
    settings.watcherDir = dir.path();
    settings.programFolder = dir.slash();
  }
  // The console is built on first use, so settings and link answers changed before the first call
  // apply at construction, and a test can open the fake SDK first.
  Console& console() {
    if (!console_) {
      if constexpr (std::is_same_v<Console, LabelConsole>) {
        console_ = std::make_unique<LabelConsole>(loop, link, waiter, view, [this] {
          LabelPrinterSettings s;
          s.statusFile = dir.file("labelStatusInfo.txt");
          // If the SDK fails to load, the printer gets a null SDK.
          auto sdk = loadLabelSdk(FAKE_LABEL_SDK);
          return std::make_unique<LabelPrinter>(sdk ? std::move(*sdk) : nullptr, clock, s);
        });
      } else {
        console_ = std::make_unique<HostConsole>(loop, link, waiter, view);
      }
      console_->setListenAddress("127.0.0.1");
      console_->applySettings(settings);
      // Only the path is recorded, and sendResult is returned as the transfer's outcome.
      console_->setSender([this](const std::string& path, int, LinkOwner&) {
        sentFiles.push_back(path);
        return sendResult;
      });
      console_->start();
      EXPECT_NE(console_->hostServer(), nullptr);
      // replies collects what the server answers to each block.
      console_->hostServer()->onReply([this](const std::string& r) { replies.push_back(r); });
    }
    return *console_;
  }
  size_t count(const std::string& line) const { return std::count(link.sent.begin(), link.sent.end(), line); }

  test::TempDir dir;
  FakeClock clock;
  HeadlessEventLoop loop{clock};
  FakeCommandLink link;
  FakeWaiter waiter{clock};
  RecordingConsoleView view;
  ConsoleSettings settings;
  SendResult sendResult{SendOutcome::Ok, "Print File OK."};
  std::vector<std::string> sentFiles, replies;
  std::unique_ptr<Console> console_;
};

using HostConsolePrintTest = HostPrintTest<HostConsole>;
using LabelConsolePrintTest = HostPrintTest<LabelConsole>;

TEST_F(HostConsolePrintTest, RepliesByTheMachineStateAfterTheCut) {
  // The upper-case name still finds job1.plt. The trace runs: "1;", then "0;" once the VR 580
  // query fails, then "0;" while it still fails and the send fails too. The missing file gets no
  // reply, only the view error, so four blocks give three replies.
  console().hostServer()->handleBlock("PF JOB1.PLT;");
  EXPECT_EQ(sentFiles, std::vector<std::string>{dir.file("job1.plt")});
  link.answerAlways(cmd::readVr(580), std::nullopt);
  console().hostServer()->handleBlock("PF job1.plt;");
  sendResult = {SendOutcome::Failed, "Connect machine fail!"};
  console().hostServer()->handleBlock("PF job1.plt;");
  console().hostServer()->handleBlock("PF missing.plt;");
  EXPECT_EQ(replies, (std::vector<std::string>{"1;", "0;", "0;"}));
  EXPECT_EQ(view.lastMessage(), "Error: Print File isn't Exist!");
  EXPECT_FALSE(console().busy());
  EXPECT_FALSE(link.held());
}

TEST_F(HostConsolePrintTest, HeadPositionGoesToStatusPartTwo) {
  // The OA reply is 40 times the queried position (12.5 becomes 500, -3 becomes -120) with a zero
  // third value, while status part 2 shows the raw position.
  link.answerAlways(std::string(cmd::kPositionX), 12.5);
  link.answerAlways(std::string(cmd::kPositionY), -3);
  console().hostServer()->handleBlock("OA;");
  EXPECT_EQ(replies, std::vector<std::string>{"500.0000,-120.0000,0.0000;"});
  EXPECT_EQ(view.parts[2], "X=12.5000 Y=-3.0000");
}

TEST_F(LabelConsolePrintTest, LabelsEachPartThenCutsAndReplies) {
  testing::FakeSdkControl fake(FAKE_LABEL_SDK);
  LabelPrintSettings s;
  s.labelPrint = true;
  console().setPrintSettings([s] { return s; });
  console().pausePressed();  // the console starts paused
  console().hostServer()->handleBlock("PF job1.plt;");
  EXPECT_EQ(replies, std::vector<std::string>{"1;"});
  EXPECT_EQ(sentFiles, std::vector<std::string>{dir.file("job1.plt")});
  // One move to each text position, one LABELEND and one read of VR 583 for the whole job.
  EXPECT_EQ(count("MOVEPOS(10.0000,20.0000)\r\n"), 1u);
  EXPECT_EQ(count("MOVEPOS(30.0000,40.0000)\r\n"), 1u);
  EXPECT_EQ(count("LABELEND\r\n"), 1u);
  EXPECT_EQ(count("?VR(583)\r\n"), 1u);
  const std::string log = fake.log();
  // The first transmitted frame matches the start of the "text" frame in label_frames_test for A1,
  // and a later one carries B2.
  EXPECT_NE(log.find("PrintTransmit 12 AA 00 18 1B 40 1D 4C 70 00 1B 61 01 0A 0A 0A 0A 1C 21 03 1B 4D 06 41 31"),
            std::string::npos);
  EXPECT_NE(log.find(" 42 32 0A 1D 0C"), std::string::npos);  // "B2"
  EXPECT_FALSE(console().busy());
}

TEST_F(LabelConsolePrintTest, PauseDuringTheRunRecoversThePrinter) {
  testing::FakeSdkControl fake(FAKE_LABEL_SDK);
  LabelPrintSettings s;
  s.labelPrint = true;
  console().setPrintSettings([s] { return s; });
  console().pausePressed();
  std::optional<bool> runningAfterPress;
  // The hook runs inside the console's waits. Once SetClean is logged, it clears the log, scripts
  // five error readings and presses Pause. runningAfterPress makes it fire only once, and a second
  // press resumes the run if the first one paused it.
  waiter.onWait = [&] {
    if (runningAfterPress || fake.log().find("SetClean()") == std::string::npos) return;
    fake.reset();
    fake.scriptStatus({3, 3, 3, 3, 3});  // the printer is in error when Pause is pressed
    console().pausePressed();
    runningAfterPress = console().controls().running;
    if (!*runningAfterPress) console().pausePressed();
  };
  console().hostServer()->handleBlock("PF job1.plt;");
  EXPECT_EQ(runningAfterPress, true);  // the run goes on and meets the fault itself
  // The run itself meets the scripted error readings, yet it still replies "1;" and leaves the
  // caption at Pause.
  EXPECT_NE(fake.log().find("GetStatus()=3\nGetStatus()=3"), std::string::npos) << fake.log();
  EXPECT_EQ(replies, std::vector<std::string>{"1;"});
  EXPECT_EQ(console().pauseCaption(), "Pause");
  fake.reset();
  // With no run, Pause only toggles the state and makes no SDK call.
  console().pausePressed();  // no run: only the state changes
  EXPECT_FALSE(console().controls().running);
  EXPECT_EQ(fake.log(), "");
}

TEST_F(LabelConsolePrintTest, FailedLabelStateOrCutAnswersZero) {
  // An answer of 2 from VR 583 makes the reply "0;", as a failed send does.
  link.answerAlways(cmd::readVr(583), 2);
  console().hostServer()->handleBlock("PF job1.plt;");
  link.answerAlways(cmd::readVr(583), 0);
  sendResult = {SendOutcome::Failed, "Connect machine fail!"};
  console().hostServer()->handleBlock("PF job1.plt;");
  EXPECT_EQ(replies, (std::vector<std::string>{"0;", "0;"}));
  EXPECT_EQ(count("MOVEPOS(10.0000,20.0000)\r\n"), 0u);  // labels are off by default
}

TEST_F(LabelConsolePrintTest, ReceiptGoesToTheReceiptMachine) {
  // With receipt on, the console writes Receipt1.plt in dir and hands it to the receipt sender
  // with the set address and port. The position 2000,0 and VR 582 = 1 are the answers this path
  // reads.
  LabelPrintSettings s;
  s.receipt = true;
  s.receiptIp = "127.0.0.2";
  s.receiptPort = 9100;
  s.receiptLayout.offsetX = 0;
  s.receiptLayout.length = 2500;
  console().setPrintSettings([s] { return s; });
  std::vector<std::string> receipts;
  console().setReceiptSender([&](const std::string& path, const std::string& ip, int port) {
    receipts.push_back(std::string(fileNamePart(path)) + "@" + ip + ":" + std::to_string(port));
    return SendResult{SendOutcome::Ok, ""};
  });
  link.answerAlways(std::string(cmd::kPositionX), 2000);
  link.answerAlways(std::string(cmd::kPositionY), 0);
  link.answerAlways(cmd::readVr(582), 1);
  console().hostServer()->handleBlock("PF job1.plt;");
  EXPECT_EQ(replies, std::vector<std::string>{"1;"});
  EXPECT_EQ(receipts, std::vector<std::string>{"Receipt1.plt@127.0.0.2:9100"});
  EXPECT_EQ(*readFile(dir.file("Receipt1.plt")), "SP1;\nPU200,240;\nPD200,240;\nPU;\nCL;\nDT0;\n");
  EXPECT_EQ(link.address_, settings.ethernetIp);  // the cutter's address again afterwards
}

}  // namespace
}  // namespace plotdesk::console
