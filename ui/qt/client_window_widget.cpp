/*
 * Builds the Qt window of the client and routes its buttons to a ClientWindow, which is attached
 * after construction. Every line edit, button and list is stored in controls_ under its client_ids
 * id, so the view methods reach a control by id alone and ignore unknown ids or controls of the
 * wrong kind. Button clicks go to logic_->onCommand with their id. When a system tray is
 * available, minimising the window moves it into the tray, and a click on the tray icon brings it
 * back.
 */
#include "ui/qt/client_window_widget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableWidget>

namespace plotdesk {

namespace {
// Converts exactly s.size() bytes as UTF-8.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Gives a read-only two-column table whose first heading is "File Name" and whose second is the
// given text; clicks select whole rows.
QTableWidget* makeList(const char* second) {
  auto* t = new QTableWidget(0, 2);
  t->setHorizontalHeaderLabels({"File Name", second});
  t->setColumnWidth(0, 300);
  t->setColumnWidth(1, 170);
  t->setShowGrid(true);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->verticalHeader()->hide();
  return t;
}
}  // namespace

ClientWindowWidget::ClientWindowWidget() {
  using namespace client_ids;
  setWindowTitle("Driver Client");
  auto* grid = new QGridLayout(this);
  // Records the edit in controls_ so setText and text can find it by id.
  auto edit = [this](int id, bool readOnly) {
    auto* e = new QLineEdit;
    e->setReadOnly(readOnly);
    controls_[id] = e;
    return e;
  };
  auto button = [this](int id, const char* text) {
    auto* b = new QPushButton(text);
    controls_[id] = b;
    // Clicks made before attach() do nothing, because logic_ is still null.
    connect(b, &QPushButton::clicked, this, [this, id] {
      if (logic_) logic_->onCommand(id);
    });
    return b;
  };
  grid->addWidget(new QLabel("Server IP:"), 0, 0);
  grid->addWidget(edit(kServerIp, false), 0, 1);
  grid->addWidget(new QLabel("Server Port:"), 0, 2);
  grid->addWidget(edit(kServerPort, false), 0, 3);
  grid->addWidget(button(kLink, "Link"), 0, 4);
  grid->addWidget(button(kUnLink, "UnLink"), 0, 5);
  grid->addWidget(new QLabel("Watcher Dir:"), 1, 0);
  grid->addWidget(edit(kWatchDir, true), 1, 1, 1, 5);
  grid->addWidget(new QLabel("Dispose File:"), 2, 0);
  controls_[kDisposeList] = makeList("Cause");
  // The two lists are made outside the edit and button helpers, so they are registered in
  // controls_ here by hand.
  grid->addWidget(controls_[kDisposeList], 3, 0, 1, 6);
  grid->addWidget(edit(kDisposeStatus, true), 4, 0, 1, 6);
  grid->addWidget(new QLabel("Print Queue:"), 5, 0);
  controls_[kQueueList] = makeList("File Size(mm)");
  grid->addWidget(controls_[kQueueList], 6, 0, 1, 6);
  grid->addWidget(edit(kPrintStatus, true), 7, 0, 1, 6);
  // Without a system tray tray_ stays null, and minimising then behaves as usual.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip("Click to open directory watcher window");
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      // Only a plain click (Trigger) restores the window; double clicks and context clicks are
      // ignored.
      if (r != QSystemTrayIcon::Trigger) return;
      tray_->hide();
      showNormal();
      activateWindow();
    });
  }
  resize(640, 600);
}

QWidget* ClientWindowWidget::control(int id) const {
  auto it = controls_.find(id);
  // Gives nullptr for an id that was never registered, which the callers below treat as nothing to
  // do.
  return it == controls_.end() ? nullptr : it->second;
}

void ClientWindowWidget::setText(int id, const std::string& text) {
  // Only line edits take text here; a button or list id is ignored.
  if (auto* e = qobject_cast<QLineEdit*>(control(id))) e->setText(q(text));
}

std::string ClientWindowWidget::text(int id) const {
  // An id that is not a line edit reads as an empty string.
  if (auto* e = qobject_cast<QLineEdit*>(control(id))) return e->text().toStdString();
  return {};
}

void ClientWindowWidget::setEnabled(int id, bool enabled) {
  if (QWidget* w = control(id)) w->setEnabled(enabled);
}

void ClientWindowWidget::setRows(int id, const std::vector<std::string>& rows) {
  auto* t = qobject_cast<QTableWidget*>(control(id));
  if (!t) return;
  // Setting the row count first trims extra rows or adds empty ones, so the table ends with
  // exactly rows.size() rows.
  t->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    // Only the File Name column is filled; the second column's cells are left as they were.
    t->setItem(r, 0, new QTableWidgetItem(q(rows[static_cast<size_t>(r)])));
  }
}

void ClientWindowWidget::showMessage(const std::string& text, const std::string& caption) {
  // The message is shown with a warning icon, and the call blocks until it is dismissed.
  QMessageBox::warning(this, q(caption), q(text));
}

void ClientWindowWidget::changeEvent(QEvent* event) {
  // The tray check stops a second minimise from running this again while the window is already in
  // the tray.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ && !tray_->isVisible()) {
    // Falls back to a standard computer icon when the window has none, since a tray icon must have
    // an image.
    tray_->setIcon(windowIcon().isNull() ? QApplication::style()->standardIcon(QStyle::SP_ComputerIcon)
                                         : windowIcon());
    tray_->show();
    hide();
  }
  QWidget::changeEvent(event);
}

void ClientWindowWidget::closeEvent(QCloseEvent* event) {
  event->accept();
  // Exits the event loop with code 0, so closing this window ends the program.
  QCoreApplication::exit(0);
}

}  // namespace plotdesk
