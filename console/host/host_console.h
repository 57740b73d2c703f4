#pragma once
// The host console: the machine console driven by a host program over the
// host command server, printing files the host names in the shared folder.
#include <memory>
#include <string>

#include "console/host/host_server.h"
#include "console/machine_console.h"

namespace plotdesk::console {

class HostConsole : public MachineConsole, public HostConsolePort {
 public:
  HostConsole(EventLoop& loop, CommandLink& link, LoopWaiter& waiter, ConsoleView& view,
              ConsoleKind kind = ConsoleKind::Host);
  ~HostConsole() override;

  // The server while it is open (tests); null when closed.
  HostCommandServer* hostServer();
  // Where the server listens ("": every interface, loopback under the guard).
  void setListenAddress(std::string address) { listenAddress_ = std::move(address); }

  // Waits until the machine is idle after a cut: VR(580) read (100 tries,
  // 100 ms apart), again every 200 ms while it is not 0. 0 when idle, 2 when
  // it could not be read, the link was lost or the console closes.
  int waitUntilIdle();

 protected:
  // HostConsolePort.
  bool printing() const override { return busy(); }
  // The host console's print: the file is sent, then the machine is waited
  // for until idle. Missing or refused files tell the host nothing.
  PrintReply printFile(const std::string& path) override;
  void showConsoleStatus(int code) override { MachineConsole::showStatus(code); }
  // Status bar part 2 holds the head's position.
  static constexpr int kPositionPart = 2;
  void showPosition(const std::string& text) override;
  void showServerText(int stringId, const std::string& english) override;
  void hostsConnected(bool any) override;

  HostConsoleKind hostKind() const;

 private:
  class ServerAdapter;
  ServerAdapter* adapter_ = nullptr;  // owned by the machine console
  std::string listenAddress_;
};

}  // namespace plotdesk::console
