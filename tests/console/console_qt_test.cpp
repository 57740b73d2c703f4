// The console window on the offscreen platform, over a fake command link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <cstdlib>

#include "tests/console/support/fake_command_link.h"
#include "tests/support/temp_dir.h"
#include "ui/qt/console_window_widget.h"
#include "ui/qt/qt_event_loop.h"

namespace plotdesk::console {
namespace {

// The application ends before the exit handlers run: the keyboard device
// that key events bring along must not outlive it.
QApplication* application = nullptr;

// Creates one QApplication on first use, on the offscreen platform so no display is needed. argc
// and argv are static because QApplication keeps using them for its whole lifetime.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test_console_qt";
  static char* argv[] = {name, nullptr};
  if (!application) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application = new QApplication(argc, argv);
  }
  return *application;
}

class EndApplication : public ::testing::Environment {
 public:
  // gtest runs this after all tests and before exit handlers. Deleting the application here ends
  // it before the keyboard device created by key events is torn down.
  void TearDown() override {
    delete application;
    application = nullptr;
  }
};
const auto* const endApplication = ::testing::AddGlobalTestEnvironment(new EndApplication);

struct Rig {
  // The widget is both the console's view and the parent passed as a pointer. The console starts
  // with transfer type 1 and net port 0.
  Rig() : waiter(clock), widget(ConsoleKind::Job), console(loop, link, waiter, widget, &widget) {
    ConsoleSettings s;
    s.transferType = 1;
    s.netPort = 0;
    s.programFolder = dir.slash();
    console.applySettings(s);
    widget.attach(&console, &console);
    widget.show();
    console.start();
    // Inputs 21 to 24 always read 0, so the console's input queries get answers. sent is then
    // cleared so tests see only the lines their own actions produce.
    for (int n = 21; n <= 24; ++n) link.answerAlways(cmd::input(n), 0.0);
    link.sent.clear();
  }
  // console is declared after widget, so it is destroyed first. Detaching in the destructor body,
  // before any member dies, stops the widget from calling into a destroyed console.
  ~Rig() { widget.attach(nullptr, nullptr); }
  void key(QEvent::Type type, int key, bool repeat = false) {
    QKeyEvent e(type, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(&widget, &e);
  }
  // The first member, so the application exists before the widget is constructed.
  QApplication& a = app();
  test::TempDir dir;
  FakeClock clock;
  QtEventLoop loop;
  testing::FakeCommandLink link;
  testing::FakeWaiter waiter;
  ConsoleWindowWidget widget;
  JobConsole console;
};

TEST(ConsoleQt, ArrowKeysJogAndAutoRepeatIsIgnored) {
  Rig r;
  r.key(QEvent::KeyPress, Qt::Key_Up);
  // An auto-repeated press sends nothing more, so only one OP(21,1) is sent.
  r.key(QEvent::KeyPress, Qt::Key_Up, true);
  EXPECT_EQ(r.link.sent, std::vector<std::string>{"OP(21,1)\r\n"});
  r.key(QEvent::KeyRelease, Qt::Key_Up, true);  // an auto-repeat release is no release
  EXPECT_EQ(r.console.jogDirection(), JogDirection::XPlus);
  r.key(QEvent::KeyRelease, Qt::Key_Up);
  EXPECT_EQ(r.console.jogDirection(), JogDirection::None);
  EXPECT_EQ(r.link.sent[1], "OP(21,0)\r\n");
}

TEST(ConsoleQt, HidingTheWindowStopsTheJog) {
  Rig r;
  r.key(QEvent::KeyPress, Qt::Key_Right);
  // Right arrow jogs YMinus. Hiding the window releases it with OP(24,0).
  ASSERT_EQ(r.console.jogDirection(), JogDirection::YMinus);
  r.widget.hide();
  EXPECT_EQ(r.console.jogDirection(), JogDirection::None);
  EXPECT_EQ(r.link.sent[1], "OP(24,0)\r\n");
}

TEST(ConsoleQt, EnterAndEscapeDoNotCloseTheWindow) {
  Rig r;
  r.key(QEvent::KeyPress, Qt::Key_Escape);
  r.key(QEvent::KeyPress, Qt::Key_Return);
  EXPECT_TRUE(r.widget.isVisible());
}

TEST(ConsoleQt, LampsButtonsAndTheJobList) {
  Rig r;
  auto labels = r.widget.findChildren<QLabel*>();
  int green = 0;
  // Counts labels styled pure green. Only the machine lamp should be lit, because no PLC client is
  // connected.
  for (QLabel* l : labels) green += l->styleSheet().contains("rgb(0,255,0)");
  EXPECT_EQ(green, 1);  // the machine lamp; no PLC client
  r.console.addJob(r.dir.file("a.plt"), {1.5, 0, 0, 0, 0});
  auto* table = r.widget.findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(table->item(0, 0)->text(), "1");
  EXPECT_EQ(table->item(0, 1)->text(), "a.plt");
  // Column 3 shows the job's first value, 1.5, with two decimals as "1.50".
  EXPECT_EQ(table->item(0, 3)->text(), "1.50");
  for (QPushButton* b : r.widget.findChildren<QPushButton*>()) {
    if (b->text() == "Print") {
      EXPECT_TRUE(b->isEnabled());
    }
    if (b->text() == "Up") {
      EXPECT_FALSE(b->isEnabled());
    }
  }
  r.link.sent.clear();
  for (QPushButton* b : r.widget.findChildren<QPushButton*>()) {
    // Clicking Reset sends exactly one line, OP(33,1).
    if (b->text() == "Reset") b->click();
  }
  EXPECT_EQ(r.link.sent, std::vector<std::string>{"OP(33,1)\r\n"});
}

TEST(ConsoleQt, LabelControlsGoToTheirCalls) {
  app();
  // A Label console: its buttons and step box go to the callbacks registered with onClick and
  // onStep. It has no job table.
  ConsoleWindowWidget widget(ConsoleKind::Label);
  int paused = 0;
  bool step = false;
  widget.onClick(ConsoleButton::Pause, [&] { ++paused; });
  widget.onStep([&](bool on) { step = on; });
  widget.setButtonText(ConsoleButton::Pause, "Pause");
  QPushButton* pause = nullptr;
  for (QPushButton* b : widget.findChildren<QPushButton*>()) {
    if (b->text() == "Pause") pause = b;
  }
  ASSERT_NE(pause, nullptr);
  pause->click();
  EXPECT_EQ(paused, 1);
  auto* box = widget.findChild<QCheckBox*>();
  ASSERT_NE(box, nullptr);
  box->setChecked(true);
  EXPECT_TRUE(step);
  EXPECT_EQ(widget.findChild<QTableWidget*>(), nullptr);  // no job list
}

TEST(ConsoleQt, HostConsolesShowTheHeadPositionInTheStatusBar) {
  app();
  ConsoleWindowWidget widget(ConsoleKind::Host);
  widget.showStatus(2, "X=12.5000 Y=-3.0000");
  QLabel* position = nullptr;
  for (QLabel* l : widget.statusBar()->findChildren<QLabel*>()) {
    if (l->text() == "X=12.5000 Y=-3.0000") position = l;
  }
  ASSERT_NE(position, nullptr);
  // The position label in the Host console's status bar must be at least 260 wide.
  EXPECT_GE(position->minimumWidth(), 260);
}

}  // namespace
}  // namespace plotdesk::console
