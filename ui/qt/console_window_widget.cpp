/*
 * Builds the Qt window of a machine console for one of several console kinds and forwards its
 * buttons, keys and menus to a MachineConsole and, on the job console, to a JobConsole. Both are
 * attached after construction; until then every input is dropped. Buttons are stored by
 * ConsoleButton and menu actions by ConsoleMenu, so the logic drives lamps, buttons, menus, status
 * parts and the job table through the view methods. Arrow and function keys are caught by an
 * application-wide event filter before the focused control sees them. Losing activation, hiding
 * and closing all report focusLost so that a running jog is stopped.
 */
#include "ui/qt/console_window_widget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/files.h"
#include "platform/numbers.h"
#include "ui/qt/print_view_widget.h"

namespace plotdesk {

using console::ConsoleButton;
using console::ConsoleKey;
using console::ConsoleMenu;
using console::JogDirection;
using console::Lamp;

// Keeps the UI responsive during a wait: it loops until done() is true, handling events in slices
// of up to 10 ms.
bool QtLoopWaiter::waitUntil(const std::function<bool()>& done, Clock::Ms limit) {
  const auto end = clock_.steadyNow() + limit;
  while (!done()) {
    // On closing or at the deadline it reports done() once more, so work that finished in the last
    // slice still counts as success.
    if (closing() || clock_.steadyNow() >= end) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void paintLamp(QLabel* lamp, bool on) {
  // Green means on and red means off; the padding gives the otherwise blank label a visible size.
  lamp->setStyleSheet(on ? "background-color: rgb(0,255,0); padding: 2px 8px;"
                         : "background-color: rgb(255,0,0); padding: 2px 8px;");
}

// Only the four direction buttons map to a jog; every other button gives None, which makes
// addButton wire it as a plain click.
JogDirection jogOf(ConsoleButton b) {
  switch (b) {
    case ConsoleButton::XPlus: return JogDirection::XPlus;
    case ConsoleButton::XMinus: return JogDirection::XMinus;
    case ConsoleButton::YPlus: return JogDirection::YPlus;
    case ConsoleButton::YMinus: return JogDirection::YMinus;
    default: return JogDirection::None;
  }
}

ConsoleKey keyOf(int key) {
  switch (key) {
    case Qt::Key_Up: return ConsoleKey::Up;
    case Qt::Key_Down: return ConsoleKey::Down;
    case Qt::Key_Left: return ConsoleKey::Left;
    case Qt::Key_Right: return ConsoleKey::Right;
    case Qt::Key_F1: return ConsoleKey::F1;
    case Qt::Key_F3: return ConsoleKey::F3;
    case Qt::Key_F4: return ConsoleKey::F4;
    case Qt::Key_F5: return ConsoleKey::F5;
    // Both the main Return key and the keypad Enter key act as Enter.
    case Qt::Key_Return:
    case Qt::Key_Enter: return ConsoleKey::Enter;
    case Qt::Key_Escape: return ConsoleKey::Escape;
    // Other marks keys that the console does not handle, and consoleKey passes them on untouched.
    default: return ConsoleKey::Other;
  }
}

// The job entry dialog: the job's number, name and folder, and X1..X5.
bool editJob(QWidget* parent, int number, const QString& name, const QString& folder, std::array<double, 5>& x) {
  // The dialog lives on the stack and runs modally; the layout and boxes are parented to it and
  // are destroyed with it.
  QDialog dialog(parent);
  dialog.setWindowTitle("Control Mac Set");
  auto* form = new QFormLayout(&dialog);
  form->addRow("ID:", new QLabel(QString::number(number)));
  form->addRow("File Name:", new QLabel(name));
  form->addRow("Path:", new QLabel(folder));
  QDoubleSpinBox* boxes[5];
  for (int i = 0; i < 5; ++i) {
    boxes[i] = new QDoubleSpinBox;
    // A value outside ±1e6 is clamped by the spin box, and every value is shown with two decimals.
    boxes[i]->setRange(-1e6, 1e6);
    boxes[i]->setDecimals(2);
    boxes[i]->setValue(x[static_cast<size_t>(i)]);
    form->addRow(QString("X%1:").arg(i + 1), boxes[i]);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  // On Cancel the caller's x is left exactly as it was passed in.
  if (dialog.exec() != QDialog::Accepted) return false;
  for (int i = 0; i < 5; ++i) x[static_cast<size_t>(i)] = boxes[i]->value();
  return true;
}

}  // namespace

ConsoleWindowWidget::ConsoleWindowWidget(console::ConsoleKind kind) : kind_(kind) {
  auto* central = new QWidget;
  auto* outer = new QVBoxLayout(central);

  auto* lamps = new QHBoxLayout;
  // The job console differs from the others by its first lamp caption, a Clean button, the job
  // table and a Print View menu.
  const bool job = kind == console::ConsoleKind::Job;
  lamps->addWidget(new QLabel(job ? "Plc:" : "SW:"));
  serverLamp_ = new QLabel(" ");
  lamps->addWidget(serverLamp_);
  lamps->addWidget(new QLabel("Mac:"));
  machineLamp_ = new QLabel(" ");
  lamps->addWidget(machineLamp_);
  lamps->addStretch();
  // Both lamps start red until the logic reports a link.
  paintLamp(serverLamp_, false);
  paintLamp(machineLamp_, false);
  outer->addLayout(lamps);

  auto* pad = new QGridLayout;
  pad->addWidget(addButton(ConsoleButton::XPlus, "X+"), 0, 1);
  pad->addWidget(addButton(ConsoleButton::YPlus, "Y+"), 1, 0);
  pad->addWidget(addButton(ConsoleButton::Origin, "Origin"), 1, 1);
  pad->addWidget(addButton(ConsoleButton::YMinus, "Y-"), 1, 2);
  pad->addWidget(addButton(ConsoleButton::XMinus, "X-"), 2, 1);
  auto* functions = new QVBoxLayout;
  functions->addWidget(addButton(ConsoleButton::Reset, "Reset"));
  functions->addWidget(addButton(ConsoleButton::Pump, "Pump"));
  if (job) functions->addWidget(addButton(ConsoleButton::Clean, "Clean"));
  auto* machine = new QHBoxLayout;
  machine->addLayout(pad);
  machine->addLayout(functions);
  outer->addLayout(machine);

  if (job) {
    table_ = new QTableWidget(0, 8);
    table_->setHorizontalHeaderLabels({"ID", "Name", "Path", "X1", "X2", "X3", "X4", "X5"});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    const int widths[] = {50, 150, 150, 100, 100, 100, 100, 100};
    for (int c = 0; c < 8; ++c) table_->setColumnWidth(c, widths[c]);
    outer->addWidget(table_);
    // Forwards the first selected row, or no selection, to the job list; showJobs blocks these
    // signals so its own reselect is not echoed back.
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
      if (!jobs_) return;
      const auto rows = table_->selectionModel()->selectedRows();
      jobs_->selectJob(rows.isEmpty() ? std::nullopt : std::optional<size_t>(static_cast<size_t>(rows[0].row())));
    });
    // A double click selects the row first, so modifyJob finds it as the selection.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { modifyJob(); });
    auto* listButtons = new QHBoxLayout;
    const std::pair<ConsoleButton, const char*> list[] = {
        {ConsoleButton::Add, "Add"},     {ConsoleButton::Modify, "Modify"}, {ConsoleButton::Delete, "Delete"},
        {ConsoleButton::Clear, "Clear"}, {ConsoleButton::Up, "Up"},         {ConsoleButton::Down, "Down"},
        {ConsoleButton::Print, "Print"}};
    for (auto [id, text] : list) listButtons->addWidget(addButton(id, text));
    outer->addLayout(listButtons);
  }
  if (kind == console::ConsoleKind::Label) {
    auto* labels = new QHBoxLayout;
    labels->addWidget(new QLabel("Label"));
    labels->addWidget(addButton(ConsoleButton::Pause, "Continue"));
    labels->addWidget(addButton(ConsoleButton::Stop, "Stop"));
    auto* step = new QCheckBox("Step");
    connect(step, &QCheckBox::toggled, this, [this](bool on) {
      if (step_) step_(on);
    });
    labels->addWidget(step);
    labels->addStretch();
    outer->addLayout(labels);
    // addButton creates every button disabled; the label console's Continue and Stop start
    // enabled.
    buttons_[ConsoleButton::Pause]->setEnabled(true);
    buttons_[ConsoleButton::Stop]->setEnabled(true);
  }
  // Only host and label consoles get a tray icon, so the job console minimises normally.
  if (!job && QSystemTrayIcon::isSystemTrayAvailable()) {
    // Minimised, the host and label consoles wait in the tray.
    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip("Click to open directory watcher window");
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r != QSystemTrayIcon::Trigger) return;
      tray_->hide();
      showNormal();
      raise();
      activateWindow();
    });
  }
  progress_ = new QProgressBar;
  progress_->setRange(0, 100);
  outer->addWidget(progress_);
  setCentralWidget(central);

  // The job console has two status parts and the others four; part 1 stretches to fill the bar,
  // and the remaining slots stay null.
  for (int i = 0; i < (job ? 2 : 4); ++i) {
    statusParts_[i] = new QLabel;
    statusBar()->addWidget(statusParts_[i], i == 1 ? 1 : 0);
  }
  statusParts_[0]->setText("Import:");
  // The host consoles' part 2 holds the head's position, "X=%.4f Y=%.4f".
  if (!job) statusParts_[2]->setMinimumWidth(260);

  QMenu* menu = menuBar()->addMenu("&Control");
  // The lambda is used only while the constructor runs, so capturing menu by reference is enough.
  auto action = [&](ConsoleMenu id, const char* text, std::function<void()> fn) {
    QAction* a = menu->addAction(text);
    connect(a, &QAction::triggered, this, [fn = std::move(fn)] { fn(); });
    menus_[id] = a;
  };
  action(ConsoleMenu::OpenServer, "Open Server", [this] { if (logic_) logic_->openServer(); });
  action(ConsoleMenu::CloseServer, "Close Server", [this] { if (logic_) logic_->closeServer(); });
  action(ConsoleMenu::LinkMachine, "Link Machine", [this] { if (logic_) logic_->linkMachine(); });
  action(ConsoleMenu::UnlinkMachine, "UnLink Machine", [this] { if (logic_) logic_->unlinkMachine(); });
  menu->addSeparator();
  if (job) connect(menu->addAction("Print View(&V)..."), &QAction::triggered, this, [this] { printView(); });
  connect(menu->addAction("Setting(&S)..."), &QAction::triggered, this, [this] {
    if (settings_) settings_();
  });
  connect(menu->addAction("Quit(&Q)"), &QAction::triggered, this, [this] { close(); });
  // Arrow keys reach the window, not the focused button.
  qApp->installEventFilter(this);
  // The job console gets a larger window to make room for its eight-column table.
  resize(job ? 900 : 480, job ? 560 : 320);
}

QPushButton* ConsoleWindowWidget::addButton(ConsoleButton id, const QString& text) {
  auto* b = new QPushButton(text);
  // Not an auto default, so Enter reaches the console instead of pressing the focused button.
  b->setAutoDefault(false);
  b->setEnabled(false);
  buttons_[id] = b;
  const JogDirection jog = jogOf(id);
  if (jog != JogDirection::None) {
    // Jog buttons act while held: pressing starts the jog and releasing ends it.
    connect(b, &QPushButton::pressed, this, [this, jog] { if (logic_) logic_->startJog(jog); });
    connect(b, &QPushButton::released, this, [this, jog] {
      // A release stops the jog only if it is still this button's direction, so it cannot end a
      // jog that a key started in another direction.
      if (logic_ && logic_->jogDirection() == jog) logic_->stopJog();
    });
    return b;
  }
  connect(b, &QPushButton::clicked, this, [this, id] {
    // A handler set by onClick takes precedence and runs even when no logic is attached.
    if (auto own = clicks_.find(id); own != clicks_.end()) return own->second();
    if (!logic_) return;
    // Add and Modify open dialogs in this widget; every other button is handed to the logic.
    if (id == ConsoleButton::Add) return addJob();
    if (id == ConsoleButton::Modify) return modifyJob();
    logic_->clicked(id);
  });
  return b;
}

void ConsoleWindowWidget::attach(console::MachineConsole* logic, console::JobConsole* jobs) {
  logic_ = logic;
  jobs_ = jobs;
}

void ConsoleWindowWidget::showStatus(int part, const std::string& text) {
  // Parts outside 0..3, and parts that this kind of console does not have, are ignored.
  if (part >= 0 && part < 4 && statusParts_[part]) statusParts_[part]->setText(q(text));
}

// Every lamp other than Server paints the machine lamp.
void ConsoleWindowWidget::setLamp(Lamp lamp, bool on) { paintLamp(lamp == Lamp::Server ? serverLamp_ : machineLamp_, on); }

void ConsoleWindowWidget::setButtonEnabled(ConsoleButton button, bool enabled) {
  auto it = buttons_.find(button);
  if (it != buttons_.end()) it->second->setEnabled(enabled);
}

void ConsoleWindowWidget::setButtonText(ConsoleButton button, const std::string& text) {
  auto it = buttons_.find(button);
  if (it != buttons_.end()) it->second->setText(q(text));
}

void ConsoleWindowWidget::setMenuEnabled(ConsoleMenu menu, bool enabled) {
  auto it = menus_.find(menu);
  if (it != menus_.end()) it->second->setEnabled(enabled);
}

void ConsoleWindowWidget::setProgress(int percent) { progress_->setValue(percent); }

void ConsoleWindowWidget::setCaption(const std::string& caption) { setWindowTitle(q(caption)); }

void ConsoleWindowWidget::showJobs(const console::JobList& jobs) {
  if (!table_) return;
  // Blocks the table's signals while it is rebuilt, so clearing and reselecting rows do not call
  // selectJob.
  const QSignalBlocker quiet(table_);
  table_->setRowCount(static_cast<int>(jobs.size()));
  for (size_t i = 0; i < jobs.size(); ++i) {
    const console::JobRow& r = jobs.rows()[i];
    // The ID column shows the 1-based position in the list, not a stored number.
    QStringList cells{QString::number(i + 1), q(r.name), q(r.folder)};
    for (const std::string& x : r.x) cells << q(x);
    // Writes eight columns, three fixed cells plus the X values, so each row needs five entries in
    // r.x.
    for (int c = 0; c < 8; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setTextAlignment(Qt::AlignCenter);
      table_->setItem(static_cast<int>(i), c, item);
    }
  }
  // Restores the list's own selection after the rebuild, which had cleared it.
  if (auto sel = jobs.selection()) table_->selectRow(static_cast<int>(*sel));
}

void ConsoleWindowWidget::addJob() {
  if (!jobs_) return;
  const QString path = QFileDialog::getOpenFileName(this, "Add", QString(), "Plt - Hpgl plotter (*.plt *.Plt *.PLT);;All files(*.*) (*)");
  if (path.isEmpty()) return;
  // Qt file dialogs return '/' separators, so the name is the text after the last slash and the
  // folder the text before it.
  const int slash = path.lastIndexOf('/');
  std::array<double, 5> x{};
  // The dialog shows the number the new job will get, one past the current count; cancelling adds
  // nothing.
  if (!editJob(this, static_cast<int>(jobs_->jobs().size()) + 1, path.mid(slash + 1), path.left(slash), x)) return;
  jobs_->addJob(path.toStdString(), x);
}

void ConsoleWindowWidget::printView() {
  if (!jobs_) return;
  auto sel = jobs_->jobs().selection();
  if (!sel) {
    QMessageBox::information(this, "Prompt", "Error: Print-View File Name Can't NULL!");
    return;
  }
  // The file is checked at the moment of viewing, so a job whose file was removed since it was
  // added is reported here.
  const std::string path = jobs_->jobs().rows()[*sel].path();
  if (!fileExists(path)) {
    QMessageBox::information(this, "Prompt", "Error: Pre-View File Isn't Exist!");
    return;
  }
  // The view is modal and is destroyed when exec() returns.
  PrintViewWidget view(path, this);
  view.exec();
}

void ConsoleWindowWidget::modifyJob() {
  if (!jobs_) return;
  auto sel = jobs_->jobs().selection();
  if (!sel) return;
  const console::JobRow& r = jobs_->jobs().rows()[*sel];
  std::array<double, 5> x{};
  // Stored X values are text, so they are parsed back into numbers to prefill the dialog.
  for (size_t i = 0; i < 5; ++i) x[i] = parseReal(r.x[i]);
  if (editJob(this, static_cast<int>(*sel) + 1, q(r.name), q(r.folder), x)) jobs_->modifyJob(*sel, x);
}

bool ConsoleWindowWidget::consoleKey(QKeyEvent* event, bool press) {
  if (!logic_) return false;
  const ConsoleKey key = keyOf(event->key());
  if (key == ConsoleKey::Other) return false;
  // The logic decides whether the key was used; a false result lets Qt handle it as usual.
  return press ? logic_->keyDown(key, event->isAutoRepeat()) : logic_->keyUp(key, event->isAutoRepeat());
}

void ConsoleWindowWidget::keyPressEvent(QKeyEvent* event) {
  if (!consoleKey(event, true)) QMainWindow::keyPressEvent(event);
}

void ConsoleWindowWidget::keyReleaseEvent(QKeyEvent* event) {
  if (!consoleKey(event, false)) QMainWindow::keyReleaseEvent(event);
}

bool ConsoleWindowWidget::eventFilter(QObject* watched, QEvent* event) {
  // Keys of the console are handled before the focused control sees them.
  auto* widget = qobject_cast<QWidget*>(watched);
  // Keys aimed at this window itself are left to keyPressEvent and keyReleaseEvent, so no key is
  // handled twice; keys of other windows are not touched.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && widget && widget != this &&
      widget->window() == this) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A consumed key stops here, so a focused button or table never sees the arrows.
    if (consoleKey(key, event->type() == QEvent::KeyPress)) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void ConsoleWindowWidget::changeEvent(QEvent* event) {
  // Deactivation counts as focus loss because the key release of a held jog key would go to
  // another window.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() && logic_) logic_->focusLost();
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ && !tray_->isVisible()) {
    tray_->setIcon(windowIcon().isNull() ? QApplication::style()->standardIcon(QStyle::SP_ComputerIcon)
                                         : windowIcon());
    tray_->show();
    // Hiding is queued so it runs after the minimise state change has finished.
    QMetaObject::invokeMethod(this, [this] { hide(); }, Qt::QueuedConnection);
  }
  QMainWindow::changeEvent(event);
}

void ConsoleWindowWidget::hideEvent(QHideEvent* event) {
  // A window hidden into the tray also stops any jog.
  if (logic_) logic_->focusLost();
  QMainWindow::hideEvent(event);
}

void ConsoleWindowWidget::closeEvent(QCloseEvent* event) {
  // The filter is removed first so that no key events reach this window while it shuts down.
  qApp->removeEventFilter(this);
  if (logic_) logic_->focusLost();
  event->accept();
  QCoreApplication::exit(0);
}

}  // namespace plotdesk
