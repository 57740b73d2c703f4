// Control mode in Qt: the console window over the Qt event loop.
#include <QApplication>

#include "app/control.h"
#include "app/settings_command.h"
#include "config/settings_store.h"
#include "console/job_console.h"
#include "console/label/label_console.h"
#include "console/tcp_command_link.h"
#include "ui/qt/console_window_widget.h"
#include "ui/qt/qt_event_loop.h"
#include "ui/qt/settings_dialog_widget.h"

namespace plotdesk {

int runControlWindowQt(const std::string& programFolder) {
  using namespace console;
  Clock& clock = realClock();
  QtEventLoop loop;
  QtLoopWaiter waiter(clock);
  TcpCommandLink link(loop, waiter);
  const ConsoleSettings settings = readConsoleSettings(SettingsStore(programFolder).snapshot());
  const ConsoleKind kind = consoleKindFor(settings.controlMacType);
  ConsoleWindowWidget widget(kind);
  ConsoleParts parts = makeConsole(kind, programFolder, loop, link, waiter, widget, &widget, clock,
                                   [&widget](const std::string& error) { widget.showStatus(1, error); });
  std::unique_ptr<MachineConsole>& console = parts.console;
  JobConsole* job = parts.job;
  LabelConsole* label = parts.label;
  const std::string folder = programFolder;
  console->applySettings(settings);
  widget.attach(console.get(), job);
  // Saved settings take effect through a fresh start, as in the main window.
  bool restart = false;
  widget.onSettings([&] {
    if (!runSettingsDialog(folder, &widget)) return;
    restart = true;
    loop.quit(0);
  });
  if (label) {
    widget.onClick(ConsoleButton::Pause, [label] { label->pausePressed(); });
    widget.onClick(ConsoleButton::Stop, [label] { label->stopPressed(); });
    widget.onStep([label](bool on) { label->setStep(on); });
    // The Pause button's caption follows the label run.
    loop.startTimer(EventLoop::privateTimerId(), std::chrono::milliseconds(200), [label, &widget] {
      if (!label->pauseCaption().empty()) widget.setButtonText(ConsoleButton::Pause, label->pauseCaption());
    });
  }
  // Hidden in the tray is not closed: only closing the window ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  if (kind != ConsoleKind::Job && settings.autoMinShow) {
    widget.showMinimized();
  } else {
    widget.show();
  }
  loop.post([&] {
    console->start(
        versionCaption(PLOTDESK_VERSION_MAJOR, PLOTDESK_VERSION_MINOR, PLOTDESK_VERSION_PATCH, programFileTime()));
  });
  const int code = loop.run();
  widget.attach(nullptr, nullptr);
  console->close();
  if (job) job->waitForPrint();
  if (restart) requestRestart();
  return code;
}

}  // namespace plotdesk
