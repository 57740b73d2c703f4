/*
 * Builds the main Qt window of the station: watcher and print-queue groups on the left, the
 * printed list and an optional preview on the right, menus, a four-part status bar and a tray
 * icon. Buttons and menu actions forward their ids to logic_->onCommand, and list clicks forward
 * to onListClicked. The logic drives the view by id through controls_ and actions_. Each table is
 * filled from a ListModel bound with bindList, which resubscribes the table so every model change
 * refills it. Column widths and window geometry are stored in an INI file named by keepLayoutIn,
 * which must be called before bindList for the stored widths to come back.
 */
#include "ui/qt/main_window_widget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/program_folder.h"
#include "ui/mode_chooser.h"
#include "ui/preview.h"
#include "ui/qt/preview_widget.h"
#include "ui/qt/print_view_widget.h"
#include "ui/qt/settings_dialog_widget.h"
#include "ui/strings.h"

namespace plotdesk {

using namespace main_ids;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

// Gives an empty read-only table with single-row selection; its columns come later from bindList.
QTableWidget* makeList(QWidget* parent) {
  auto* t = new QTableWidget(parent);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setShowGrid(true);
  t->verticalHeader()->hide();
  return t;
}
}  // namespace

QWidget* MainWindowWidget::addButton(int id, const char* text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // Stored by id so setText and setEnabled can reach the button later.
  controls_[id] = b;
  connect(b, &QPushButton::clicked, this, [this, id] {
    if (logic_) logic_->onCommand(id);
  });
  return b;
}

MainWindowWidget::MainWindowWidget(PreviewModel* preview, QWidget* parent) : QMainWindow(parent) {
  auto* central = new QWidget(this);
  auto* columns = new QHBoxLayout(central);
  auto* left = new QVBoxLayout();
  // The left column gets three parts of the width and the right column four.
  columns->addLayout(left, 3);

  // Watch folder and watcher list.
  auto* watchGroup = new QGroupBox("Watcher Dir:", central);
  // The group is registered too, so a single id can enable or disable the whole watcher section.
  controls_[kWatchGroup] = watchGroup;
  auto* wl = new QVBoxLayout(watchGroup);
  auto* pathRow = new QHBoxLayout();
  auto* edit = new QLineEdit(watchGroup);
  edit->setReadOnly(true);
  controls_[kWatchEdit] = edit;
  pathRow->addWidget(edit);
  pathRow->addWidget(addButton(kChooseFolder, "...", watchGroup));
  wl->addLayout(pathRow);
  auto* watcherList = makeList(watchGroup);
  controls_[kWatcherList] = watcherList;
  wl->addWidget(watcherList);
  auto* wb = new QHBoxLayout();
  const std::pair<int, const char*> watcherButtons[] = {
      {kWatcherPause, "Pause"}, {kWatcherDelete, "Delete"}, {kWatcherClear, "Clear"}, {kWatcherUp, "Up"}, {kWatcherDown, "Down"}};
  for (auto [id, text] : watcherButtons) wb->addWidget(addButton(id, text, watchGroup));
  wl->addLayout(wb);
  auto* disposeBar = new QProgressBar(watchGroup);
  disposeBar->setRange(0, 100);
  controls_[kDisposeProgress] = disposeBar;
  wl->addWidget(disposeBar);
  auto* disposeStatus = new QLabel(watchGroup);
  controls_[kDisposeStatus] = disposeStatus;
  wl->addWidget(disposeStatus);
  left->addWidget(watchGroup);

  // Print queue.
  auto* printGroup = new QGroupBox("Print Queue", central);
  controls_[kPrintGroup] = printGroup;
  auto* pl = new QVBoxLayout(printGroup);
  auto* printQueue = makeList(printGroup);
  controls_[kPrintQueue] = printQueue;
  pl->addWidget(printQueue);
  auto* pb = new QHBoxLayout();
  const std::pair<int, const char*> printButtons[] = {
      {kPrintPause, "Pause"}, {kPrintDelete, "Delete"}, {kPrintClear, "Clear"}, {kPrintUp, "Up"}, {kPrintDown, "Down"}};
  for (auto [id, text] : printButtons) pb->addWidget(addButton(id, text, printGroup));
  pl->addLayout(pb);
  auto* printBar = new QProgressBar(printGroup);
  printBar->setRange(0, 100);
  controls_[kPrintProgress] = printBar;
  pl->addWidget(printBar);
  auto* printStatus = new QLabel(printGroup);
  controls_[kPrintStatus] = printStatus;
  pl->addWidget(printStatus);
  left->addWidget(printGroup);

  // Printed list and preview.
  auto* right = new QVBoxLayout();
  columns->addLayout(right, 4);
  auto* printed = makeList(central);
  controls_[kPrintedList] = printed;
  right->addWidget(printed, 3);
  auto* previewGroup = new QGroupBox(central);
  controls_[kPreviewGroup] = previewGroup;
  auto* gl = new QVBoxLayout(previewGroup);
  gl->setContentsMargins(4, 7, 4, 4);
  // Without a preview model no preview widget is made, and setPreviewVisible keeps the group
  // hidden.
  if (preview) {
    previewWidget_ = new PreviewWidget(*preview, previewGroup);
    controls_[kPreview] = previewWidget_;
    gl->addWidget(previewWidget_);
  }
  previewGroup->hide();
  right->addWidget(previewGroup, 2);
  setCentralWidget(central);

  for (int id : {kWatcherList, kPrintQueue, kPrintedList}) {
    // The three tables are made by makeList, so the cast matches their real type.
    auto* t = static_cast<QTableWidget*>(controls_[id]);
    connect(t, &QTableWidget::cellClicked, this, [this, id](int row, int) {
      if (logic_) logic_->onListClicked(id, row);
    });
  }

  // Menus.
  auto addAction = [this](QMenu* menu, int id, const char* text) {
    QAction* a = menu->addAction(text);
    // Actions share the control id space, so setEnabled and setChecked reach them by the same id
    // the logic uses.
    actions_[id] = a;
    connect(a, &QAction::triggered, this, [this, id] {
      if (logic_) logic_->onCommand(id);
    });
  };
  QMenu* system = menuBar()->addMenu("System");
  addAction(system, kMenuOpenServer, "Open Server");
  system->addSeparator();
  addAction(system, kMenuPrintView, "Print View(&V)...");
  system->addSeparator();
  addAction(system, kMenuQuit, "Quit(&Q)");
  QMenu* option = menuBar()->addMenu("Option");
  addAction(option, kMenuClearRecord, "Clear Record(&C)");
  addAction(option, kMenuSaveRecord, "Save Record(&R) ...");
  option->addSeparator();
  addAction(option, kMenuWatcherDir, "Watcher Dir(&W) ...");
  addAction(option, kMenuWatcherNet, "Watcher Net");
  option->addSeparator();
  addAction(option, kMenuSetting, "Setting(&S)...");
  QMenu* help = menuBar()->addMenu("Help");
  addAction(help, kMenuHelp, "Help(&H)");
  addAction(help, kMenuAbout, "About(&A)");

  // Status bar: parts ending at 130, 300 and 420 pixels, the last filling the rest.
  const int widths[] = {130, 170, 120};
  for (int i = 0; i < 4; ++i) {
    parts_[i] = new QLabel(this);
    if (i < 3) {
      parts_[i]->setFixedWidth(widths[i]);
      statusBar()->addWidget(parts_[i]);
    } else {
      statusBar()->addWidget(parts_[i], 1);
    }
  }

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip("Click to open directory watcher window");
    auto showFromTray = [this] {
      tray_->hide();
      showNormal();
      activateWindow();
      // The logic is told of the restore after the window is shown again.
      if (logic_) logic_->onTrayClicked();
    };
    connect(tray_, &QSystemTrayIcon::activated, this, [showFromTray](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger) showFromTray();
    });
    auto* trayMenu = new QMenu(this);
    connect(trayMenu->addAction("Show"), &QAction::triggered, this, showFromTray);
    // Mirrors the print queue's Pause button: same command, same enabling, checked while paused.
    QAction* pause = trayMenu->addAction("Pause printing");
    pause->setCheckable(true);
    // Registering the tray action under kPrintPause means setEnabled(kPrintPause) updates both it
    // and the queue's Pause button, and setChecked(kPrintPause) ticks it; without a tray only the
    // button exists.
    actions_[kPrintPause] = pause;
    connect(pause, &QAction::triggered, this, [this] {
      if (logic_) logic_->onCommand(kPrintPause);
    });
    trayMenu->addSeparator();
    connect(trayMenu->addAction("Quit"), &QAction::triggered, this, [this] {
      // Quit from the tray takes the same path as the menu item, so the logic can shut down in
      // order.
      if (logic_) logic_->onCommand(kMenuQuit);
    });
    tray_->setContextMenu(trayMenu);
  }
  resize(1100, 700);
}

// Unsubscribes from the models so that none can call refill on this window once it is gone.
MainWindowWidget::~MainWindowWidget() { unbindLists(); }

QWidget* MainWindowWidget::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void MainWindowWidget::setTitle(const std::string& title) { setWindowTitle(q(title)); }

void MainWindowWidget::setText(int controlId, const std::string& text) {
  QWidget* w = control(controlId);
  // Tries line edit, then label, then button; any other kind of control is left unchanged.
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(q(text));
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(q(text));
  else if (auto* b = qobject_cast<QPushButton*>(w)) b->setText(q(text));
}

void MainWindowWidget::setEnabled(int controlId, bool enabled) {
  if (auto it = actions_.find(controlId); it != actions_.end()) it->second->setEnabled(enabled);
  // An id can name both an action and a widget, and both are updated.
  if (QWidget* w = control(controlId)) w->setEnabled(enabled);
}

void MainWindowWidget::setChecked(int menuId, bool checked) {
  if (auto it = actions_.find(menuId); it != actions_.end()) {
    // The action is made checkable first, since setChecked has no effect otherwise.
    it->second->setCheckable(true);
    it->second->setChecked(checked);
  }
}

void MainWindowWidget::setStatusPart(int part, const std::string& text) {
  if (part >= 0 && part < 4) parts_[part]->setText(q(text));
  // The first three parts also feed the tray tooltip.
  if (part < 3) updateTrayTip();
}

void MainWindowWidget::setStatusTip(int part, const std::string& text) {
  if (part >= 0 && part < 4) parts_[part]->setToolTip(q(text));
}

void MainWindowWidget::updateTrayTip() {
  if (!tray_) return;
  // The queue counts as the status bar shows them.
  tray_->setToolTip(QString("Click to open directory watcher window\n%1\n%2\n%3")
                        .arg(parts_[0]->text(), parts_[1]->text(), parts_[2]->text()));
}

void MainWindowWidget::setProgress(int controlId, int percent) {
  if (auto* bar = qobject_cast<QProgressBar*>(control(controlId))) bar->setValue(percent);
}

void MainWindowWidget::refill(int listId) {
  auto* t = static_cast<QTableWidget*>(control(listId));
  // The list must have been bound; an unbound or non-table id does nothing.
  const ListModel* m = lists_[listId].model;
  if (!t || !m) return;
  // Extra rows are cut off; existing items are reused and only missing cells are created, so
  // alignment is set just once per cell.
  t->setRowCount(m->rowCount());
  for (int r = 0; r < m->rowCount(); ++r) {
    for (int c = 0; c < m->columnCount(); ++c) {
      auto* item = t->item(r, c);
      if (!item) {
        item = new QTableWidgetItem();
        if (m->columns()[static_cast<size_t>(c)].align == ColumnAlign::Centre) item->setTextAlignment(Qt::AlignCenter);
        t->setItem(r, c, item);
      }
      item->setText(q(m->cell(r, c)));
    }
  }
  // The columns are widened after each refill so new, longer contents fit.
  fitColumns(listId);
}

// Columns as wide as their heading and contents, each up to its designed
// width; the last one takes the rest, so an empty list needs no scroll bar.
void MainWindowWidget::fitColumns(int listId) {
  auto* t = static_cast<QTableWidget*>(control(listId));
  const ListModel* m = lists_[listId].model;
  // Widths restored from the layout file are left as the user set them.
  if (!t || !m || lists_[listId].keptWidths) return;
  QAbstractItemView* view = t;
  // The last column is skipped because the header stretches it over the rest of the row.
  for (int c = 0; c + 1 < m->columnCount(); ++c) {
    int designed = m->columns()[static_cast<size_t>(c)].width;
    // With a designed width of 120, a heading hint of 60 and contents of 90 the column gets 90,
    // and a 200-wide content still gets 120.
    int wanted = std::min(designed, std::max(t->horizontalHeader()->sectionSizeHint(c),
                                             view->sizeHintForColumn(c)));
    // Columns only grow here, so one short refill does not shrink a column that longer rows
    // widened earlier.
    if (wanted > t->columnWidth(c)) t->setColumnWidth(c, wanted);
  }
}

void MainWindowWidget::bindList(int listId, ListModel& model) {
  auto* t = static_cast<QTableWidget*>(control(listId));
  if (!t) return;
  t->setColumnCount(model.columnCount());
  QStringList headings;
  for (int c = 0; c < model.columnCount(); ++c) {
    const ColumnSpec& spec = model.columns()[static_cast<size_t>(c)];
    headings << q(plotdesk::tr(spec.titleId));
  }
  t->setHorizontalHeaderLabels(headings);
  t->horizontalHeader()->setStretchLastSection(true);
  // The columns start at zero so that fitColumns sets them from their contents.
  for (int c = 0; c + 1 < model.columnCount(); ++c) t->setColumnWidth(c, 0);  // fitColumns widens them
  Bound b;
  if (!layoutFile_.empty()) {
    QSettings kept(q(layoutFile_), QSettings::IniFormat);
    // restoreState reports success only when a saved, readable state exists, and then automatic
    // fitting is turned off for this list.
    b.keptWidths =
        t->horizontalHeader()->restoreState(kept.value(QString("columns/list%1").arg(listId)).toByteArray());
  }
  b.model = &model;
  // Every change refills the whole table, whatever kind of change it is.
  b.subscription = model.subscribe([this, listId](const ListChange&) { refill(listId); });
  lists_[listId] = b;
  refill(listId);
}

void MainWindowWidget::unbindLists() {
  for (auto& [id, b] : lists_) {
    if (b.model) b.model->unsubscribe(b.subscription);
  }
  lists_.clear();
}

void MainWindowWidget::selectRow(int listId, int row) {
  if (auto* t = static_cast<QTableWidget*>(control(listId))) t->selectRow(row);
}

void MainWindowWidget::showMessage(const std::string& text, const std::string& caption) {
  QMessageBox::information(this, q(caption), q(text));
}

std::optional<std::string> MainWindowWidget::chooseFolder(const std::string& title, const std::string& start) {
  QString dir = QFileDialog::getExistingDirectory(this, q(title), q(start), QFileDialog::ShowDirsOnly);
  if (dir.isEmpty()) return std::nullopt;
  // An empty result means the dialog was cancelled, given back as nullopt.
  return dir.toStdString();
}

std::optional<std::string> MainWindowWidget::chooseSaveFile() {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without an extension gets ".txt" added.
  dialog.setDefaultSuffix("txt");
  dialog.setNameFilters({"(*.TXT) (*.TXT *.txt)", "All Files(*.*) (*)"});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

void MainWindowWidget::setPreviewVisible(bool visible) {
  // Shows the group only when a preview widget exists, whatever the logic asks.
  if (QWidget* g = control(kPreviewGroup)) g->setVisible(visible && previewWidget_);
}

void MainWindowWidget::minimiseToTray() {
  if (tray_) {
    tray_->setIcon(windowIcon().isNull() ? QApplication::style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon());
    tray_->show();
    hide();
  } else {
    // Without a tray the window is minimised in the normal way.
    showMinimized();
  }
}

void MainWindowWidget::showAbout() {
  QString notices;
  // Notice files that are missing or unreadable are left out of the text.
  for (const char* name : {"NOTICES.txt", "QKHZK.LICENSE.txt", "QKHZK.ARPHICPL.txt"}) {
    QFile f(q(dataFolder() + name));
    if (f.open(QIODevice::ReadOnly)) notices += QString::fromUtf8(f.readAll()) + "\n\n";
  }
  QDialog box(this);
  box.setWindowTitle("About Plotdesk");
  auto* layout = new QVBoxLayout(&box);
  auto* head = new QHBoxLayout();
  auto* icon = new QLabel(&box);
  icon->setPixmap(windowIcon().pixmap(64, 64));
  head->addWidget(icon);
  head->addWidget(new QLabel(q("<b>plotdesk " + programVersion() + "</b><br>Built " + programBuildDate() +
                               "<br>The output station of the cutting room: disposes plot files and sends "
                               "them to the cutter."),
                             &box),
                  1);
  layout->addLayout(head);
  auto* text = new QPlainTextEdit(notices, &box);
  text->setReadOnly(true);
  layout->addWidget(text);
  auto* ok = new QPushButton("OK", &box);
  connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
  box.resize(640, 480);
  box.exec();
}

bool MainWindowWidget::showTextWindow(const std::string& title, const std::string& text) {
  auto* window = new QDialog(this);
  // The window is shown without blocking and deletes itself when closed; the call always reports
  // success.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(q(title));
  auto* layout = new QVBoxLayout(window);
  auto* view = new QPlainTextEdit(q(text), window);
  view->setReadOnly(true);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(view);
  window->resize(640, 560);
  window->show();
  return true;
}

void MainWindowWidget::keepLayoutIn(const std::string& file) {
  layoutFile_ = file;
  QSettings kept(q(file), QSettings::IniFormat);
  // Geometry is restored only when the file already holds it.
  if (kept.contains("window/geometry")) restoreGeometry(kept.value("window/geometry").toByteArray());
}

void MainWindowWidget::saveLayout() {
  if (layoutFile_.empty()) return;
  QSettings kept(q(layoutFile_), QSettings::IniFormat);
  kept.setValue("window/geometry", saveGeometry());
  for (int id : {kWatcherList, kPrintQueue, kPrintedList}) {
    if (auto* t = static_cast<QTableWidget*>(control(id))) {
      // These keys match the ones that bindList reads back.
      kept.setValue(QString("columns/list%1").arg(id), t->horizontalHeader()->saveState());
    }
  }
  // Writes to disk now, before the program exits.
  kept.sync();
}

bool MainWindowWidget::openWithDefaultHandler(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(q(path)));
}

void MainWindowWidget::closeWindow() {
  saveLayout();
  // Set before close() so that closeEvent accepts this close instead of handing it to the logic
  // again.
  closing_ = true;
  close();
  QApplication::exit(0);
}

void MainWindowWidget::closeEvent(QCloseEvent* event) {
  if (!closing_ && logic_) {
    event->ignore();
    logic_->close();  // shuts the pipeline down, then calls closeWindow()
    return;
  }
  // This close was started by closeWindow, or no logic is attached, so the window really closes.
  QMainWindow::closeEvent(event);
}

void MainWindowWidget::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ && !tray_->isVisible()) {
    // The tray check keeps minimiseToTray from running again once the window is already in the
    // tray.
    minimiseToTray();
  }
  QMainWindow::changeEvent(event);
}

std::optional<bool> MainWindowWidget::runSettings(const std::string& programFolder) {
  return runSettingsDialog(programFolder, this);
}

bool MainWindowWidget::showPrintView(const std::string& path) {
  // Modal: the view blocks until it is closed, and the call always reports success.
  PrintViewWidget view(path, this);
  view.exec();
  return true;
}

}  // namespace plotdesk
