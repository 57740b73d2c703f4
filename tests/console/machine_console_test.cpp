/*
 * Checks MachineConsole, the manual control side of the console, against a fake command link, a
 * fake waiter and a view that records captions, lamps, buttons, menus and messages. The fixture
 * starts a Job console with transfer type 1 and a page length of 1200, then clears the lines sent
 * during start. The tests send manual commands and jog by keys, checking the exact lines sent, the
 * error texts and the enabled controls. Others cover choosing the console kind, the status and
 * failure texts, the version caption, printing from the watch folder and cancelling a send.
 */
#include "console/machine_console.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/event_loop.h"
#include "tests/console/support/fake_command_link.h"
#include "tests/console/support/recording_console_view.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::console {
namespace {

using testing::FakeCommandLink;
using testing::FakeWaiter;
using testing::RecordingConsoleView;
using Lines = std::vector<std::string>;

class ConsoleTest : public ::testing::Test {
 protected:
  // Inputs 21 to 24 answer 0 so that every jog release is confirmed unless a test overrides one
  // input.
  ConsoleTest() : loop(clock), waiter(clock), console(ConsoleKind::Job, loop, link, waiter, view) {
    ConsoleSettings s;
    s.transferType = 1;
    s.pageLength = 1200;
    console.applySettings(s);
    console.start();
    link.sent.clear();
    for (int n = 21; n <= 24; ++n) link.answerAlways(cmd::input(n), 0.0);
  }
  FakeClock clock;
  HeadlessEventLoop loop;
  FakeCommandLink link;
  FakeWaiter waiter;
  RecordingConsoleView view;
  MachineConsole console;
};

// Starting connects the link: the machine lamp comes on, the buttons are enabled and only the
// unlink menu is offered. Unlinking reverses each of these.
TEST_F(ConsoleTest, StartConnectsAndEnablesTheMachineControls) {
  EXPECT_EQ(view.caption, "Control Mac");
  EXPECT_EQ(view.parts[0], "Import:");
  EXPECT_TRUE(view.lamps[Lamp::Machine]);
  EXPECT_TRUE(view.enabled(ConsoleButton::Reset));
  EXPECT_TRUE(view.enabled(ConsoleButton::Clean));
  EXPECT_FALSE(view.menus[ConsoleMenu::LinkMachine]);
  EXPECT_TRUE(view.menus[ConsoleMenu::UnlinkMachine]);
  console.unlinkMachine();
  EXPECT_FALSE(view.lamps[Lamp::Machine]);
  EXPECT_FALSE(view.enabled(ConsoleButton::XPlus));
  EXPECT_TRUE(view.menus[ConsoleMenu::LinkMachine]);
}

TEST_F(ConsoleTest, UnreachableMachineShowsConnectFail) {
  link.disconnect();
  link.reachable = false;
  EXPECT_FALSE(console.linkMachine());
  EXPECT_EQ(view.lastMessage(), "Error: Connect fail!");
  EXPECT_FALSE(view.lamps[Lamp::Machine]);
  EXPECT_FALSE(view.enabled(ConsoleButton::Reset));
}

// The pump case reads input 69 and writes its opposite: 1 gives OP(69,0). Clean writes minus the
// page length, so 1200 becomes -1200.0000. A success leaves the message empty.
TEST_F(ConsoleTest, ManualFunctionsSendTheirLines) {
  struct Case {
    const char* name;
    bool (MachineConsole::*fn)();
    double pumpInput;
    Lines want;
  } cases[] = {
      {"reset", &MachineConsole::reset, 0, {"OP(33,1)\r\n"}},
      {"origin", &MachineConsole::origin, 0, {"OP(30,1)\r\n"}},
      {"pump off", &MachineConsole::togglePump, 1, {"?IN(69)\r\n", "OP(69,0)\r\n"}},
      {"pump on", &MachineConsole::togglePump, 0, {"?IN(69)\r\n", "OP(69,1)\r\n"}},
      {"clean", &MachineConsole::clean, 0, {"VR(158)=-1200.0000\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link.sent.clear();
    link.answerAlways(cmd::input(69), c.pumpInput);
    EXPECT_TRUE((console.*c.fn)());
    EXPECT_EQ(link.sent, c.want);
    EXPECT_EQ(view.lastMessage(), "");
  }
}

// Each failed send shows its own text. For the pump, a failed OP with input 69 at 1 gives the
// close text, and no answer to the query gives the state text.
TEST_F(ConsoleTest, FailuresShowTheirStatus) {
  link.failSends = true;
  EXPECT_FALSE(console.reset());
  EXPECT_EQ(view.lastMessage(), "Error: Reset fail!");
  EXPECT_FALSE(console.origin());
  EXPECT_EQ(view.lastMessage(), "Error: Move Fail!");
  EXPECT_FALSE(console.clean());
  EXPECT_EQ(view.lastMessage(), "Error: Clean Table fail.");
  link.answerAlways(cmd::input(69), 1.0);
  EXPECT_FALSE(console.togglePump());
  EXPECT_EQ(view.lastMessage(), "Error: Pump close fail!");
  link.answerAlways(cmd::input(69), std::nullopt);
  EXPECT_FALSE(console.togglePump());
  EXPECT_EQ(view.lastMessage(), "Error: Get Pump state fail!");
}

// A held link refuses the command with the hold message, before any line is sent and without
// reconnecting.
TEST_F(ConsoleTest, HeldLinkFailsManualCommandsWithItsMessage) {
  link.hold("Error: The machine is busy, please wait.");
  EXPECT_FALSE(console.reset());
  EXPECT_EQ(view.lastMessage(), "Error: The machine is busy, please wait.");
  EXPECT_TRUE(link.sent.empty());
  EXPECT_EQ(link.connects, 1);  // no reconnect under the transfer
}

// While jogging, Reset and Origin are disabled and Pump stays enabled. An auto-repeated key press
// sends nothing more. On release, the held output goes off first, then the other three in order,
// and each of inputs 21 to 24 is queried.
TEST_F(ConsoleTest, JogReleaseTurnsAllOutputsOffHeldFirstAndConfirms) {
  struct Case {
    ConsoleKey key;
    Lines offs;
  } cases[] = {
      {ConsoleKey::Up, {"OP(21,1)\r\n", "OP(21,0)\r\n", "OP(22,0)\r\n", "OP(23,0)\r\n", "OP(24,0)\r\n"}},
      {ConsoleKey::Right, {"OP(24,1)\r\n", "OP(24,0)\r\n", "OP(21,0)\r\n", "OP(22,0)\r\n", "OP(23,0)\r\n"}},
  };
  for (const auto& c : cases) {
    link.sent.clear();
    EXPECT_TRUE(console.keyDown(c.key));
    EXPECT_FALSE(view.enabled(ConsoleButton::Reset));
    EXPECT_FALSE(view.enabled(ConsoleButton::Origin));
    EXPECT_TRUE(view.enabled(ConsoleButton::Pump));
    EXPECT_TRUE(console.keyDown(c.key, /*autoRepeat=*/true));
    EXPECT_TRUE(console.keyUp(c.key));
    Lines want = c.offs;
    for (int n = 21; n <= 24; ++n) want.push_back(cmd::input(n));
    EXPECT_EQ(link.sent, want);
    EXPECT_EQ(console.jogDirection(), JogDirection::None);
    EXPECT_TRUE(view.enabled(ConsoleButton::Reset));
  }
}

// Input 22 is queried and switched off again four times before Move Fail is shown, and inputs 23
// and 24 are still checked after it. The waits between tries go to the waiter, so the fake clock
// records no sleep.
TEST_F(ConsoleTest, StuckInputFailsAfterFourQueriesAndTheOthersAreStillConfirmed) {
  link.answerAlways(cmd::input(22), 1.0);
  ASSERT_TRUE(console.startJog(JogDirection::XPlus));
  link.sent.clear();
  console.stopJog();
  EXPECT_EQ(view.lastMessage(), "Error: Move Fail!");
  Lines want{"OP(21,0)\r\n", "OP(22,0)\r\n", "OP(23,0)\r\n", "OP(24,0)\r\n", "?IN(21)\r\n"};
  for (int i = 0; i < 4; ++i) {
    want.push_back("?IN(22)\r\n");
    want.push_back("OP(22,0)\r\n");
  }
  want.push_back("?IN(23)\r\n");
  want.push_back("?IN(24)\r\n");
  EXPECT_EQ(link.sent, want);
  EXPECT_EQ(clock.totalSlept(), std::chrono::milliseconds(0));  // waits pass on the waiter
  EXPECT_TRUE(console.startJog(JogDirection::YPlus));  // jogging allowed again
}

// Input 21 reads 1, 1, then 0, so OP(21,0) is sent three times in all: once in the sweep and twice
// more before the input settles.
TEST_F(ConsoleTest, InputThatSettlesIsResentOffUntilZero) {
  link.answer(cmd::input(21), {1.0, 1.0, 0.0});
  ASSERT_TRUE(console.startJog(JogDirection::XPlus));
  link.sent.clear();
  console.stopJog();
  EXPECT_NE(view.lastMessage(), "Error: Move Fail!");
  EXPECT_EQ(std::count(link.sent.begin(), link.sent.end(), "OP(21,0)\r\n"), 3);
}

// Left jogs in YPlus. A start in another direction is refused, and releasing a key that is not
// held keeps the jog. Losing focus stops it as a release would.
TEST_F(ConsoleTest, LostReleaseStopsTheJog) {
  ASSERT_TRUE(console.keyDown(ConsoleKey::Left));
  EXPECT_FALSE(console.startJog(JogDirection::XPlus));  // one direction at a time
  EXPECT_TRUE(console.keyUp(ConsoleKey::Up));             // not the held one
  EXPECT_EQ(console.jogDirection(), JogDirection::YPlus);
  console.focusLost();
  EXPECT_EQ(console.jogDirection(), JogDirection::None);
  EXPECT_NE(std::find(link.sent.begin(), link.sent.end(), "OP(23,0)\r\n"), link.sent.end());
}

// Enter and Escape are handled without sending anything, F5 resets and F1 goes to origin. Once
// unlinked, F5 is still taken but sends nothing, because its button is disabled.
TEST_F(ConsoleTest, KeysAndTheirButtons) {
  EXPECT_TRUE(console.keyDown(ConsoleKey::Enter));
  EXPECT_TRUE(console.keyDown(ConsoleKey::Escape));
  EXPECT_FALSE(console.keyDown(ConsoleKey::Other));
  EXPECT_TRUE(console.keyDown(ConsoleKey::F5));
  EXPECT_TRUE(console.keyDown(ConsoleKey::F1));
  EXPECT_EQ(link.sent, (Lines{"OP(33,1)\r\n", "OP(30,1)\r\n"}));
  console.unlinkMachine();
  link.sent.clear();
  EXPECT_TRUE(console.keyDown(ConsoleKey::F5));  // disabled button: nothing
  EXPECT_FALSE(console.startJog(JogDirection::XPlus));
  EXPECT_TRUE(link.sent.empty());
}

// Transfer type 4 paces each line, so one reset moves the fake clock on by at least 60 ms.
TEST_F(ConsoleTest, MachineTcpPacesLines) {
  ConsoleSettings s = console.settings();
  s.transferType = 4;
  console.applySettings(s);
  const auto before = clock.steadyNow();
  console.reset();
  EXPECT_GE(clock.steadyNow() - before, std::chrono::milliseconds(60));
}

// Any ControlMacType other than 1 or 2 gives a Job console. statusText gives an empty string for a
// code with no text, such as 12.
TEST(ConsoleKinds, ChosenByControlMacType) {
  EXPECT_EQ(consoleKindFor(0), ConsoleKind::Job);
  EXPECT_EQ(consoleKindFor(1), ConsoleKind::Host);
  EXPECT_EQ(consoleKindFor(2), ConsoleKind::Label);
  EXPECT_EQ(consoleKindFor(7), ConsoleKind::Job);
  EXPECT_EQ(statusText(9), "Error: Move Fail!");
  EXPECT_EQ(statusText(26), "Print file to Machine OK.");
  EXPECT_EQ(statusText(12), "");
}

// Every OpenFailed result shows the same connect text whatever its detail; other outcomes show
// their own text.
TEST(PrintFailureText, ConnectFailuresShareOneText) {
  EXPECT_EQ(printFailureText(makeSendResult(SendOutcome::OpenFailed, "Serial_Open_Fail")), "Error: Connect machine fail!");
  EXPECT_EQ(printFailureText(makeSendResult(SendOutcome::OpenFailed, "Parallel_Open_Fail")), "Error: Connect machine fail!");
  EXPECT_EQ(printFailureText(makeSendResult(SendOutcome::OpenFailed, "Controller_Connect_Fail")), "Error: Connect machine fail!");
  EXPECT_EQ(printFailureText(makeSendResult(SendOutcome::Failed, "Open Transfer-File Fail.")), "Open Transfer-File Fail.");
}

}  // namespace
}  // namespace plotdesk::console

namespace plotdesk::console {
namespace {

// Closing first switches off the held output, so OP(24,0) follows the OP that started the YMinus
// jog, then closes the link.
TEST_F(ConsoleTest, ClosingStopsAHeldJog) {
  ASSERT_TRUE(console.startJog(JogDirection::YMinus));
  console.close();
  EXPECT_EQ(console.jogDirection(), JogDirection::None);
  EXPECT_EQ(link.sent[1], "OP(24,0)\r\n");
  EXPECT_EQ(link.state(), LinkState::Closed);
}

// A missing file yields a result that is not ok. An existing file goes to the sender as its full
// path with the transfer type, 1 here. While a print is in progress, the call returns no result
// and shows the busy text.
TEST_F(ConsoleTest, PrintsANamedFileFromTheWatchFolder) {
  test::TempDir dir;
  ConsoleSettings s = console.settings();
  s.watcherDir = dir.path();
  console.applySettings(s);
  std::vector<std::string> sent;
  console.setSender([&](const std::string& path, int type, LinkOwner&) {
    sent.push_back(path + "@" + std::to_string(type));
    return makeSendResult(SendOutcome::Ok, "");
  });
  EXPECT_FALSE(console.printNamedFile("job.plt")->ok());
  EXPECT_EQ(view.lastMessage(), "Error: Print File isn't Exist!");
  ASSERT_TRUE(writeFileAtomic(dir.file("job.plt"), "IN;"));
  EXPECT_TRUE(console.printNamedFile("job.plt")->ok());
  EXPECT_EQ(view.lastMessage(), "Printed.");
  EXPECT_EQ(sent, std::vector<std::string>{dir.file("job.plt") + "@1"});
  EXPECT_FALSE(console.busy());
  ASSERT_TRUE(console.beginPrint());
  EXPECT_FALSE(console.printNamedFile("job.plt").has_value());
  EXPECT_EQ(view.lastMessage(), "Error: The machine is busy, please wait.");
  console.endPrint();
}

}  // namespace
}  // namespace plotdesk::console

namespace plotdesk::console {
namespace {

// The file time is shown as day/month/year, then two spaces and the time: day 5 of month 4 gives
// 05/04/2011.
TEST(ConsoleCaption, VersionAndFileTime) {
  EXPECT_EQ(versionCaption(1, 0, 2, std::nullopt), " - Ver:<1.0.2>");
  LocalTime t;
  t.year = 2011;
  t.month = 4;
  t.day = 5;
  t.hour = 13;
  t.minute = 45;
  t.second = 1;
  EXPECT_EQ(versionCaption(1, 0, 2, t), " - Ver:<1.0.2> [05/04/2011  13:45:01]");
  EXPECT_TRUE(programFileTime().has_value());
}

}  // namespace
}  // namespace plotdesk::console

namespace plotdesk::console {
namespace {

// The sender spins until a stop is requested. The waiter's hook asks for a cancel while
// printFileNow waits, so the send returns Cancelled, its text is shown and the console is no
// longer busy.
TEST_F(ConsoleTest, CancelStopsASendInProgress) {
  test::TempDir dir;
  ASSERT_TRUE(writeFileAtomic(dir.file("job.plt"), "IN;"));
  console.setSender([](const std::string&, int, LinkOwner& owner) {
    while (!owner.stopToken().stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return makeSendResult(SendOutcome::Cancelled, "File transfer cancelled by user.");
  });
  waiter.onWait = [this] { console.requestCancel(); };
  auto r = console.printFileNow(dir.file("job.plt"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->outcome, SendOutcome::Cancelled);
  EXPECT_EQ(view.lastMessage(), "File transfer cancelled by user.");
  EXPECT_FALSE(console.busy());
}

}  // namespace
}  // namespace plotdesk::console
