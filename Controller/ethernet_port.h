#pragma once
// The Ethernet transport: the main line on the caller's TCP port, the
// remote line on TCP port 3240 of the same address. Connects wait at most
// 5 s; reads never wait; a reconnect retries every 100 ms.
#include <optional>
#include <shared_mutex>

#include "Controller/port.h"
#include "platform/unique_fd.h"

namespace plotdesk::controller {

class EthernetPort final : public Port {
 public:
  static constexpr uint16_t kRemotePort = 3240;
  static constexpr int kConnectLimitMs = 5000;
  using Port::Port;
  ~EthernetPort() override;

  int openTcpAddress(uint32_t hostOrderAddress, uint16_t port, int lines) override;
  int openTcpHost(const char* host, uint16_t port, int lines) override;
  void close(int lines) override;
  int reconnect(uint64_t seenGeneration) override;
  int reopen(int lines) override;
  PortType portType() const override { return PortType::Ethernet; }
  int blockSize() const override { return 64; }
  int loadBlockSize() const override { return 64; }
  int canDownload() const override { return 1; }
  Io read(int lines, char* buffer, int* length) override;
  Io write(int lines, const char* data, int length) override;

 private:
  UniqueFd connectTo(uint32_t address, uint16_t port);

  std::shared_mutex mu_;  // guards the sockets
  UniqueFd main_, remote_;
  std::atomic<uint32_t> address_{0};
  std::atomic<uint16_t> port_{0};
};

// Resolves a host name or dotted IPv4 address; the address in host order.
std::optional<uint32_t> resolveIpv4(const char* host);

}  // namespace plotdesk::controller
