// The Qt views on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <cstdlib>
#include <thread>

#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "ui/qt/main_window_widget.h"
#include "ui/qt/mode_chooser_widget.h"
#include "ui/qt/qt_event_loop.h"
#include "tests/support/idle_services.h"

namespace plotdesk {
namespace {

// Creates one QApplication for the whole test process on the first call and returns it on every
// later call. argc and argv are static because QApplication keeps using them for its whole life.
// QT_QPA_PLATFORM is set to offscreen before construction, so the views run without a display.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test_ui_qt";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication a(argc, argv);
  return a;
}

TEST(QtViews, ChooserShowsSettingsAndStoresTheMode) {
  app();
  test::TempDir dir;
  SettingsStore store(dir.path());
  ASSERT_TRUE(store.set_Transfer_Type(5));
  ModeChooserWidget widget;
  // The dialog logic drives the widget through attach, and init fills the controls from the store.
  // Transfer type 5 was stored beforehand, and the checks below show what init displays for it:
  // the IC radio button checked, the connect group disabled and the server button enabled.
  ModeChooserDialog logic(store, widget, " Ver:<1.0.0>");
  widget.attach(&logic);
  logic.init();
  EXPECT_EQ(widget.windowTitle().toStdString(), "Plotdesk [  Ver:<1.0.0> ] ");
  EXPECT_TRUE(qobject_cast<QRadioButton*>(widget.control(ModeChooserDialog::kRadioIC))->isChecked());
  EXPECT_EQ(qobject_cast<QLineEdit*>(widget.control(ModeChooserDialog::kIpEdit))->text(), "192.168.1.100");
  EXPECT_FALSE(widget.control(ModeChooserDialog::kConnectGroup)->isEnabled());
  EXPECT_TRUE(widget.control(ModeChooserDialog::kServer)->isEnabled());
  // exec() blocks in its own modal loop, so the click is queued on a zero-delay timer and runs
  // inside that loop. Clicking the server button accepts the dialog and stores program id 2.
  QTimer::singleShot(0, [&] { qobject_cast<QPushButton*>(widget.control(ModeChooserDialog::kServer))->click(); });
  EXPECT_EQ(widget.exec(), QDialog::Accepted);
  EXPECT_EQ(store.Locked_SelPrgID(), 2);
}

TEST(QtViews, EventLoopRunsPostedCallsInOrder) {
  app();
  QtEventLoop loop;
  std::vector<int> seen;
  // Fifty calls and then quit(5) are posted from another thread. run returns the value passed to
  // quit, and the order check shows that calls posted from one thread run in the order they were
  // posted. The jthread joins when the test ends.
  std::jthread poster([&] {
    for (int i = 0; i < 50; ++i) loop.post([&, i] { seen.push_back(i); });
    loop.post([&] { loop.quit(5); });
  });
  EXPECT_EQ(loop.run(), 5);
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
  int ticks = 0;
  // Timer 1 fires every millisecond and quits on its third tick. It is stopped afterwards so that
  // it cannot fire in a later run of the same loop.
  loop.startTimer(1, std::chrono::milliseconds(1), [&] {
    if (++ticks == 3) loop.quit(0);
  });
  EXPECT_EQ(loop.run(), 0);
  loop.stopTimer(1);
}

using test::NoEngines;
using test::NoLinks;

TEST(QtViews, MainWindowShowsTheListsAndStatusBar) {
  app();
  test::TempDir dir;
  {
    // The settings are written in an inner scope, so this store is gone before
    // PipelineSettings::fromStore reads the same folder.
    SettingsStore store(dir.path());
    ASSERT_TRUE(store.set_Print_Unfinished(1));
    ASSERT_TRUE(store.set_Watcher_Enabled(0));
    ASSERT_TRUE(store.set_Print_PreView(1));
  }
  ASSERT_TRUE(createFolder(dir.file("Watcher_Folder")));
  // One file is placed in Watcher_Folder; after open it is listed by its name relative to that
  // folder, with a leading slash.
  ASSERT_TRUE(writeFileAtomic(dir.file("Watcher_Folder/a.plt"), "PU0,0;PD1,1;"));
  FakeClock clock;
  QtEventLoop loop;
  NoEngines engines;
  NoLinks links;
  PreviewModel preview;
  MainWindowWidget widget(&preview);
  {
    // Station and MainWindow live in an inner scope, while the widget lives outside it, so the
    // check after the scope shows the table keeps its rows once they are destroyed.
    Station station(loop, clock, PipelineSettings::fromStore(dir.slash(), true), {engines, links, nullptr});
    MainWindow window({loop, clock, dir.slash(), true, station, &preview, nullptr}, widget);
    widget.attach(&window);
    window.open();
    auto* list = qobject_cast<QTableWidget*>(widget.control(main_ids::kWatcherList));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 0)->text(), "/a.plt");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "Cause");
    EXPECT_TRUE(widget.windowTitle().startsWith("Plotdesk - Ver:<"));
    EXPECT_FALSE(widget.control(main_ids::kPreviewGroup)->isHidden());
    // The pause command relabels its own button "Continue".
    window.onCommand(main_ids::kWatcherPause);
    EXPECT_EQ(qobject_cast<QPushButton*>(widget.control(main_ids::kWatcherPause))->text(), "Continue");
    Job failed = waitingJob("/b.plt", dir.file("Watcher_Folder/b.plt"));
    failed.message = "cause";
    // The job is appended to the station's watcher list only, with no call to the window, and a
    // second row still appears, so the table follows that list directly.
    station.watcherList().append(failed);
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(1, 1)->text(), "cause");
    // The widget is detached before the window goes away, so it holds no pointer to a destroyed
    // MainWindow.
    widget.attach(nullptr);
  }
  EXPECT_EQ(qobject_cast<QTableWidget*>(widget.control(main_ids::kWatcherList))->rowCount(), 2);
}

// At the default size every heading of the three lists is whole, an empty
// list needs no scroll bar, and the operator's widths and size come back.
TEST(QtViews, MainWindowColumnsFitAndKeepTheirWidths) {
  app();
  test::TempDir dir;
  ASSERT_TRUE(SettingsStore(dir.path()).set_Watcher_Enabled(0));
  ASSERT_TRUE(createFolder(dir.file("Watcher_Folder")));
  FakeClock clock;
  QtEventLoop loop;
  NoEngines engines;
  NoLinks links;
  const std::string layout = dir.file("Window.ini");
  const int lists[] = {main_ids::kWatcherList, main_ids::kPrintQueue, main_ids::kPrintedList};
  auto table = [](MainWindowWidget& w, int id) { return qobject_cast<QTableWidget*>(w.control(id)); };
  {
    Station station(loop, clock, PipelineSettings::fromStore(dir.slash(), true), {engines, links, nullptr});
    MainWindowWidget widget(nullptr);
    widget.keepLayoutIn(layout);
    MainWindow window({loop, clock, dir.slash(), true, station, nullptr, nullptr}, widget);
    widget.attach(&window);
    window.open();
    widget.setAttribute(Qt::WA_DontShowOnScreen);  // laid out as shown, without a platform window
    widget.show();
    // Processing events lets the show and layout finish before the header sizes are measured.
    QApplication::processEvents();
    for (int id : lists) {
      QTableWidget* t = table(widget, id);
      QHeaderView* header = t->horizontalHeader();
      for (int c = 0; c < t->columnCount(); ++c) {
        // A section at least as wide as its size hint means the column heading is shown whole.
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << "list " << id << " column " << c;
      }
      EXPECT_LE(header->length(), t->viewport()->width()) << "list " << id;
      EXPECT_FALSE(t->horizontalScrollBar()->isVisible()) << "list " << id;
    }
    // The column width and the window size changed here, before close, are what the file passed to
    // keepLayoutIn must bring back.
    table(widget, main_ids::kPrintedList)->setColumnWidth(0, 123);
    widget.resize(900, 650);
    widget.attach(nullptr);
    // The window is closed and its events processed, and the station is shut down, all before the
    // objects in this scope are destroyed.
    widget.closeWindow();
    QApplication::processEvents();
    station.shutdown();
  }
  // A new station, widget and window read the same layout file. open alone must restore the width
  // of 123 and the 900 by 650 size, without the widget being shown.
  Station station(loop, clock, PipelineSettings::fromStore(dir.slash(), true), {engines, links, nullptr});
  MainWindowWidget again(nullptr);
  again.keepLayoutIn(layout);
  MainWindow window({loop, clock, dir.slash(), true, station, nullptr, nullptr}, again);
  window.open();
  EXPECT_EQ(table(again, main_ids::kPrintedList)->columnWidth(0), 123);
  EXPECT_EQ(again.size(), QSize(900, 650));
  station.shutdown();
}

}  // namespace
}  // namespace plotdesk
