#pragma once
// The PCI transport: MPE and REMOTE device files plus the memory line,
// through which VR variables and the TABLE memory are reached. The driver
// shows 1024 TABLE entries at a time through a window; window entry 1024
// holds the requested window base and entry 1025 the current one.
#include <memory>
#include <shared_mutex>

#include "Controller/port.h"
#include "platform/unique_fd.h"

namespace plotdesk::controller {

// The memory line's calls, a seam for tests. The default uses the device's
// ioctls on the memory descriptor.
class PciMemory {
 public:
  virtual ~PciMemory() = default;
  virtual bool readVr(int fd, int index, float* value);
  virtual bool writeVr(int fd, int index, float value);
  // Window entries first..last into `values`.
  virtual bool readWindow(int fd, int first, int last, float* values);
  virtual bool writeWindow(int fd, const int* entries, const float* values, int count);
};

class PciPort final : public Port {
 public:
  static constexpr int kWindow = 1024;
  static constexpr int kRequestedBaseEntry = 1024;
  static constexpr int kCurrentBaseEntry = 1025;
  static constexpr int kHighestBase = 30976;

  // `memory` defaults to the device's ioctls.
  explicit PciPort(PortEnv env, std::unique_ptr<PciMemory> memory = nullptr);
  ~PciPort() override;

  int openPci(int card, int lines) override;
  void close(int lines) override;
  int reconnect(uint64_t) override { return 0; }
  int reopen(int lines) override;
  PortType portType() const override { return PortType::Pci; }
  int blockSize() const override { return 160; }
  int loadBlockSize() const override { return 32; }
  int canDownload() const override { return 1; }
  int canTableTransfer() const override { return 1; }
  int canVrTransfer() const override { return 1; }
  int isEscapeRemoteChannel() const override { return 0; }
  int getTable(int first, int count, double* out) override;
  int setTable(int first, int count, const double* values) override;
  int getVr(int index, double* out) override;
  int setVr(int index, double value) override;
  Io read(int lines, char* buffer, int* length) override;
  Io write(int lines, const char* data, int length) override;

 private:
  bool openLine(int card, int bit);
  bool currentBase(int* base);
  bool setWindowBase(int base);
  // Moves the window as needed and runs `chunkFn(offset, index, chunk)` per chunk.
  template <class ChunkFn>
  int walkTable(int first, int count, ChunkFn chunkFn);

  std::unique_ptr<PciMemory> memory_;
  std::shared_mutex mu_;  // guards the descriptors
  UniqueFd main_, remote_, memoryFd_;
  std::atomic<int> card_{-1};
};

}  // namespace plotdesk::controller
