/*
 * Listens on Net_Port, only on loopback when loopbackOnly() says so. Each accepted connection is
 * kept under a new id, and every read goes through answerPlcBytes, whose replies are sent back.
 * When a connection ends, its client is removed and notifyClientsChanged lets the lamp follow.
 */
#include "console/plc_register_server.h"

#include "platform/net_guard.h"

namespace plotdesk::console {

PlcRegisterServer::PlcRegisterServer(EventLoop& loop, PlcRegisters& registers)
    : loop_(loop), registers_(registers), listener_(loop) {}

PlcRegisterServer::~PlcRegisterServer() { clients_.clear(); }

Status PlcRegisterServer::open(int port) {
  clients_.clear();
  const std::string address = loopbackOnly() ? "127.0.0.1" : "0.0.0.0";
  Status st = listener_.listen(address, port, [this](std::unique_ptr<TcpConnection> c) {
    const int id = nextId_++;
    TcpConnection* conn = c.get();
    clients_[id] = std::move(c);
    conn->start([this, id](std::string_view bytes) { serve(id, bytes); },
                [this, id](const std::string&) {
                  clients_.erase(id);
                  notifyClientsChanged();
                });
    notifyClientsChanged();
  }, 5);
  // Every listen failure shows the same operator text.
  if (!st) return fail("Error: Create Socket fail!");
  return {};
}

void PlcRegisterServer::close() {
  // Clients are cleared before notifying, so hasClients() is already false when the lamp updates.
  clients_.clear();
  listener_.close();
  notifyClientsChanged();
}

void PlcRegisterServer::serve(int id, std::string_view bytes) {
  const std::string request(bytes);  // the connection's buffer may go while we wait
  for (const std::string& reply : answerPlcBytes(request, registers_)) {
    // Answering may wait for the machine; the client may have gone meanwhile.
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    it->second->send(reply);
  }
}

}  // namespace plotdesk::console
