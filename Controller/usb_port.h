#pragma once
// The USB transport: the MPE and REMOTE device files of one device number.
// A reconnect tries the next device numbers in turn (wrapping at 16) until
// one opens or it is given up.
#include <shared_mutex>

#include "Controller/port.h"
#include "platform/unique_fd.h"

namespace plotdesk::controller {

class UsbPort final : public Port {
 public:
  static constexpr int kDevices = 16;
  using Port::Port;
  ~UsbPort() override;

  int openUsb(int device, int lines) override;
  void close(int lines) override;
  int reconnect(uint64_t seenGeneration) override;
  int reopen(int lines) override;
  PortType portType() const override { return PortType::Usb; }
  int blockSize() const override { return 32; }
  int loadBlockSize() const override { return 32; }
  int canDownload() const override { return 0; }
  Io read(int lines, char* buffer, int* length) override;
  Io write(int lines, const char* data, int length) override;

  int deviceNumber() const { return device_.load(); }

 private:
  bool openLine(int device, int bit);

  std::shared_mutex mu_;  // guards the descriptors
  UniqueFd main_, remote_;
  std::atomic<int> device_{-1};
};

}  // namespace plotdesk::controller
