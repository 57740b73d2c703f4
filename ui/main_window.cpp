/*
 * Presents a pipeline station in a toolkit-free main window, driving a view that addresses
 * controls by id. open() registers the window as the station's observer, binds one JobListModel
 * per list, fills the status bar and title, then starts the station. Buttons and menu items come
 * in through onCommand, and row clicks through onListClicked, which stores a per-list selection
 * and the print-view path. Observer callbacks and tick() keep the enabling rules, counts and
 * progress bars in step with the station. close() is idempotent and stops the station before
 * closing the view; after it, commands and ticks are ignored.
 */
#include "ui/main_window.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "config/settings_store.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "ui/mode_chooser.h"
#include "ui/strings.h"

#ifndef PLOTDESK_VERSION_MAJOR
#define PLOTDESK_VERSION_MAJOR 0
#define PLOTDESK_VERSION_MINOR 0
#define PLOTDESK_VERSION_PATCH 0
#endif

namespace plotdesk {

using namespace main_ids;

namespace {

constexpr const char* kChooseFolderTitle = "Select the Directory you wish to Watcher...";
constexpr const char* kPrintViewMissing = "The print view is not available in this build.";
constexpr const char* kSettingsMissing = "The settings dialog is not available here; use plotdesk settings.";
constexpr const char* kHelpMissing = "The help file cannot be opened.";

std::string formatCount(const char* format, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

// Formats the modification time of the running executable, read through /proc/self/exe, in local
// time; returns "" when stat fails.
std::string executableTime() {
  struct stat st{};
  if (::stat("/proc/self/exe", &st) != 0) return "";
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%d/%m/%Y  %H:%M:%S", &tm);
  return buf;
}

// Copies the printer, paper, offset, font and line-width settings into the form the preview takes.
PreviewConfig previewConfig(const SettingsStore& s) {
  PreviewConfig c;
  c.printerName = s.PrtName();
  c.paperSize = s.PaperSize();
  c.orientation = s.PrtHengzong();
  c.offsetX = s.ICErrorOffX();
  c.offsetY = s.ICErrorOffY();
  c.smallFont = s.SmallFont();
  c.bigFont = s.BigFont();
  c.lineWidth = s.LineWidth();
  return c;
}

}  // namespace

MainWindow::MainWindow(MainWindowDeps deps, MainWindowView& view) : deps_(std::move(deps)), view_(view) {}

// Only an opened window is registered and has bound lists. The view is unbound here, in the body,
// before the members are destroyed, so it stops following the row models before they go.
MainWindow::~MainWindow() {
  if (opened_) {
    deps_.station.removeObserver(*this);
    view_.unbindLists();
  }
}

std::string MainWindow::titleFor(const std::string& useVersion, const std::string& exeTime) {
  char buf[512];
  std::snprintf(buf, sizeof buf, " - Ver:<%i.%i.%i.%s> [%s]", PLOTDESK_VERSION_MAJOR, PLOTDESK_VERSION_MINOR,
                PLOTDESK_VERSION_PATCH, useVersion.c_str(), exeTime.c_str());
  return std::string("Plotdesk") + buf;
}

// The printed list has no pause, delete, clear or move buttons, so every id but its list id is 0.
MainWindow::ListIds MainWindow::idsOf(PipelineList list) {
  switch (list) {
    case PipelineList::Watcher:
      return {kWatcherList, kWatcherPause, kWatcherDelete, kWatcherClear, kWatcherUp, kWatcherDown};
    case PipelineList::PrintQueue:
      return {kPrintQueue, kPrintPause, kPrintDelete, kPrintClear, kPrintUp, kPrintDown};
    case PipelineList::Printed: break;
  }
  return {kPrintedList, 0, 0, 0, 0, 0};
}

void MainWindow::open() {
  // Calling it again does nothing, so the station is never started twice.
  if (opened_) return;
  opened_ = true;
  SettingsStore store(deps_.programFolder);
  Station& station = deps_.station;
  const PipelineSettings& settings = station.settings();
  // The preview is used only when a preview control was supplied and the station's settings ask
  // for it.
  bool preview = deps_.preview && (settings.transferType == 5 || settings.printPreview);
  if (preview) {
    station.setPreview(deps_.previewSink);
    deps_.preview->configure(previewConfig(store));
  }
  view_.setPreviewVisible(preview);
  // The window registers before the lists are bound and the station starts, so no station notice
  // is missed.
  station.addObserver(*this);

  watcherRows_ = std::make_unique<JobListModel>(station.watcherList(), PipelineList::Watcher);
  queueRows_ = std::make_unique<JobListModel>(station.printQueue(), PipelineList::PrintQueue);
  printedRows_ = std::make_unique<JobListModel>(station.printedList(), PipelineList::Printed);
  view_.bindList(kWatcherList, watcherRows_->model());
  view_.bindList(kPrintQueue, queueRows_->model());
  view_.bindList(kPrintedList, printedRows_->model());
  view_.setStatusPart(0, formatCount("Watcher Files: %d", 0));
  view_.setStatusPart(1, formatCount("Print-Queue Files: %d", 0));
  view_.setStatusPart(2, formatCount("Printed Files: %d", 0));
  view_.setText(kWatcherPause, tr(IDS_PAUSE));
  view_.setText(kPrintPause, tr(IDS_PAUSE));
  view_.setText(kWatchEdit, settings.watchFolder);
  view_.setTitle(titleFor(store.Program_UseVersion(), executableTime()));
  // The network services when the program offers them.
  view_.setEnabled(kMenuOpenServer, static_cast<bool>(statusServer_));
  view_.setEnabled(kMenuWatcherNet, static_cast<bool>(plotReceiver_));
  view_.setChecked(kMenuOpenServer, statusServer_ && statusServer_.isOn());
  view_.setChecked(kMenuWatcherNet, plotReceiver_ && plotReceiver_.isOn());

  station.openFolders();
  station.startWatching();
  station.start();
  station.restoreContinueFiles();
  // Replaces the zero counts written above with the real counts and enabling once the station has
  // restored its files.
  for (PipelineList l : {PipelineList::Watcher, PipelineList::PrintQueue, PipelineList::Printed}) updateListStatus(l);
  // The operator sees a damaged settings file where the station's messages go.
  for (const std::string& problem : settingsFileProblems(deps_.programFolder)) view_.setStatusPart(3, problem);
  if (store.AutoMinShow() == 1) view_.minimiseToTray();
}

// Does nothing before open() and after close(). Enabling is refreshed first, so the station's tick
// runs with the controls already matching its state.
void MainWindow::tick() {
  if (!opened_ || closed_) return;
  applyEnabling();
  deps_.station.tick();
}

void MainWindow::beforeTick() {
  if (opened_ && !closed_) applyEnabling();
}

// Runs on every tick, so these five controls are reset from the station's current state whatever
// the list rules set between ticks.
void MainWindow::applyEnabling() {
  PipelineEnabling e = deps_.station.enabling();
  view_.setEnabled(kChooseFolder, e.chooseWatchFolder);
  view_.setEnabled(kMenuWatcherDir, e.chooseWatchFolder);
  view_.setEnabled(kMenuSetting, e.settings);
  view_.setEnabled(kWatcherDelete, e.watcherDeleteClear);
  view_.setEnabled(kWatcherClear, e.watcherDeleteClear);
}

// The stored row can outlive rows the station removed. For example, a stored row 4 in a list of 3
// reads as no selection, though the stored value itself is kept.
std::optional<int> MainWindow::selected(PipelineList list) const {
  auto sel = selection_[static_cast<size_t>(list)];
  if (sel && *sel >= deps_.station.list(list).size()) return std::nullopt;
  return sel;
}

// Sets the count, the move and delete buttons and, for an empty list, the waiting message for one
// list.
void MainWindow::updateListStatus(PipelineList list) {
  int count = deps_.station.list(list).size();
  if (list == PipelineList::Printed) {
    view_.setStatusPart(2, formatCount("Printed Files: %d", count));
    return;
  }
  ListIds ids = idsOf(list);
  bool watcher = list == PipelineList::Watcher;
  bool paused = watcher ? deps_.station.watcherPaused() : deps_.station.printPaused();
  // An empty list disables all its row buttons, and watcher emptiness re-enables the folder
  // choice. The waiting message shows only while that stage is idle.
  if (count == 0) {
    for (int id : {ids.del, ids.clear, ids.up, ids.down}) view_.setEnabled(id, false);
    if (watcher) view_.setEnabled(kChooseFolder, true);
    view_.setStatusPart(watcher ? 0 : 1, formatCount(watcher ? "Watcher Files: %d" : "Print-Queue Files: %d", 0));
    bool busy = watcher ? deps_.station.disposing() : deps_.station.printing();
    if (!busy) view_.setStatusPart(3, watcher ? "Wait need-Dispose File." : "Wait need-Print File.");
    return;
  }
  auto sel = selected(list);
  // With 3 rows and row 2 selected, up is enabled and down is not; without a selection both are
  // off. Delete and clear work only while that list is paused.
  view_.setEnabled(ids.up, sel && *sel > 0);
  view_.setEnabled(ids.down, sel && *sel < count - 1);
  view_.setEnabled(ids.del, paused);
  view_.setEnabled(ids.clear, paused);
  view_.setStatusPart(watcher ? 0 : 1, formatCount(watcher ? "Watcher Files: %d" : "Print-Queue Files: %d", count));
}

void MainWindow::moveSelected(PipelineList list, int delta) {
  auto sel = selected(list);
  // Any move needs a selection, and the target must be inside the list. For example, row 0 moved
  // by -1 gives -1 and is refused before the station is asked.
  if (!sel) return;
  const int count = deps_.station.list(list).size();
  int to = *sel + delta;
  if (to < 0 || to >= count) return;
  // The selection and highlight follow the row only when the station accepted the move.
  if (!deps_.station.moveJob(list, *sel, to)) return;
  selection_[static_cast<size_t>(list)] = to;
  ListIds ids = idsOf(list);
  view_.selectRow(ids.list, to);
  view_.setEnabled(ids.up, to > 0);
  view_.setEnabled(ids.down, to < count - 1);
}

void MainWindow::onListClicked(int listId, int row) {
  // Any list id other than the watcher and queue ids is treated as the printed list.
  PipelineList list = listId == kWatcherList   ? PipelineList::Watcher
                      : listId == kPrintQueue ? PipelineList::PrintQueue
                                              : PipelineList::Printed;
  JobQueue& jobs = deps_.station.list(list);
  // A row outside the list, such as -1 for a blank area, clears the selection but keeps the last
  // print-view target.
  if (row < 0 || row >= jobs.size()) {
    selection_[static_cast<size_t>(list)].reset();
  } else {
    selection_[static_cast<size_t>(list)] = row;
    const PipelineSettings& s = deps_.station.settings();
    const std::string& entry = jobs.at(row).entry;
    // The target joins the stage's folder and the entry as they stand. A printed row changes it
    // only when the station keeps printed files; otherwise the previous target remains.
    if (list == PipelineList::Watcher) printViewTarget_ = s.watchFolder + entry;
    else if (list == PipelineList::PrintQueue) printViewTarget_ = s.disposeFolder + entry;
    else if (deps_.station.savesPrintedFiles()) printViewTarget_ = s.backupFolder + entry;
  }
  if (list != PipelineList::Printed) {
    ListIds ids = idsOf(list);
    auto sel = selected(list);
    view_.setEnabled(ids.up, sel && *sel > 0);
    view_.setEnabled(ids.down, sel && *sel < jobs.size() - 1);
  }
}

void MainWindow::onCommand(int id) {
  // Commands arriving before open() or after close() are dropped.
  if (!opened_ || closed_) return;
  switch (id) {
    case kWatcherPause: {
      // The toggle returns the new state, so the button offers the opposite action.
      bool paused = deps_.station.toggleWatcherPause();
      view_.setText(kWatcherPause, tr(paused ? IDS_CONTINUE : IDS_PAUSE));
      updateListStatus(PipelineList::Watcher);
      break;
    }
    case kPrintPause: {
      bool paused = deps_.station.togglePrintPause();
      view_.setText(kPrintPause, tr(paused ? IDS_CONTINUE : IDS_PAUSE));
      view_.setChecked(kPrintPause, paused);
      updateListStatus(PipelineList::PrintQueue);
      break;
    }
    case kWatcherDelete:
    case kPrintDelete: {
      PipelineList list = id == kWatcherDelete ? PipelineList::Watcher : PipelineList::PrintQueue;
      if (auto sel = selected(list)) {
        // The selection is cleared before the row goes, so it never points at the row that moves
        // into its place.
        selection_[static_cast<size_t>(list)].reset();
        deps_.station.deleteRow(list, *sel);
      }
      updateListStatus(list);
      break;
    }
    case kWatcherClear:
    case kPrintClear: {
      PipelineList list = id == kWatcherClear ? PipelineList::Watcher : PipelineList::PrintQueue;
      selection_[static_cast<size_t>(list)].reset();
      deps_.station.clearList(list);
      updateListStatus(list);
      break;
    }
    case kWatcherUp: moveSelected(PipelineList::Watcher, -1); break;
    case kWatcherDown: moveSelected(PipelineList::Watcher, +1); break;
    case kPrintUp: moveSelected(PipelineList::PrintQueue, -1); break;
    case kPrintDown: moveSelected(PipelineList::PrintQueue, +1); break;
    case kChooseFolder:
    case kMenuWatcherDir: chooseWatchFolder(); break;
    case kMenuOpenServer:
      // The check mark shows the state the toggle reports, not a guess of it.
      if (statusServer_) view_.setChecked(kMenuOpenServer, statusServer_.toggle());
      break;
    case kMenuWatcherNet:
      if (plotReceiver_) view_.setChecked(kMenuWatcherNet, plotReceiver_.toggle());
      break;
    case kMenuClearRecord:
      deps_.station.clearPrinted();
      break;
    case kMenuSaveRecord:
      if (auto path = view_.chooseSaveFile()) {
        if (Status s = saveRecord(*path); !s) view_.showMessage(s.error(), tr(IDS_ERROR));
      }
      break;
    case kMenuPrintView: printView(); break;
    case kMenuSetting: runSettings(); break;
    case kMenuHelp: {
      std::string chm = deps_.programFolder + "QKDriver_Help.chm";
      // The help file in the program folder is preferred; the text help found among the data files
      // is the next choice.
      std::string help = fileExists(chm) ? chm : findDataFile(deps_.programFolder, "help/plotdesk-help.txt");
      if (fileExists(help) && view_.openWithDefaultHandler(help)) {
        // Waits 200 ms on the injected clock after the handler accepted the file.
        deps_.clock.sleepFor(std::chrono::milliseconds(200));
        break;
      }
      // No handler for it: the text help is shown inside the program.
      auto text = readFile(findDataFile(deps_.programFolder, "help/plotdesk-help.txt"));
      if (!text || !view_.showTextWindow("Help", *text)) view_.showMessage(kHelpMissing, tr(IDS_PROMPT));
      break;
    }
    case kMenuAbout:
    case kSystemAbout: view_.showAbout(); break;
    case kMenuQuit: close(); break;
    default: break;
  }
}

void MainWindow::chooseWatchFolder() {
  // Only a live window lets the operator change the watch folder.
  if (!deps_.live) return;
  const std::string current = deps_.station.settings().watchFolder;
  auto chosen = view_.chooseFolder(kChooseFolderTitle, current);
  if (!chosen || chosen->empty()) return;
  std::string folder = *chosen;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  view_.setText(kWatchEdit, folder);
  // Rows of the old folder are replaced, so the old selection no longer applies. The setting is
  // stored, with its result ignored, before the station switches.
  selection_[static_cast<size_t>(PipelineList::Watcher)].reset();
  (void)SettingsStore(deps_.programFolder).set_Watcher_Dir(folder);
  deps_.station.changeWatchFolder(folder);
  updateListStatus(PipelineList::Watcher);
}

void MainWindow::printView() {
  // The checks run in order: a target was clicked, the file still exists, and printing is paused.
  // The first that fails shows its translated message.
  if (printViewTarget_.empty()) {
    showMessage(131, IDS_PROMPT);
  } else if (!fileExists(printViewTarget_)) {
    showMessage(132, IDS_PROMPT);
  } else if (!deps_.station.printPaused()) {
    showMessage(134, IDS_PROMPT);
  } else if (!view_.showPrintView(printViewTarget_)) {
    view_.showMessage(kPrintViewMissing, tr(IDS_PROMPT));
  }
}

void MainWindow::runSettings() {
  // Does nothing while the station disallows settings, matching the disabled menu item.
  if (!deps_.station.enabling().settings) return;
  std::optional<bool> saved = view_.runSettings(deps_.programFolder);
  if (!saved) {
    view_.showMessage(kSettingsMissing, tr(IDS_PROMPT));
  } else if (*saved) {
    // A saved dialog closes the window and asks the program to start again, so every setting takes
    // effect.
    restartRequested_ = true;
    close();
  } else if (deps_.preview) {
    // Cancelled: the settings are copied again; the preview follows them.
    SettingsStore store(deps_.programFolder);
    if (store.Transfer_Type() == 5 || store.Print_PreView() == 1) deps_.preview->configure(previewConfig(store));
  }
}

// Writes one line per printed job, with each cell cut to 255 characters and followed by "  ;  ".
// For example, cells "a" and "b" give "a  ;  b  ;  \n". An empty list writes an empty file.
Status MainWindow::saveRecord(const std::string& path) const {
  std::string text;
  for (const Job& job : deps_.station.printedList().jobs()) {
    for (const std::string& cell : JobListModel::rowOf(job, PipelineList::Printed)) {
      text += cell.substr(0, 255);
      text += "  ;  ";
    }
    text += "\n";
  }
  return writeFileAtomic(path, text);
}

void MainWindow::onTrayClicked() {}

void MainWindow::close() {
  // A second call does nothing. The station is shut down before the view closes, and closed_ stops
  // later ticks and commands.
  if (closed_) return;
  closed_ = true;
  deps_.station.shutdown();
  view_.closeWindow();
}

void MainWindow::setStatusLine(StatusLine line, const std::string& text) {
  // Any line other than Dispose goes to the print status control.
  view_.setText(line == StatusLine::Dispose ? kDisposeStatus : kPrintStatus, text);
}

void MainWindow::setStatusBar(int part, const std::string& text) { view_.setStatusPart(part, text); }

void MainWindow::listStatusChanged(PipelineList list) {
  updateListStatus(list);
  // A send that could not reach its machine names it where the operator looks.
  const JobQueue& printed = deps_.station.printedList();
  // Only print-queue changes update the tip, taken from the newest printed job. A job without a
  // peer clears the tip.
  if (list == PipelineList::PrintQueue && !printed.empty()) {
    const Job& last = printed.at(printed.size() - 1);
    view_.setStatusTip(3, last.peer.empty() ? "" : last.message + " (machine " + last.peer + ")");
  }
}

// Mirrors the pause button's handling when the station changes the print pause itself.
void MainWindow::printPauseChanged(bool paused) {
  view_.setText(kPrintPause, tr(paused ? IDS_CONTINUE : IDS_PAUSE));
  view_.setChecked(kPrintPause, paused);
  updateListStatus(PipelineList::PrintQueue);
}

void MainWindow::disposeProgress(int percent) { view_.setProgress(kDisposeProgress, percent); }
void MainWindow::printProgress(int percent) { view_.setProgress(kPrintProgress, percent); }

// Both ids are translated through tr before the view shows them.
void MainWindow::showMessage(int textId, int captionId) { view_.showMessage(tr(textId), tr(captionId)); }

}  // namespace plotdesk
