#pragma once
// A byte transport under a controller: up to three lines to one controller
// (main, remote and, on PCI, the memory line), fixed capabilities, and a
// reconnect after a failure.
//
// Threads: one thread reads while another writes; reconnect, close and
// reopen may run while the other thread is inside read or write. The line
// mask and the error word are atomics; the handles are guarded by a shared
// mutex inside each transport.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/clock.h"

namespace plotdesk::controller {

enum Lines : int { kMainLine = 1, kRemoteLine = 2, kVrLine = 4, kTableLine = 8, kAllLines = -1 };

enum class PortType : int { None = 0, Serial = 1, Usb = 2, Pci = 3, Ethernet = 4 };

// Result of a read or write.
enum class Io { Ok, Failed, Abandoned };

// What a transport gets from its controller.
struct PortEnv {
  Clock* clock = &realClock();
  // True when waits and reconnects must give up (cancel flag, closing).
  std::function<bool()> abandon = [] { return false; };
  // Opens a device file; a seam for tests. Returns a descriptor or -1 (errno set).
  std::function<int(const std::string& path, int flags)> openDevice;
};

class Port {
 public:
  explicit Port(PortEnv env);
  virtual ~Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  virtual int openUsb(int /*device*/, int /*lines*/) { return 0; }
  virtual int openSerial(const char* /*name*/, int /*kind*/, int /*lines*/) { return 0; }
  virtual int openTcpAddress(uint32_t /*hostOrderAddress*/, uint16_t /*port*/, int /*lines*/) { return 0; }
  virtual int openTcpHost(const char* /*host*/, uint16_t /*port*/, int /*lines*/) { return 0; }
  virtual int openPci(int /*card*/, int /*lines*/) { return 0; }
  virtual void close(int lines) = 0;
  // After a failed read or write that began at `seenGeneration`: 1
  // reconnected (or another thread already did since), 0 not (a reconnect
  // is running in another thread, or it was given up).
  virtual int reconnect(uint64_t seenGeneration) = 0;
  virtual int reopen(int lines) = 0;
  virtual PortType portType() const = 0;
  virtual int setLineMode(int /*mode*/, int /*lines*/) { return 0; }
  virtual int blockSize() const = 0;
  virtual int loadBlockSize() const = 0;
  virtual int canDownload() const = 0;
  virtual int canTableTransfer() const { return 0; }
  virtual int canVrTransfer() const { return 0; }
  virtual int isEscapeRemoteChannel() const { return 1; }
  virtual int getTable(int /*first*/, int /*count*/, double* /*out*/) { return 0; }
  virtual int setTable(int /*first*/, int /*count*/, const double* /*values*/) { return 0; }
  virtual int getVr(int /*index*/, double* /*out*/) { return 0; }
  virtual int setVr(int /*index*/, double /*value*/) { return 0; }
  // `length`: room on entry, bytes read on return (0: nothing waiting).
  virtual Io read(int lines, char* buffer, int* length) = 0;
  virtual Io write(int lines, const char* data, int length) = 0;

  bool isOpen(int lines) const { return (openLines_.load() & lines) != 0; }
  int openLines() const { return openLines_.load(); }
  // -1 while a reconnect runs, else 0.
  int errorWord() const { return error_.load(); }
  int portKind() const { return portKind_.load(); }
  // Counts the reconnects, so a failure seen on a line that has been
  // replaced meanwhile does not start another.
  uint64_t generation() const { return generation_.load(); }

 protected:
  // The reconnect shared by USB and Ethernet: only one thread runs it (a
  // second failing thread returns 0 at once); the host hears a notice at
  // start and end and may give up, as may the controller (cancel, close).
  // `attempt` opens `lines` again; `afterFailure` waits before the next try.
  int reconnectLoop(uint64_t seenGeneration, const std::function<bool(int lines)>& attempt,
                    const std::function<void()>& afterFailure);
  bool abandoned() const { return env_.abandon && env_.abandon(); }
  int openDevice(const std::string& path, int flags) const;

  PortEnv env_;
  std::atomic<int> openLines_{0};
  std::atomic<int> error_{0};
  std::atomic<int> portKind_{0};
  std::atomic<uint64_t> generation_{0};
  // Lives as long as the transport, so close never frees it under a reconnect.
  std::mutex reconnectMu_;
};

// Waits until `fd` is ready for `events`, in slices of 50 ms, for at most
// `limitMs` (-1: no limit); Abandoned when `abandon` says so first.
Io waitReady(int fd, short events, int limitMs, const std::function<bool()>& abandon);
// Writes all of `data` to a non-blocking descriptor.
Io writeAll(int fd, const char* data, size_t count, const std::function<bool()>& abandon, bool socket);

}  // namespace plotdesk::controller
