/*
 * Tests JobConsole through a fixture that gives it a fake clock, event loop, command link and
 * waiter, plus a recording view, and swaps its dispose and send steps for lambdas that log their
 * input. Each test starts with three jobs listed and an empty log of sent commands. A print runs
 * dispose and then send, and only finishPrint delivers the outcome to the view.
 */
#include "console/job_console.h"

#include <gtest/gtest.h>

#include "platform/event_loop.h"
#include "platform/files.h"
#include "tests/console/support/fake_command_link.h"
#include "tests/console/support/recording_console_view.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::console {
namespace {

using testing::FakeCommandLink;
using testing::FakeWaiter;
using testing::RecordingConsoleView;

class JobConsoleTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so clock is ready before loop and waiter, and console
  // comes last, after everything it is given.
  JobConsoleTest() : loop(clock), waiter(clock), console(loop, link, waiter, view) {
    ConsoleSettings s;
    s.transferType = 1;
    s.netPort = 0;
    s.programFolder = dir.slash();
    console.applySettings(s);
    console.setDisposer([this](const engine::ConsoleJob& job) {
      disposed.push_back(job);
      // Fails without writing the output, which lets a test see how the console handles a dispose
      // failure and an old output file.
      if (!disposeWrites) return Status(fail("engine said no"));
      // Writes "IN;job<number>;PG;", so the sent text shows which job reached the sender.
      return writeFileAtomic(job.output, "IN;job" + std::to_string(job.number) + ";PG;");
    });
    console.setSender([this](const std::string& path, int type, LinkOwner&) {
      Result<std::string> text = readFile(path);
      // Records the file text and the transfer type, e.g. "IN;job2;PG;@1" for job 2 under
      // transferType 1, or "?" when the file cannot be read.
      sentFiles.push_back((text ? *text : std::string("?")) + "@" + std::to_string(type));
      return sendResult;
    });
    console.start();
    // Jobs are numbered from 1 here: printJob(2) disposes b.plt, and 0 or 4 fall outside the list.
    for (const char* n : {"a.plt", "b.plt", "c.plt"}) console.addJob(dir.file(n), {1, 2, 3, 4, 5});
    // Drops the commands sent during setup, so tests compare only what they cause.
    link.sent.clear();
  }
  void finishPrint() {
    // Completion is posted to the loop, so busy and the final message change only after
    // runPending.
    console.waitForPrint();
    loop.runPending();
  }

  test::TempDir dir;
  FakeClock clock;
  HeadlessEventLoop loop;
  FakeCommandLink link;
  FakeWaiter waiter;
  RecordingConsoleView view;
  JobConsole console;
  std::vector<engine::ConsoleJob> disposed;
  std::vector<std::string> sentFiles;
  SendResult sendResult = makeSendResult(SendOutcome::Ok, "");
  bool disposeWrites = true;
};

TEST_F(JobConsoleTest, PlcRegister20PrintsTheRow) {
  // The fifth value given to addJob reaches the disposer as x[4], and the output always goes to
  // the same temporary file in the program folder.
  console.printJob(2);
  ASSERT_EQ(disposed.size(), 1u);
  EXPECT_EQ(disposed[0].source, dir.file("b.plt"));
  EXPECT_EQ(disposed[0].output, dir.file("CtlPrtTmpFile.tmp"));
  EXPECT_EQ(disposed[0].number, 2);
  EXPECT_FLOAT_EQ(disposed[0].x[4], 5.0f);
  EXPECT_TRUE(console.busy());
  EXPECT_EQ(console.statusWord(), 64);
  finishPrint();
  EXPECT_EQ(sentFiles, std::vector<std::string>{"IN;job2;PG;@1"});
  EXPECT_FALSE(console.busy());
  EXPECT_EQ(view.lastMessage(), "Print file to Machine OK.");
}

TEST_F(JobConsoleTest, JobNumberOutsideTheList) {
  for (int n : {0, 4}) {
    console.printJob(n);
    EXPECT_EQ(view.lastMessage(), "Error: this 'ID' file is not Exist.");
  }
  EXPECT_TRUE(disposed.empty());
}

TEST_F(JobConsoleTest, StaleJobFileIsNeverSentAgain) {
  // A leftover output from an earlier print must be deleted when dispose fails, so the sender
  // never gets it.
  ASSERT_TRUE(writeFileAtomic(dir.file("CtlPrtTmpFile.tmp"), "old job"));
  disposeWrites = false;
  console.printJob(1);
  EXPECT_EQ(view.lastMessage(), "Error: Dispose File Fail!");
  EXPECT_FALSE(fileExists(dir.file("CtlPrtTmpFile.tmp")));
  EXPECT_FALSE(console.busy());
  finishPrint();
  EXPECT_TRUE(sentFiles.empty());
}

TEST_F(JobConsoleTest, LinkFailuresAndBusy) {
  sendResult = makeSendResult(SendOutcome::OpenFailed, "Serial_Open_Fail");
  console.printJob(1);
  console.printJob(2);  // busy: refused silently before disposing
  EXPECT_EQ(disposed.size(), 1u);
  finishPrint();
  // An open failure from the sender shows as a connect message, while a plain failure shows the
  // sender's own text unchanged.
  EXPECT_EQ(view.lastMessage(), "Error: Connect machine fail!");
  sendResult = makeSendResult(SendOutcome::Failed, "File transfer failed(Transfer=$10, Received=$0)");
  console.printJob(3);
  finishPrint();
  EXPECT_EQ(view.lastMessage(), "File transfer failed(Transfer=$10, Received=$0)");
}

TEST_F(JobConsoleTest, MachineTcpHoldsTheCommandLinkDuringThePrint) {
  ConsoleSettings s = console.settings();
  // Under transfer type 4 the console gives up the command link while printing, and reset is
  // refused until the print has finished.
  s.transferType = 4;
  console.applySettings(s);
  console.printJob(1);
  EXPECT_FALSE(link.connected());
  EXPECT_FALSE(console.reset());
  EXPECT_EQ(view.lastMessage(), "Error: The machine is busy, please wait.");
  finishPrint();
  EXPECT_EQ(sentFiles, std::vector<std::string>{"IN;job1;PG;@4"});
  EXPECT_TRUE(console.reset());  // reconnects once the transfer is over
  EXPECT_EQ(link.sent.back(), "OP(33,1)\r\n");
}

TEST_F(JobConsoleTest, StatusWordAndOutput122) {
  // With these answers the word is 45. When the VR 610 query fails it drops to 41, so that answer
  // accounts for 4, and with no reachable link the word is 0.
  const std::pair<int, double> vr[] = {{605, 1}, {608, 0}, {610, 0}, {613, 1}, {612, 0}, {607, 1}};
  for (auto [n, v] : vr) link.answerAlways(cmd::readVr(n), v);
  EXPECT_EQ(console.statusWord(), 45);
  link.answerAlways(cmd::readVr(610), std::nullopt);  // a failed query adds nothing
  EXPECT_EQ(console.statusWord(), 41);
  link.disconnect();
  link.reachable = false;
  EXPECT_EQ(console.statusWord(), 0);
  link.reachable = true;
  link.connect();
  link.sent.clear();
  // Each call sends one OP command for output 122, with 1 for on and 0 for off.
  console.setOutput122(true);
  console.setOutput122(false);
  EXPECT_EQ(link.sent, (std::vector<std::string>{"OP(122,1)\r\n", "OP(122,0)\r\n"}));
}

TEST_F(JobConsoleTest, ListButtonsFollowTheList) {
  // With no selection Print is enabled but Up is not. Selecting the middle row enables Up and
  // Down, deleting it leaves a.plt and c.plt, and Clear disables the list buttons and deletes the
  // saved list file.
  EXPECT_TRUE(view.enabled(ConsoleButton::Print));
  EXPECT_FALSE(view.enabled(ConsoleButton::Up));
  console.selectJob(1);
  EXPECT_TRUE(view.enabled(ConsoleButton::Up));
  EXPECT_TRUE(view.enabled(ConsoleButton::Down));
  console.clicked(ConsoleButton::Delete);
  EXPECT_EQ(console.jobs().size(), 2u);
  EXPECT_EQ(console.jobs().rows()[1].name, "c.plt");
  console.clicked(ConsoleButton::Clear);
  EXPECT_FALSE(view.enabled(ConsoleButton::Print));
  EXPECT_FALSE(view.enabled(ConsoleButton::Delete));
  EXPECT_FALSE(fileExists(dir.file(kJobListFileName)));
}

}  // namespace
}  // namespace plotdesk::console
