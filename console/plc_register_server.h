#pragma once
// The job console's server on Net_Port: Modbus TCP frames from PLCs
// (plc_frames.h), every client on the event loop. A client whose connection
// ends is dropped at once and the lamp follows.
#include <map>
#include <memory>

#include "console/machine_console.h"
#include "console/plc_frames.h"
#include "platform/tcp_listener.h"

namespace plotdesk::console {

class PlcRegisterServer final : public ConsoleServer {
 public:
  PlcRegisterServer(EventLoop& loop, PlcRegisters& registers);
  ~PlcRegisterServer() override;

  Status open(int port) override;
  void close() override;
  bool isOpen() const override { return listener_.isListening(); }
  bool hasClients() const override { return !clients_.empty(); }
  size_t clientCount() const { return clients_.size(); }
  int port() const { return listener_.port(); }

 private:
  void serve(int id, std::string_view bytes);

  EventLoop& loop_;
  PlcRegisters& registers_;
  TcpListener listener_;
  std::map<int, std::unique_ptr<TcpConnection>> clients_;
  int nextId_ = 0;
};

}  // namespace plotdesk::console
