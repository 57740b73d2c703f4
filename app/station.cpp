#include "app/station.h"

#include "app/station_services.h"
#include "net/network_services.h"
#include "platform/event_loop.h"
#include "platform/signals.h"
#include "platform/unique_fd.h"
#include "ui/console_view.h"
#include "ui/main_window.h"

namespace plotdesk {


int runStationHeadless(const WindowChoice& choice, const std::string& programFolder, std::ostream& out,
                       std::ostream& err) {
  StopSignals signals;  // before any worker thread starts, so they inherit the mask
  if (!signals.ok()) {
    err << "plotdesk: cannot receive stop signals\n";
    return 1;
  }
  Clock& clock = realClock();
  HeadlessEventLoop loop(clock);
  EngineDisposeFactory engines(programFolder);
  MachineLinkFactory links(programFolder, clock);
  Station station(loop, clock, PipelineSettings::fromStore(programFolder, choice.live), {engines, links, nullptr});
  // The console follows the station's jobs; the window logic runs the rest.
  ConsoleMainView view(out, clock, loop);
  view.watch(station);
  // A problem starting a network service goes to stderr as well as the log.
  NetworkServices network(loop, clock, station, NetworkSettings::fromStore(programFolder),
                          [&](const std::string& text, bool problem) {
                            view.setStatusPart(3, text);
                            if (problem) err << "plotdesk: " << text << std::endl;
                          });
  if (choice.live) network.startEnabled();
  MainWindow window({loop, clock, programFolder, choice.live, station, nullptr, nullptr}, view);
  window.setNetworkSwitches(
      {[&] { return network.toggleStatusServer(); }, [&] { return network.statusServer().isOpen(); }},
      {[&] { return network.togglePlotReceiver(); }, [&] { return network.plotReceiver().isOpen(); }});
  loop.watchReadable(signals.fd(), [&] {
    int sig = signals.take();
    if (sig == 0) return;
    out << "plotdesk: " << (sig == SIGINT ? "interrupted" : "terminated") << ", shutting down" << std::endl;
    loop.unwatch(signals.fd());
    window.close();
  });
  window.open();
  // Announced once the folders exist and the watcher runs, so a file dropped now is seen.
  out << "plotdesk: " << (choice.live ? "server" : "demo") << " station in " << programFolder
      << " (stop with Ctrl-C)" << std::endl;
  int code = loop.run();
  window.close();
  view.unwatch();
  out << "plotdesk: stopped" << std::endl;
  return code;
}

}  // namespace plotdesk
