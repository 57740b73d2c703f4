// Control mode in Qt: the console window over the Qt event loop.
#include <QApplication>

#include "app/control.h"
#include "app/link_settings_reader.h"
#include "app/settings_command.h"
#include "config/settings_store.h"
#include "console/job_console.h"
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
  const std::string folder = programFolder;
  if (kind == ConsoleKind::Job) {
    auto j = std::make_unique<JobConsole>(loop, link, waiter, widget, &widget);
    j->setDisposer(engineDisposer([folder] { return engine::readDisposeSettings(SettingsStore(folder).snapshot()); }));
    job = j.get();
    console = std::move(j);
  } else {
    // The window of these consoles has the manual functions; their host
    // command server and labels run in the headless console.
    console = std::make_unique<MachineConsole>(kind, loop, link, waiter, widget);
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
  widget.show();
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
