// Control mode in Qt: the console window over the Qt event loop.
#include <QApplication>

#include "app/control.h"
#include "app/link_settings_reader.h"
#include "app/settings_command.h"
#include "config/settings_store.h"
#include "console/host/host_console.h"
#include "console/job_console.h"
#include "console/label/label_console.h"
#include "console/label/label_settings.h"
#include "console/tcp_command_link.h"
#include "engine/dispose_settings.h"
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
  std::unique_ptr<MachineConsole> console;
  JobConsole* job = nullptr;
  LabelConsole* label = nullptr;
  const std::string folder = programFolder;
  if (kind == ConsoleKind::Job) {
    auto j = std::make_unique<JobConsole>(loop, link, waiter, widget, &widget);
    j->setDisposer(engineDisposer([folder] { return engine::readDisposeSettings(SettingsStore(folder).snapshot()); }));
    job = j.get();
    console = std::move(j);
  } else if (kind == ConsoleKind::Host) {
    console = std::make_unique<HostConsole>(loop, link, waiter, widget);
  } else {
    auto l = std::make_unique<LabelConsole>(loop, link, waiter, widget, [folder, &clock, &widget] {
      std::string error;
      auto printer = makeLabelPrinter(SettingsStore(folder).snapshot(), clock, &error);
      if (!error.empty()) widget.showStatus(1, error);
      return printer;
    });
    l->setPrintSettings([folder] { return readLabelPrintSettings(SettingsStore(folder).snapshot()); });
    label = l.get();
    console = std::move(l);
  }
  console->setSender(registrySender([folder] {
    LinkContext c;
    c.settings = readLinkSettings(folder);
    return c;
  }));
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
