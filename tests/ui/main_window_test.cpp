/*
 * Drives MainWindow over a recording view and a real Station, with scripted dispose engines and
 * links on a fake clock and a headless event loop. Each test writes settings into a temporary
 * program folder, builds and opens a window, issues commands and list clicks, then reads back what
 * the window pushed to the view: title, texts, status parts and tips, enabling, bound lists and
 * messages. Pipeline work only moves while runUntil ticks the window and spins the loop, so
 * results that depend on it are awaited rather than read at once.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <map>

#include "config/settings_store.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace plotdesk {
namespace {

using namespace main_ids;
using namespace std::chrono_literals;

// Keeps the last value set for each id. It records messages as "caption: text" and answers the
// folder, save-file and default-handler requests with values the test sets beforehand.
class RecordingView final : public MainWindowView {
 public:
  void setTitle(const std::string& t) override { title = t; }
  void setText(int id, const std::string& t) override { texts[id] = t; }
  void setEnabled(int id, bool e) override { enabled[id] = e; }
  void setStatusPart(int part, const std::string& t) override { parts[part] = t; }
  void setProgress(int id, int p) override { progress[id] = p; }
  void bindList(int id, ListModel& m) override { lists[id] = &m; }
  void unbindLists() override { lists.clear(); }
  void selectRow(int id, int row) override { selected[id] = row; }
  void showMessage(const std::string& t, const std::string& c) override { messages.push_back(c + ": " + t); }
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return folderAnswer; }
  std::optional<std::string> chooseSaveFile() override { return saveAnswer; }
  void setPreviewVisible(bool v) override { preview = v; }
  void minimiseToTray() override { minimised = true; }
  void showAbout() override { ++abouts; }
  bool openWithDefaultHandler(const std::string& p) override {
    opened = p;
    return handlerOpens;
  }
  void closeWindow() override { closed = true; }
  void setStatusTip(int part, const std::string& t) override { tips[part] = t; }
  bool showTextWindow(const std::string& t, const std::string& text) override {
    textWindows.push_back(t + ": " + text);
    return true;
  }

  std::string title;
  std::map<int, std::string> texts, parts;
  std::map<int, bool> enabled;
  std::map<int, int> progress, selected;
  std::map<int, ListModel*> lists;
  std::vector<std::string> messages;
  std::optional<std::string> folderAnswer, saveAnswer;
  bool preview = false, minimised = false, closed = false;
  int abouts = 0;
  std::string opened;
  bool handlerOpens = true;
  std::map<int, std::string> tips;
  std::vector<std::string> textWindows;
};

// Every dispose writes one output file into the dispose folder, named from the source's stem, the
// job's timestamp name and "_001". It reports that file with a size text of "1.00 * 1.00". For
// source a.plt with timestamp name T, the output is a_T_001.plt.
class OnePageEngines final : public DisposeFactory {
 public:
  std::unique_ptr<DisposeService> create(int) override { return std::make_unique<Engine>(); }
  bool convertFileCode(const std::string&) override { return true; }

 private:
  struct Engine final : DisposeService {
    bool dispose(const DisposeJob& job, DisposeOwner& owner) override {
      std::string name(fileNamePart(job.source));
      // A name without a dot gets npos from rfind, and substr(0, npos) keeps the whole name.
      std::string out = job.disposeFolder + "/" + name.substr(0, name.rfind('.')) + "_" + job.timestampName + "_001.plt";
      if (!writeFileAtomic(out, "PU0,0;PD40,40;")) return false;
      owner.addOutput(out + ";1.00 * 1.00");
      return true;
    }
  };
};

class ScriptedLinks final : public LinkFactory {
 public:
  std::vector<SendResult> outcomes;  // consumed in order; then success
  std::unique_ptr<LinkService> create(const LinkJob&, LinkOwner&) override {
    // Each created link returns the next scripted result, which is then dropped. Once the list is
    // empty, every send succeeds.
    auto o = outcomes.empty() ? SendResult{SendOutcome::Ok, ""} : outcomes.front();
    if (!outcomes.empty()) outcomes.erase(outcomes.begin());
    return std::make_unique<Link>(o);
  }

 private:
  struct Link final : LinkService {
    explicit Link(SendResult o) : o(std::move(o)) {}
    SendResult transfer() override { return o; }
    SendResult o;
  };
};

class MainWindowTest : public ::testing::Test {
 protected:
  // Zero delays let jobs move without waiting on the fake clock. These settings must be stored
  // before makeWindow, because the station reads them at construction.
  void SetUp() override {
    SettingsStore store(home.path());
    ASSERT_TRUE(store.set_Dispose_DelayTime(0));
    ASSERT_TRUE(store.set_Transfer_DelayTime(0));
    ASSERT_TRUE(store.set_Watcher_Enabled(0));  // jobs come from the start-up scan
    ASSERT_TRUE(store.set_Print_Unfinished(1));
    ASSERT_TRUE(createFolder(home.file("Watcher_Folder")));
  }
  // A window over a station of its own; the stations live as long as the fixture.
  std::unique_ptr<MainWindow> makeWindow(bool live = true) {
    // The window refers to its station, so stations are kept in the fixture rather than beside
    // each window. live false builds a window that does not act on the live system.
    stations.push_back(std::make_unique<Station>(loop, clock, PipelineSettings::fromStore(home.slash(), live),
                                                 StationServices{engines, links, nullptr}));
    return std::make_unique<MainWindow>(
        MainWindowDeps{loop, clock, home.slash(), live, *stations.back(), nullptr, nullptr}, view);
  }
  // Ticks until `done` or about ten seconds of real time.
  template <class F>
  bool runUntil(MainWindow& w, F done) {
    // Each round ticks the window and then runs the loop for up to 5 ms. The final done() lets a
    // success on the last round still count.
    for (int i = 0; i < 2000 && !done(); ++i) {
      w.tick();
      loop.runOnce(5ms);
    }
    return done();
  }
  test::TempDir home;
  FakeClock clock;
  HeadlessEventLoop loop{clock};
  RecordingView view;
  OnePageEngines engines;
  ScriptedLinks links;
  std::vector<std::unique_ptr<Station>> stations;
};

TEST_F(MainWindowTest, OpeningSequenceSetsTheWindowUp) {
  ASSERT_TRUE(writeFileAtomic(home.file("Watcher_Folder/a.plt"), "PU0,0;PD1,1;"));
  ASSERT_TRUE(SettingsStore(home.path()).set_Program_UseVersion("7b"));
  auto w = makeWindow();
  w->open();
  EXPECT_EQ(view.title.rfind("Plotdesk - Ver:<", 0), 0u);
  // The stored version text appears inside the title's version part.
  EXPECT_NE(view.title.find(".7b> ["), std::string::npos);
  EXPECT_EQ(view.parts[1], "Print-Queue Files: 0");
  EXPECT_EQ(view.parts[2], "Printed Files: 0");
  EXPECT_EQ(view.parts[0], "Watcher Files: 1");
  EXPECT_EQ(view.texts[kWatcherPause], "Pause");
  EXPECT_EQ(view.texts[kWatchEdit], home.file("Watcher_Folder"));
  // Settings starts disabled because the watcher list holds a job that is not paused.
  EXPECT_FALSE(view.enabled[kMenuSetting]);
  EXPECT_EQ(view.lists.size(), 3u);
  EXPECT_FALSE(view.preview);
  // Opening the window creates the dispose and continue folders when they are missing.
  EXPECT_TRUE(folderExists(home.file("DisposeFile_Folder")));
  EXPECT_TRUE(folderExists(home.file("ContinueFile_Folder")));
}

TEST_F(MainWindowTest, DamagedSettingsFileShowsInTheStatusBar) {
  // The length 6 is given because the text starts with NUL bytes, which would end a plain C string
  // at once. Status part 3 must then name the damaged file.
  ASSERT_TRUE(writeFileAtomic(home.file("QK_PrgVersion.ini"), std::string("\0\0junk", 6)));
  auto w = makeWindow();
  w->open();
  EXPECT_NE(view.parts[3].find("QK_PrgVersion.ini"), std::string::npos) << view.parts[3];
}

TEST_F(MainWindowTest, JobRunsFromWatchFolderToPrintedList) {
  ASSERT_TRUE(writeFileAtomic(home.file("Watcher_Folder/a.plt"), "PU0,0;PD1,1;"));
  // Only the first send fails to open; every later one succeeds.
  links.outcomes = {{SendOutcome::OpenFailed, "Serial_Open_Fail"}};
  auto w = makeWindow();
  w->open();
  ListModel& printed = *view.lists[kPrintedList];  // the rows the window shows
  ASSERT_TRUE(runUntil(*w, [&] { return printed.rowCount() == 1; }));
  EXPECT_EQ(printed.cell(0, 1), "Fail");
  EXPECT_EQ(printed.cell(0, 3), "Serial_Open_Fail");
  // The open failure pauses the queue: the button reads "Continue" and the job is first again.
  ASSERT_TRUE(runUntil(*w, [&] { return view.texts[kPrintPause] == "Continue"; }));
  ASSERT_EQ(w->station().printQueue().size(), 1);
  // Pressing the button again continues the queue, and the retried send then succeeds. The printed
  // list is expected to hold a single row reading OK.
  w->onCommand(kPrintPause);
  EXPECT_EQ(view.texts[kPrintPause], "Pause");
  ASSERT_TRUE(runUntil(*w, [&] { return printed.rowCount() == 1 && printed.cell(0, 1) == "OK"; }));
  EXPECT_EQ(view.parts[2], "Printed Files: 1");
  // Save Record: one line per row, four columns each followed by the separator.
  ASSERT_TRUE(w->saveRecord(home.file("record.txt")));
  std::string record = *readFile(home.file("record.txt"));
  EXPECT_EQ(record.rfind(printed.cell(0, 0) + "  ;  OK  ;  ", 0), 0u);
  EXPECT_EQ(record.back(), '\n');
  size_t separators = 0;
  // One row of four columns gives four separators. Each search starts 5 characters on, past the
  // separator just found.
  for (size_t p = 0; (p = record.find("  ;  ", p)) != std::string::npos; p += 5) ++separators;
  EXPECT_EQ(separators, 4u);
  // Clear Record empties the printed rows and resets their count in the status bar.
  w->onCommand(kMenuClearRecord);
  EXPECT_EQ(printed.rowCount(), 0);
  EXPECT_EQ(view.parts[2], "Printed Files: 0");
}

TEST_F(MainWindowTest, UnreachableMachineIsNamedInTheStatusBarTip) {
  ASSERT_TRUE(writeFileAtomic(home.file("Watcher_Folder/a.plt"), "PU0,0;PD1,1;"));
  // The third field names the machine. It appears only in the status tip, never in the list's
  // cause column.
  links.outcomes = {{SendOutcome::OpenFailed, "Connect machine fail!", "192.168.1.100:9100"}};
  auto w = makeWindow();
  w->open();
  ListModel& printed = *view.lists[kPrintedList];
  ASSERT_TRUE(runUntil(*w, [&] { return printed.rowCount() == 1; }));
  EXPECT_EQ(printed.cell(0, 3), "Connect machine fail!");  // the cause column keeps its text
  EXPECT_EQ(view.tips[3], "Connect machine fail! (machine 192.168.1.100:9100)");
  w->onCommand(kPrintPause);  // continue: this time the send succeeds and the tip goes
  ASSERT_TRUE(runUntil(*w, [&] { return printed.rowCount() == 1 && printed.cell(0, 1) == "OK"; }));
  // A successful send clears the tip.
  EXPECT_EQ(view.tips[3], "");
}

TEST_F(MainWindowTest, HelpWithoutAHandlerIsShownInsideTheProgram) {
  auto w = makeWindow();
  w->open();
  // Help first tries the default handler with the help file's path. The view reports success, so
  // no text window is shown.
  w->onCommand(kMenuHelp);
  EXPECT_NE(view.opened.find("plotdesk-help.txt"), std::string::npos);
  EXPECT_TRUE(view.textWindows.empty());
  view.handlerOpens = false;
  // When the handler fails, the help text is shown in the program's own text window instead, with
  // no message.
  w->onCommand(kMenuHelp);
  ASSERT_EQ(view.textWindows.size(), 1u);
  EXPECT_NE(view.textWindows[0].find("QKTCC.TXT"), std::string::npos);  // the help text itself
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(MainWindowTest, ListCommandsMoveWholeRowsAndDeleteWhenPaused) {
  for (const char* n : {"a.plt", "b.plt", "c.plt"}) ASSERT_TRUE(writeFileAtomic(home.file(std::string("Watcher_Folder/") + n), "x"));
  auto w = makeWindow();
  w->open();
  w->onCommand(kWatcherPause);  // keep the rows where they are
  EXPECT_EQ(view.texts[kWatcherPause], "Continue");
  ListModel& list = *view.lists[kWatcherList];
  // The copy gets a message, and update() writes it back, so row 2 carries a second column for the
  // move to keep.
  Job failed = w->station().watcherList().at(2);
  failed.message = "cause";
  w->station().watcherList().update(2, failed);
  // Clicking the last row enables Up and disables Down. The print-view target becomes the watch
  // folder joined with the row's entry.
  w->onListClicked(kWatcherList, 2);
  EXPECT_TRUE(view.enabled[kWatcherUp]);
  EXPECT_FALSE(view.enabled[kWatcherDown]);
  EXPECT_EQ(w->printViewTarget(), home.file("Watcher_Folder") + "/c.plt");
  w->onCommand(kWatcherUp);
  EXPECT_EQ(list.cell(1, 0), "/c.plt");
  EXPECT_EQ(list.cell(1, 1), "cause");  // the whole row moved
  EXPECT_EQ(view.selected[kWatcherList], 1);
  w->onCommand(kWatcherUp);
  EXPECT_EQ(list.cell(0, 0), "/c.plt");
  EXPECT_FALSE(view.enabled[kWatcherUp]);
  EXPECT_TRUE(view.enabled[kWatcherDown]);
  // Up on the top row changes nothing.
  w->onCommand(kWatcherUp);  // already at the top
  EXPECT_EQ(list.cell(0, 0), "/c.plt");
  // Delete removes both the selected row and its file on disk.
  w->onCommand(kWatcherDelete);
  EXPECT_EQ(list.rowCount(), 2);
  EXPECT_FALSE(fileExists(home.file("Watcher_Folder/c.plt")));
  w->onCommand(kWatcherClear);
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(view.parts[0], "Watcher Files: 0");
}

TEST_F(MainWindowTest, PrintViewGuardsAndMenus) {
  auto w = makeWindow();
  w->open();
  // The three messages come from, in order: print view with nothing selected, a selected row whose
  // file does not exist, and an existing file while the queue is not paused.
  w->onCommand(kMenuPrintView);
  // Clicking a row of the empty watcher list leaves the target empty.
  w->onListClicked(kWatcherList, 0);  // nothing there: the target stays empty
  ASSERT_TRUE(writeFileAtomic(home.file("DisposeFile_Folder/p_001.plt"), "x"));
  w->station().printQueue().append(queuedJob("/p_001.plt", "", ""));
  w->station().printQueue().append(queuedJob("/gone.plt", "", ""));
  w->onListClicked(kPrintQueue, 1);
  w->onCommand(kMenuPrintView);
  w->onListClicked(kPrintQueue, 0);
  w->onCommand(kMenuPrintView);
  ASSERT_EQ(view.messages.size(), 3u);
  EXPECT_EQ(view.messages[0], "Prompt: Error: Print-View File Name Can't NULL!");
  EXPECT_EQ(view.messages[1], "Prompt: Error: Pre-View File Isn't Exist!");
  EXPECT_EQ(view.messages[2], "Prompt: Error: Please pause print work, than click pre-view file!");
  w->onCommand(kMenuAbout);
  w->onCommand(kSystemAbout);
  // The menu's About and the system menu's About each open the same box.
  EXPECT_EQ(view.abouts, 2);
  w->onCommand(kMenuQuit);
  EXPECT_TRUE(view.closed);
}

TEST_F(MainWindowTest, WatchFolderChoiceOnlyWhenLive) {
  ASSERT_TRUE(createFolder(home.file("other")));
  ASSERT_TRUE(writeFileAtomic(home.file("other/n.plt"), "x"));
  view.folderAnswer = home.file("other");
  {
    auto demo = makeWindow(false);
    demo->open();
    demo->onCommand(kChooseFolder);
    EXPECT_EQ(SettingsStore(home.path()).Watcher_Dir(), home.slash() + "Watcher_Folder");
  }
  auto w = makeWindow(true);
  w->open();
  // The watcher is paused before the watch folder is changed through the menu.
  w->onCommand(kWatcherPause);
  w->onCommand(kMenuWatcherDir);
  EXPECT_EQ(SettingsStore(home.path()).Watcher_Dir(), home.file("other"));
  EXPECT_EQ(view.texts[kWatchEdit], home.file("other"));
  ASSERT_EQ(w->station().watcherList().size(), 1);
  // The new folder is stored, shown in the edit, and scanned again, so its one file becomes the
  // watcher list's only entry.
  EXPECT_EQ(w->station().watcherList().at(0).entry, "/n.plt");
}

}  // namespace
}  // namespace plotdesk
