// Draws the main window (with jobs in its lists), the mode chooser, the
// settings dialog's pages and the print view on the offscreen platform and
// saves each as a PNG, so the documentation shows what an operator sees.
//   plotdesk-screenshots OUT_DIR
#include <QApplication>
#include <QPixmap>
#include <QTabWidget>
#include <cstdlib>
#include <iostream>
#include <string>

#include "config/settings_store.h"
#include "pipeline/station.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "ui/main_window.h"
#include "ui/mode_chooser.h"
#include "ui/preview.h"
#include "ui/qt/main_window_widget.h"
#include "ui/qt/mode_chooser_widget.h"
#include "ui/qt/print_view_widget.h"
#include "ui/qt/settings_dialog_widget.h"
#include "ui/qt/qt_event_loop.h"
#include "ui/strings.h"

namespace plotdesk {
namespace {

// No engine and no link: the pictures show lists as they are filled here.
class NoEngines final : public DisposeFactory {
 public:
  // No dispose engine is ever created, and every file-code conversion reports success.
  std::unique_ptr<DisposeService> create(int) override { return nullptr; }
  bool convertFileCode(const std::string&) override { return true; }
};
// No link service is ever created, so nothing is sent from the queue.
class NoLinks final : public LinkFactory {
 public:
  std::unique_ptr<LinkService> create(const LinkJob&, LinkOwner&) override { return nullptr; }
};

// Grows the widget to at least its size hint, since expandedTo keeps the larger of each dimension
// so a size set earlier is never shrunk, then grabs it and writes a PNG. It prints the path on
// success and returns false on a write error, so the remaining pictures are still taken.
bool save(QWidget& widget, const std::string& path) {
  widget.resize(widget.sizeHint().expandedTo(widget.size()));
  if (!widget.grab().save(QString::fromStdString(path), "PNG")) {
    std::cerr << "plotdesk-screenshots: cannot write " << path << "\n";
    return false;
  }
  std::cout << path << "\n";
  return true;
}

// A printed-list job in the Sent or SendFailed state with a fixed time text, so the picture does
// not depend on the clock.
Job record(const std::string& entry, const std::string& size, bool ok, const std::string& message) {
  Job j = queuedJob(entry, size, "");
  j.state = ok ? JobState::Sent : JobState::SendFailed;
  j.message = message;
  j.timeText = "2026-12-12-09-41";
  return j;
}

// Both pause commands are sent before the jobs are appended; each list is then refreshed through
// listStatusChanged once all jobs are in.
void fillLists(MainWindow& window, Station& station) {
  window.onCommand(main_ids::kWatcherPause);
  window.onCommand(main_ids::kPrintPause);
  station.watcherList().append(waitingJob("/sleeve-pair.plt", ""));
  Job failed = waitingJob("/collar.plt", "");
  failed.state = JobState::DisposeFailed;
  failed.message = "File Dispose fail.";
  station.watcherList().append(failed);
  station.printQueue().append(queuedJob("/front-panel_20261212_094102_001.plt", "512.40 * 287.15", ""));
  station.printQueue().append(queuedJob("/front-panel_20261212_094102_002.plt", "498.00 * 287.15", ""));
  station.printedList().append(record("/pocket_20261212_093955_001.HPG", "210.00 * 148.50", true, "Backup File Successed"));
  station.printedList().append(record("/marker_20261212_094010_001.plt", "1500.00 * 1200.00", false, "Connect machine fail!"));
  for (PipelineList l : {PipelineList::Watcher, PipelineList::PrintQueue, PipelineList::Printed}) {
    window.listStatusChanged(l);
  }
}

// home is a fresh temporary program folder ending in a slash. Each block builds and destroys its
// own widgets. ok is combined as save(...) && ok so every save runs even after an earlier one
// failed, and the result is 1 if any failed.
int run(const std::string& out, const std::string& home) {
  bool ok = true;
  {
    // Scoped so this store is gone before the station reads the settings from the same folder.
    SettingsStore store(home);
    (void)store.set_Watcher_Enabled(0);
    (void)store.set_Transfer_Type(4);
  }
  (void)createFolder(home + "Watcher_Folder");
  FakeClock clock;
  QtEventLoop loop;
  NoEngines engines;
  NoLinks links;
  PreviewModel preview;
  {
    // The station is built from the stored settings with engines and links that create nothing.
    Station station(loop, clock, PipelineSettings::fromStore(home, true), {engines, links, nullptr});
    MainWindowWidget widget(&preview);
    MainWindow window({loop, clock, home, true, station, &preview, nullptr}, widget);
    widget.attach(&window);
    window.open();
    fillLists(window, station);
    // The fixed size is only a lower bound, because save grows the widget to its size hint.
    widget.resize(1500, 720);
    ok = save(widget, out + "/main-window.png") && ok;
    // The widget is detached because the window, declared after it, is destroyed first at the end
    // of this block.
    widget.attach(nullptr);
    station.shutdown();
  }
  {
    SettingsStore store(home);
    ModeChooserWidget widget;
    // A fixed version text, so the picture does not change between builds.
    ModeChooserDialog logic(store, widget, " Ver:<1.0.0>");
    widget.attach(&logic);
    logic.init();
    ok = save(widget, out + "/mode-chooser.png") && ok;
  }
  {
    // The main window at the size it opens with: every column heading whole.
    Station station(loop, clock, PipelineSettings::fromStore(home, true), {engines, links, nullptr});
    MainWindowWidget widget(&preview);
    MainWindow window({loop, clock, home, true, station, &preview, nullptr}, widget);
    widget.attach(&window);
    window.open();
    fillLists(window, station);
    // With this attribute show() lays the widget out as a shown window without putting it on
    // screen; processEvents runs the pending layout before the grab.
    widget.setAttribute(Qt::WA_DontShowOnScreen);  // laid out as shown
    widget.show();
    QApplication::processEvents();
    ok = save(widget, out + "/main-window-default-size.png") && ok;
    widget.attach(nullptr);
    station.shutdown();
  }
  {
    // The chooser with Program_LanguageID 1 (Chinese, simplified).
    SettingsStore store(home);
    (void)store.set_Program_LanguageID(1);
    strings().load(store.Program_LanguageID(), dataFolder() + "lang", std::cerr);
    ModeChooserWidget widget;
    ModeChooserDialog logic(store, widget, programVersionText());
    widget.attach(&logic);
    logic.init();
    ok = save(widget, out + "/mode-chooser-zh.png") && ok;
    strings().load(0, "", std::cerr);
  }
  {
    {
      // Ticked master checks, so the pictures show their groups in use.
      SettingsStore store(home);
      (void)store.set_Split_Page_Enabled(1);
      (void)store.set_Optimize_Function(1);
      (void)store.set_SP_Order(1);
    }
    // The dialog reads the settings from home, so the three ticks written just above appear on its
    // pages.
    SettingsDialogWidget dialog(home);
    dialog.resize(900, 600);
    const std::pair<settings::Page, const char*> shown[] = {{settings::Page::Transfer, "settings-transfer.png"},
                                                            {settings::Page::Pagination, "settings-pagination.png"},
                                                            {settings::Page::Optimize, "settings-optimize.png"}};
    for (const auto& [page, name] : shown) {
      // The page value is used as the tab index, so this only picks the right tab while the tab
      // order follows settings::Page.
      dialog.tabs()->setCurrentIndex(static_cast<int>(page));
      ok = save(dialog, out + "/" + name) && ok;
    }
  }
  {
    // A front panel with a dart and a pocket, as a queued page would hold it.
    const std::string path = home + "DisposeFile_Folder/front-panel_20261212_094102_001.plt";
    (void)createFolder(home + "DisposeFile_Folder");
    (void)writeFileAtomic(path,
                          "IN;SP1;PU0,0;PD8000,0,8600,6000,8000,12000,0,12000,400,6000,0,0;"
                          "PU3000,0;PD3400,3500,3800,0;PU2000,7000;PD5000,7000,5000,9500,2000,9500,2000,7000;"
                          "SP2;PU6000,1500;PD6600,2600,7200,1500;");
    // Draws the file written just above; a failed write is ignored, and only a failed save is
    // reported.
    PrintViewWidget view(path);
    view.resize(640, 420);
    view.show();
    ok = save(view, out + "/print-view.png") && ok;
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace plotdesk

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: plotdesk-screenshots OUT_DIR\n";
    return 2;
  }
  // The 0 keeps any QT_QPA_PLATFORM already set in the environment; it must be set before
  // QApplication is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // mkdtemp replaces the XXXXXX in place; the folder becomes the program folder and is deleted
  // after run whatever its result.
  char tmpl[] = "/tmp/plotdesk-screens-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::cerr << "plotdesk-screenshots: cannot make a program folder\n";
    return 1;
  }
  const int code = plotdesk::run(argv[1], std::string(tmpl) + "/");
  (void)plotdesk::deleteTree(tmpl);
  return code;
}
