#pragma once
// The Qt view of the machine control console: lamps as coloured labels,
// the machine buttons (the jog buttons act while held), arrow and function
// keys, the job list of the job console with its buttons, the menus and the
// status bar. A jog stops when the window loses the focus, is deactivated or
// hidden, since the key release may never come.
#include <QMainWindow>
#include <map>

#include "console/job_console.h"
#include "console/machine_console.h"

class QAction;
class QLabel;
class QProgressBar;
class QSystemTrayIcon;
class QPushButton;
class QTableWidget;

namespace plotdesk {

// Waits of the console keep the Qt event loop running.
class QtLoopWaiter final : public console::LoopWaiter {
 public:
  explicit QtLoopWaiter(Clock& clock) : clock_(clock) {}
  Clock& clock() override { return clock_; }
  bool waitUntil(const std::function<bool()>& done, Clock::Ms limit) override;

 private:
  Clock& clock_;
};

class ConsoleWindowWidget final : public QMainWindow, public console::ConsoleView, public console::JobListView {
 public:
  explicit ConsoleWindowWidget(console::ConsoleKind kind);
  void attach(console::MachineConsole* logic, console::JobConsole* jobs);
  // "Setting(&S)...": what the program does for it.
  void onSettings(std::function<void()> fn) { settings_ = std::move(fn); }
  // What a button of another console does (label Pause and Stop), and the Step box.
  void onClick(console::ConsoleButton button, std::function<void()> fn) { clicks_[button] = std::move(fn); }
  void onStep(std::function<void(bool)> fn) { step_ = std::move(fn); }
  void setButtonText(console::ConsoleButton button, const std::string& text);

  void showStatus(int part, const std::string& text) override;
  void setLamp(console::Lamp lamp, bool on) override;
  void setButtonEnabled(console::ConsoleButton button, bool enabled) override;
  void setMenuEnabled(console::ConsoleMenu menu, bool enabled) override;
  void setProgress(int percent) override;
  void setCaption(const std::string& caption) override;
  void showJobs(const console::JobList& jobs) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QPushButton* addButton(console::ConsoleButton id, const QString& text);
  void addJob();
  void printView();
  void modifyJob();
  bool consoleKey(QKeyEvent* event, bool press);

  console::ConsoleKind kind_;
  console::MachineConsole* logic_ = nullptr;
  console::JobConsole* jobs_ = nullptr;
  std::map<console::ConsoleButton, QPushButton*> buttons_;
  std::map<console::ConsoleMenu, QAction*> menus_;
  QLabel* serverLamp_ = nullptr;
  QLabel* machineLamp_ = nullptr;
  QLabel* statusParts_[4] = {};
  QTableWidget* table_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::function<void()> settings_;
  std::map<console::ConsoleButton, std::function<void()>> clicks_;
  std::function<void(bool)> step_;
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace plotdesk
