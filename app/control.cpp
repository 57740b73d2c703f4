/*
 * Builds and runs the machine control console. makeConsole creates the job, host or label console
 * for the configured kind and wires in callbacks that each read a fresh settings snapshot from the
 * program folder, so edits to the files take effect at the next dispose, print or send.
 * runControlHeadless drives that console on a headless event loop, where stop signals and typed
 * operator lines arrive as readable-fd events. After the loop ends, the console is closed, a
 * running print is waited for and queued work is run before the console is destroyed.
 */
#include "app/control.h"

#include <signal.h>
#include <unistd.h>

#include <memory>

#include "app/link_settings_reader.h"
#include "config/settings_store.h"
#include "console/host/host_console.h"
#include "console/job_console.h"
#include "console/label/label_settings.h"
#include "console/tcp_command_link.h"
#include "console/text_console.h"
#include "engine/dispose_settings.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/unique_fd.h"

#ifndef PLOTDESK_VERSION_MAJOR
// A build that does not define the version shows 0.0.0 in the caption.
#define PLOTDESK_VERSION_MAJOR 0
#define PLOTDESK_VERSION_MINOR 0
#define PLOTDESK_VERSION_PATCH 0
#endif

namespace plotdesk {

namespace {

std::string versionSuffix() {
  return console::versionCaption(PLOTDESK_VERSION_MAJOR, PLOTDESK_VERSION_MINOR, PLOTDESK_VERSION_PATCH,
                                 console::programFileTime());
}

// The label console's buttons, typed: "continue", "pause", "stop", "step on", "step off".
std::string labelCommand(std::string what, console::LabelConsole& label) {
  // A CR left by a CRLF terminal is dropped, so "pause\r" still matches.
  if (!what.empty() && what.back() == '\r') what.pop_back();
  const bool running = label.controls().running;
  if (what == "continue" || what == "pause") {
    // pausePressed toggles, so it is pressed only when the current state differs from the one
    // asked for; "pause" while already paused does nothing and answers "paused".
    if (running != (what == "continue")) label.pausePressed();
    // The answer reads the state again after the press rather than assuming the toggle took
    // effect.
    return label.controls().running ? "running" : "paused";
  }
  if (what == "stop") {
    label.stopPressed();
    return "stopped";
  }
  if (what == "step on" || what == "step off") {
    label.setStep(what == "step on");
    return what;
  }
  return "unknown label command (continue, pause, stop, step on, step off)";
}

}  // namespace

ConsoleParts makeConsole(console::ConsoleKind kind, const std::string& programFolder, EventLoop& loop,
                         console::CommandLink& link, console::LoopWaiter& waiter, console::ConsoleView& view,
                         console::JobListView* listView, Clock& clock,
                         std::function<void(const std::string&)> printerError) {
  using namespace console;
  ConsoleParts parts;
  // The folder is copied by value into each lambda below, so the callbacks do not depend on the
  // caller's string.
  const std::string folder = programFolder;
  if (kind == ConsoleKind::Job) {
    auto j = std::make_unique<JobConsole>(loop, link, waiter, view, listView);
    // The disposer reads the dispose settings at each call rather than once here.
    j->setDisposer(engineDisposer([folder] { return engine::readDisposeSettings(SettingsStore(folder).snapshot()); }));
    // The raw pointer is taken before the move; moving a unique_ptr does not move the object, so
    // job keeps pointing into parts.console.
    parts.job = j.get();
    parts.console = std::move(j);
  } else if (kind == ConsoleKind::Host) {
    parts.console = std::make_unique<HostConsole>(loop, link, waiter, view);
  } else {
    auto l = std::make_unique<LabelConsole>(loop, link, waiter, view,
                                            [folder, &clock, printerError = std::move(printerError)] {
                                              std::string error;
                                              auto printer = makeLabelPrinter(SettingsStore(folder).snapshot(),
                                                                              clock, &error);
                                              if (!error.empty() && printerError) printerError(error);
                                              return printer;
                                            });
    l->setPrintSettings([folder] { return readLabelPrintSettings(SettingsStore(folder).snapshot()); });
    parts.label = l.get();
    parts.console = std::move(l);
  }
  // Every console kind gets the same sender, and its link settings are read afresh for each send.
  parts.console->setSender(registrySender([folder] {
    LinkContext c;
    c.settings = readLinkSettings(folder);
    return c;
  }));
  return parts;
}

int runControlHeadless(const std::string& programFolder, int inFd, std::ostream& out, std::ostream& err) {
  using namespace console;
  StopSignals signals;
  // Without the signal fd the loop could not be stopped, so the run is refused with exit code 1.
  if (!signals.ok()) {
    err << "plotdesk: cannot receive stop signals\n";
    return 1;
  }
  Clock& clock = realClock();
  HeadlessEventLoop loop(clock);
  HeadlessLoopWaiter waiter(loop, clock);
  TcpCommandLink link(loop, waiter);
  TextConsoleView view(out, clock);

  SettingsStore store(programFolder);
  const ConsoleSettings settings = readConsoleSettings(store.snapshot());
  const ConsoleKind kind = consoleKindFor(settings.controlMacType);
  // A job console keeps the view's default server lamp name.
  if (kind != ConsoleKind::Job) view.setServerLampName("SW:");
  ConsoleParts parts = makeConsole(kind, programFolder, loop, link, waiter, view, &view, clock,
                                   [&view](const std::string& error) { view.line("plotdesk: " + error); });
  std::unique_ptr<MachineConsole>& console = parts.console;
  JobConsole* job = parts.job;
  LabelConsole* label = parts.label;
  console->applySettings(settings);

  loop.watchReadable(signals.fd(), [&] {
    // take() returning 0 means no stop signal was pending. The fd is unwatched before quitting so
    // it is not reported again.
    if (signals.take() == 0) return;
    loop.unwatch(signals.fd());
    loop.quit(0);
  });
  // Operator commands, one per line; the end of the input leaves the
  // console running (a PLC-driven station needs no operator).
  std::string typed;
  if (inFd >= 0) {
    loop.watchReadable(inFd, [&] {
      char buf[512];
      ssize_t n = ::read(inFd, buf, sizeof buf);
      // End of input or a read error only stops watching the input; the console keeps running
      // until a stop signal.
      if (n <= 0) {
        loop.unwatch(inFd);
        return;
      }
      // A read may split or join lines, so bytes are buffered and only complete lines are handled;
      // a trailing partial line waits for more input.
      typed.append(buf, static_cast<size_t>(n));
      size_t end;
      while ((end = typed.find('\n')) != std::string::npos) {
        const std::string line = typed.substr(0, end);
        typed.erase(0, end + 1);
        if (line == "quit" || line == "quit\r") {
          loop.quit(0);
          return;
        }
        // "label ..." lines go to the label console only when one exists; otherwise they reach
        // runConsoleCommand like any other line.
        if (label && line.rfind("label ", 0) == 0) {
          view.line("> " + line + ": " + labelCommand(line.substr(6), *label));
          continue;
        }
        const std::string answer = runConsoleCommand(line, *console, job);
        // A command with an empty answer prints nothing.
        if (!answer.empty()) view.line("> " + line + ": " + answer);
      }
    });
  }
  out << "plotdesk: control console (" << (kind == ConsoleKind::Job ? "job" : kind == ConsoleKind::Host ? "host" : "label")
      << "), machine " << settings.ethernetIp << ":" << settings.ethernetPort << ", server port " << settings.netPort
      << " (stop with Ctrl-C)" << std::endl;
  console->start(versionSuffix());
  // If a quit was already requested while the console started, the loop is not entered and the
  // exit code is 0.
  const int code = loop.quitRequested() ? 0 : loop.run();
  // Shutdown order: stop reading input, close the console, wait for a job print, then run
  // callbacks still queued while the console is alive, and only then destroy it.
  if (inFd >= 0) loop.unwatch(inFd);
  console->close();
  if (job) job->waitForPrint();
  loop.runPending();
  console.reset();
  out << "plotdesk: stopped" << std::endl;
  return code;
}

}  // namespace plotdesk
