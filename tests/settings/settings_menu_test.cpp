// The main window's Settings and Print View menu items, and the settings
// command, over views that answer as an operator would.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "app/commands.h"
#include "app/settings_command.h"
#include "config/settings_store.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "ui/main_window.h"
#include "tests/support/idle_services.h"

namespace plotdesk {
namespace {

using namespace main_ids;

// A main-window view that ignores layout and keeps only what the settings and print-view commands
// touch: enabling per id, shown messages, the paths asked for in print views, the folder given to
// runSettings, and whether the window closed.
class MenuView final : public MainWindowView {
 public:
  void setTitle(const std::string&) override {}
  void setText(int, const std::string&) override {}
  void setEnabled(int id, bool e) override { enabled[id] = e; }
  void setStatusPart(int, const std::string&) override {}
  void setProgress(int, int) override {}
  void bindList(int, ListModel&) override {}
  void unbindLists() override {}
  void selectRow(int, int) override {}
  void showMessage(const std::string& t, const std::string&) override { messages.push_back(t); }
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseSaveFile() override { return std::nullopt; }
  void setPreviewVisible(bool) override {}
  void minimiseToTray() override {}
  void showAbout() override {}
  bool openWithDefaultHandler(const std::string&) override { return false; }
  void closeWindow() override { closed = true; }
  // settingsAnswer is true for saved and false for cancelled. Left empty, it means no dialog could
  // be run, which the window reports as a message.
  std::optional<bool> runSettings(const std::string& folder) override {
    settingsFolder = folder;
    return settingsAnswer;
  }
  bool showPrintView(const std::string& path) override {
    printViews.push_back(path);
    return true;
  }

  std::map<int, bool> enabled;
  std::vector<std::string> messages, printViews;
  std::optional<bool> settingsAnswer;
  std::string settingsFolder;
  bool closed = false;
};

using test::NoEngines;
using test::NoLinks;

class MenuTest : public testing::Test {
 protected:
  // The watcher is switched off and its folder created before the station reads its settings from
  // the store, so these writes must come first.
  void SetUp() override {
    SettingsStore store(home.path());
    ASSERT_TRUE(store.set_Watcher_Enabled(0));
    ASSERT_TRUE(createFolder(home.file("Watcher_Folder")));
    station = std::make_unique<Station>(loop, clock, PipelineSettings::fromStore(home.slash(), true),
                                        StationServices{engines, links, nullptr});
    window =
        std::make_unique<MainWindow>(MainWindowDeps{loop, clock, home.slash(), true, *station, nullptr, nullptr}, view);
    window->open();
  }
  // The window holds the station by reference, so it is closed and destroyed before the station.
  void TearDown() override {
    window->close();
    window.reset();
    station.reset();
  }
  test::TempDir home;
  FakeClock clock;
  // The loop is built from the clock, so the clock must be declared, and thus constructed, before
  // it.
  HeadlessEventLoop loop{clock};
  NoEngines engines;
  NoLinks links;
  MenuView view;
  std::unique_ptr<Station> station;
  std::unique_ptr<MainWindow> window;
};

TEST_F(MenuTest, SettingsSavedClosesTheWindowAndAsksForARestart) {
  // Without this call the menu enabling is never computed. With no work queued, Settings is
  // enabled.
  window->beforeTick();  // the enabling, without starting any work
  EXPECT_TRUE(view.enabled[kMenuSetting]);
  view.settingsAnswer = true;
  // A saved dialog gets the program folder, asks for a restart and closes the window.
  window->onCommand(kMenuSetting);
  EXPECT_EQ(view.settingsFolder, home.slash());
  EXPECT_TRUE(window->restartRequested());
  EXPECT_TRUE(view.closed);
}

TEST_F(MenuTest, SettingsCancelledKeepsTheWindowAndAMissingDialogIsSaid) {
  view.settingsAnswer = false;
  window->onCommand(kMenuSetting);
  EXPECT_FALSE(window->restartRequested());
  EXPECT_FALSE(view.closed);
  view.settingsAnswer.reset();
  // With no answer there is no dialog, so exactly one message is shown, naming the settings
  // command.
  window->onCommand(kMenuSetting);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("plotdesk settings"), std::string::npos);
}

TEST_F(MenuTest, SettingsWaitWhileAListHoldsWorkThatIsNotPaused) {
  // One queued job in a print queue that is not paused disables Settings. The command then does
  // nothing, and runSettings is never reached, so the folder stays empty.
  station->printQueue().append(queuedJob("/p_001.plt", "", ""));
  window->beforeTick();  // the enabling, without starting any work
  EXPECT_FALSE(view.enabled[kMenuSetting]);
  view.settingsAnswer = true;
  window->onCommand(kMenuSetting);
  EXPECT_TRUE(view.settingsFolder.empty());
  EXPECT_FALSE(window->restartRequested());
}

TEST_F(MenuTest, PrintViewOpensThePausedQueuesSelectedFile) {
  // The queue entry "/p_001.plt" is resolved inside DisposeFile_Folder. The queue is paused before
  // the row is clicked, because print view refuses a running queue.
  ASSERT_TRUE(writeFileAtomic(home.file("DisposeFile_Folder/p_001.plt"), "PU0,0;PD1,1;").ok());
  station->printQueue().append(queuedJob("/p_001.plt", "", ""));
  window->onCommand(kPrintPause);
  window->onListClicked(kPrintQueue, 0);
  window->onCommand(kMenuPrintView);
  ASSERT_EQ(view.printViews.size(), 1u);
  EXPECT_EQ(view.printViews[0], home.file("DisposeFile_Folder/p_001.plt"));
  EXPECT_TRUE(view.messages.empty());
}

// Exit codes of the settings command. With no runner it reports kExitUnavailable and says a
// display is needed. A runner returning true gives kExitOk and receives the home folder, false
// gives kExitFailed, and an extra word gives kExitUsage. out and err collect text across all runs.
TEST(SettingsCommand, ExitCodesFollowTheDialog) {
  test::TempDir home;
  std::ostringstream out, err;
  auto run = [&](std::vector<std::string> words) {
    return runCommand(commandTable(nullptr, nullptr), words, home.slash(), out, err);
  };
  setSettingsDialogRunner(nullptr);
  EXPECT_EQ(run({"settings"}), kExitUnavailable);
  EXPECT_NE(err.str().find("needs a display"), std::string::npos);
  bool answer = true;
  std::string folder;
  setSettingsDialogRunner([&](const std::string& f) {
    folder = f;
    return answer;
  });
  EXPECT_EQ(run({"settings"}), kExitOk);
  EXPECT_EQ(folder, home.slash());
  answer = false;
  EXPECT_EQ(run({"settings"}), kExitFailed);
  EXPECT_EQ(run({"settings", "extra"}), kExitUsage);
  // Clearing the runner keeps the lambda, which captures the locals answer and folder, from
  // outliving them.
  setSettingsDialogRunner(nullptr);
  // With no restart requested, restartIfRequested returns the given code unchanged.
  EXPECT_EQ(restartIfRequested(7, err), 7);  // nothing asked for a restart
}

}  // namespace
}  // namespace plotdesk
