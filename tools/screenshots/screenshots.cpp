// Draws the main window (with jobs in its lists) and the mode chooser on
// the offscreen platform and saves each as a PNG, so the documentation shows
// what an operator sees.
//   plotdesk-screenshots OUT_DIR
#include <QApplication>
#include <QPixmap>
#include <cstdlib>
#include <iostream>
#include <string>

#include "config/settings_store.h"
#include "pipeline/station.h"
#include "platform/files.h"
#include "ui/main_window.h"
#include "ui/mode_chooser.h"
#include "ui/preview.h"
#include "ui/qt/main_window_widget.h"
#include "ui/qt/mode_chooser_widget.h"
#include "ui/qt/qt_event_loop.h"

namespace plotdesk {
namespace {

// No engine and no link: the pictures show lists as they are filled here.
class NoEngines final : public DisposeFactory {
 public:
  std::unique_ptr<DisposeService> create(int) override { return nullptr; }
  bool convertFileCode(const std::string&) override { return true; }
};
class NoLinks final : public LinkFactory {
 public:
  std::unique_ptr<LinkService> create(const LinkJob&, LinkOwner&) override { return nullptr; }
};

bool save(QWidget& widget, const std::string& path) {
  widget.resize(widget.sizeHint().expandedTo(widget.size()));
  if (!widget.grab().save(QString::fromStdString(path), "PNG")) {
    std::cerr << "plotdesk-screenshots: cannot write " << path << "\n";
    return false;
  }
  std::cout << path << "\n";
  return true;
}

Job record(const std::string& entry, const std::string& size, bool ok, const std::string& message) {
  Job j = queuedJob(entry, size, "");
  j.state = ok ? JobState::Sent : JobState::SendFailed;
  j.message = message;
  j.timeText = "2026-12-12-09-41";
  return j;
}

int run(const std::string& out, const std::string& home) {
  bool ok = true;
  {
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
    Station station(loop, clock, PipelineSettings::fromStore(home, true), {engines, links, nullptr});
    MainWindowWidget widget(&preview);
    MainWindow window({loop, clock, home, true, station, &preview, nullptr}, widget);
    widget.attach(&window);
    window.open();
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
    widget.resize(1500, 720);
    ok = save(widget, out + "/main-window.png") && ok;
    widget.attach(nullptr);
    station.shutdown();
  }
  {
    SettingsStore store(home);
    ModeChooserWidget widget;
    ModeChooserDialog logic(store, widget, " Ver:<1.0.0>");
    widget.attach(&logic);
    logic.init();
    ok = save(widget, out + "/mode-chooser.png") && ok;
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
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  char tmpl[] = "/tmp/plotdesk-screens-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::cerr << "plotdesk-screenshots: cannot make a program folder\n";
    return 1;
  }
  const int code = plotdesk::run(argv[1], std::string(tmpl) + "/");
  (void)plotdesk::deleteTree(tmpl);
  return code;
}
