#pragma once
// The network services of a server station: the status server and the plot
// receiver, switched on with the station when their keys say so, and on and
// off by the operator for the running session.
#include <functional>
#include <string>

#include "net/plot_receiver.h"
#include "net/status_server.h"

namespace plotdesk {

struct NetworkSettings {
  int statusPort = kDefaultStatusPort;          // Status_Port
  bool statusServerEnabled = false;             // Status_Server_Enabled
  std::string receiverAddress = "192.168.1.100";  // Ethernet_IP
  int receiverPort = 23;                        // Ethernet_Port
  bool plotReceiverEnabled = false;             // Plot_Receiver_Enabled
  static NetworkSettings fromStore(const std::string& programFolder);
};

class NetworkServices {
 public:
  // Every switch is reported: the text, and whether it is a problem (a
  // service that could not start).
  using Report = std::function<void(const std::string& text, bool problem)>;

  NetworkServices(EventLoop& loop, Clock& clock, Station& station, NetworkSettings settings, Report report);

  // Starts the services whose keys are on.
  void startEnabled();
  // Each returns whether the service is on afterwards.
  bool toggleStatusServer();
  bool togglePlotReceiver();
  bool setStatusServer(bool on);
  bool setPlotReceiver(bool on);

  StatusServer& statusServer() { return status_; }
  PlotReceiver& plotReceiver() { return receiver_; }

 private:
  Station& station_;
  NetworkSettings settings_;
  Report report_;
  StatusServer status_;
  PlotReceiver receiver_;
};

}  // namespace plotdesk
