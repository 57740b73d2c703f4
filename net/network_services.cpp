/*
 * Reads the network keys and switches the status server and the plot receiver on and off. Each set
 * call returns at once when the service is already in the requested state, and it reports a real
 * change or a failure through the Report callback. That callback's problem flag is true only when
 * a service fails to open.
 */
#include "net/network_services.h"

#include "config/settings_store.h"
#include "platform/net_guard.h"

namespace plotdesk {

NetworkSettings NetworkSettings::fromStore(const std::string& programFolder) {
  const SettingsSnapshot store = SettingsStore(programFolder).snapshot();
  NetworkSettings s;
  s.statusPort = store.Status_Port();
  // Only a stored value of exactly 1 enables a service; any other value leaves it off.
  s.statusServerEnabled = store.Status_Server_Enabled() == 1;
  s.receiverAddress = store.Ethernet_IP();
  s.receiverPort = store.Ethernet_Port();
  s.plotReceiverEnabled = store.Plot_Receiver_Enabled() == 1;
  return s;
}

NetworkServices::NetworkServices(EventLoop& loop, Clock& clock, Station& station, NetworkSettings settings,
                                 Report report)
    : station_(station),
      settings_(std::move(settings)),
      report_(std::move(report)),
      status_(loop, station),
      receiver_(loop, clock) {
  // The receiver asks the station for the watch folder at each received file, so it follows a
  // folder changed after open.
  receiver_.setWatchFolderSource([this] { return station_.settings().watchFolder; });
}

void NetworkServices::startEnabled() {
  if (settings_.statusServerEnabled) setStatusServer(true);
  if (settings_.plotReceiverEnabled) setPlotReceiver(true);
}

// The toggles derive the new state from isOpen and return whatever the set call reports
// afterwards.
bool NetworkServices::toggleStatusServer() { return setStatusServer(!status_.isOpen()); }
bool NetworkServices::togglePlotReceiver() { return setPlotReceiver(!receiver_.isOpen()); }

bool NetworkServices::setStatusServer(bool on) {
  if (!on) {
    // The close message appears only when the service was open, but close runs in every case, so
    // switching off twice is harmless.
    if (status_.isOpen()) report_("Server closed! (status server)", false);
    status_.close();
    return false;
  }
  if (status_.isOpen()) return true;
  // Every address, except where only loopback is allowed (tests, demos).
  const char* address = loopbackOnly() ? "127.0.0.1" : "0.0.0.0";
  if (Status s = status_.open(settings_.statusPort, address); !s) {
    report_(statusServerBindMessage(settings_.statusPort, s.error()), true);
    return false;
  }
  report_("Server Opened. (status server on port " + std::to_string(status_.port()) + ")", false);
  return true;
}

bool NetworkServices::setPlotReceiver(bool on) {
  if (!on) {
    if (receiver_.isOpen()) report_("Server closed! (plot receiver)", false);
    receiver_.close();
    return false;
  }
  if (receiver_.isOpen()) return true;
  // This text holds the configured port and serves only the error report. The success message uses
  // receiver_.port(), the port actually bound, which differs when 0 asked for any free port.
  const std::string where = settings_.receiverAddress + ":" + std::to_string(settings_.receiverPort);
  if (Status s = receiver_.open(settings_.receiverAddress, settings_.receiverPort, station_.settings().watchFolder);
      !s) {
    report_("Error: Create Socket fail! (plot receiver on " + where + ": " + s.error() +
                "; Ethernet_IP must be an address of this machine)",
            true);
    return false;
  }
  report_("Server Opened. (plot receiver on " + settings_.receiverAddress + ":" + std::to_string(receiver_.port()) +
              ")",
          false);
  return true;
}

}  // namespace plotdesk
