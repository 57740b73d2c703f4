/*
 * Runs the client without a display. A headless event loop drives the client window and a console
 * view prints it. The loop ends with 0 on a stop signal, and with 1 when the link fails or later
 * ends.
 */
#include "app/client.h"

#include <signal.h>
#include <unistd.h>

#include "net/client_window.h"
#include "platform/event_loop.h"
#include "platform/signals.h"
#include "platform/unique_fd.h"

namespace plotdesk {

int runClientHeadless(const std::string& programFolder, std::ostream& out, std::ostream& err) {
  StopSignals signals;
  if (!signals.ok()) {
    err << "plotdesk: cannot receive stop signals\n";
    return 1;
  }
  Clock& clock = realClock();
  HeadlessEventLoop loop(clock);
  ConsoleClientView view(out, clock);
  ClientWindow window(loop, programFolder, view);
  window.open();
  loop.watchReadable(signals.fd(), [&] {
    // A wake with no pending signal is ignored; the first real signal stops the watch and quits
    // with 0.
    if (signals.take() == 0) return;
    loop.unwatch(signals.fd());
    loop.quit(0);
  });
  out << "plotdesk: client of " << view.text(client_ids::kServerIp) << ":" << view.text(client_ids::kServerPort)
      << " (stop with Ctrl-C)" << std::endl;
  int code = 0;
  if (!window.link()) {
    err << "plotdesk: cannot link to the server " << view.text(client_ids::kServerIp) << ":"
        << view.text(client_ids::kServerPort) << "\n";
    code = 1;
  } else {
    // Watch the state: a link that fails or ends stops the headless client.
    auto poll = EventLoop::privateTimerId();
    // Checks the link state every 100 ms; Unlinked means the link failed or ended.
    loop.startTimer(poll, std::chrono::milliseconds(100), [&] {
      if (window.state() == StatusClient::State::Unlinked) {
        err << "plotdesk: the link to the server ended\n";
        loop.quit(1);
      }
    });
    code = loop.run();
    loop.stopTimer(poll);
  }
  // Unlinks on every path, whether or not the link was made.
  window.unlink();
  out << "plotdesk: stopped" << std::endl;
  return code;
}

}  // namespace plotdesk
