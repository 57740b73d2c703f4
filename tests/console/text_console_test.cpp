/*
 * Drives a JobConsole through runConsoleCommand, using a FakeCommandLink, a FakeWaiter and a
 * TextConsoleView that writes to a string stream. It checks each command's answer and the text the
 * view wrote. The first test covers jogging, job list editing and unknown commands. The second
 * shows that the view writes a position line only when the status part 2 text changes.
 */
#include "console/text_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/event_loop.h"
#include "tests/console/support/fake_command_link.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::console {
namespace {

TEST(TextConsole, TypedCommandsAndTheirLines) {
  test::TempDir dir;
  FakeClock clock;
  HeadlessEventLoop loop(clock);
  testing::FakeCommandLink link;
  testing::FakeWaiter waiter(clock);
  std::ostringstream out;
  TextConsoleView view(out, clock);
  JobConsole console(loop, link, waiter, view, &view);
  ConsoleSettings s;
  s.transferType = 1;
  s.netPort = 0;
  s.programFolder = dir.slash();
  console.applySettings(s);
  console.start();
  // Every query of inputs 21 to 24 answers 0.0 for the whole run.
  for (int n = 21; n <= 24; ++n) link.answerAlways(cmd::input(n), 0.0);
  struct Case {
    const char* typed;
    std::string answer;
  } cases[] = {
      {"reset", "done"},
      {"jog x+", "jogging"},
      {"jog z+", "Error: Command isn't Exist!"},
      {"stop", "stopped"},
      {"add /jobs/a.plt 1 2", "added"},
      {"add /jobs/b.plt", "added"},
      {"up 2", "moved"},
      {"list", "1 /jobs/b.plt\n2 /jobs/a.plt\n"},
      {"delete 3", "Error: Command isn't Exist!"},
      {"delete 1", "deleted"},
      {"print 5", ""},
      {"frobnicate", "Error: Command isn't Exist!"},
      {"", ""},
  };
  // The cases share one console and run in order. Jobs a and b are added, then "up 2" moves b to
  // the front, so list gives b before a. "delete 3" fails because only two jobs exist, and "print
  // 5" answers with empty text.
  for (const auto& c : cases) EXPECT_EQ(runConsoleCommand(c.typed, console, &console), c.answer) << c.typed;
  const std::string text = out.str();
  EXPECT_NE(text.find("lamp Mac: on"), std::string::npos);
  // find and rfind agree only if the lamp line was written once, even though the lamp is set more
  // than once.
  EXPECT_EQ(text.find("lamp Mac: on"), text.rfind("lamp Mac: on"));  // once per change
  EXPECT_NE(text.find("job 1: /jobs/a.plt 1.00 2.00 0.00 0.00 0.00"), std::string::npos);
  EXPECT_NE(text.find("status: Error: this 'ID' file is not Exist."), std::string::npos);
  // Each line starts with the time as HH:MM:SS, so character 2 is the first colon.
  EXPECT_EQ(text.substr(2, 1), ":");  // HH:MM:SS first
}

TEST(TextConsole, HeadPositionIsALineWhenItChanges) {
  FakeClock clock;
  std::ostringstream out;
  TextConsoleView view(out, clock);
  // The repeated text and the empty text write nothing, which leaves exactly two lines.
  for (const char* text : {"X=1.0000 Y=2.0000", "X=1.0000 Y=2.0000", "X=3.0000", ""}) view.showStatus(2, text);
  const std::string lines = out.str();
  EXPECT_NE(lines.find(" position: X=1.0000 Y=2.0000\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("X=1.0000"), lines.rfind("X=1.0000"));  // once while it stays
  EXPECT_NE(lines.find(" position: X=3.0000\n"), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
}

}  // namespace
}  // namespace plotdesk::console
