/*
 * Implements the PCI transport over per-card device files: one for the main line, one for the
 * remote line, and one memory file that serves both the VR and table lines. PciMemory turns VR and
 * table requests into driver ioctls. PciPort opens each file exclusively and installs it under mu_
 * held exclusively. Reads, writes and memory access hold mu_ shared. Table entries are reached
 * through a window of kWindow entries. walkTable reads the window base, moves it through a request
 * register when needed, and hands each chunk to a callback that reads or writes window-relative
 * entries.
 */
#include "Controller/pci_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>
#include <vector>

#include "Controller/device_ioctl.h"
#include "Controller/device_line.h"
#include "Controller/device_paths.h"
#include "Controller/hooks.h"

namespace plotdesk::controller {
namespace {

// errno is printed in hexadecimal.
void traceError() {
  char text[32];
  std::snprintf(text, sizeof text, "Error = %lx\n", static_cast<unsigned long>(errno));
  trace(text);
}

}  // namespace

// The request carries the index twice, as McVrRead's layout expects, and the value is only written
// back on success.
bool PciMemory::readVr(int fd, int index, float* value) {
  McVrRead request{index, index, 0.0f};
  if (::ioctl(fd, kMcReadVr, &request) != 0) return false;
  *value = request.value;
  return true;
}

bool PciMemory::writeVr(int fd, int index, float value) {
  McVrWrite request{index, value};
  return ::ioctl(fd, kMcWriteVr, &request) == 0;
}

// The driver fills last - first + 1 floats at `values`, so the caller must provide that much room.
bool PciMemory::readWindow(int fd, int first, int last, float* values) {
  McTableRead request{first, last, reinterpret_cast<uint64_t>(values)};
  return ::ioctl(fd, kMcReadTable, &request) == 0;
}

// The vector is sized with exactly `count` pairs, and an allocation failure is traced and reported
// as false.
bool PciMemory::writeWindow(int fd, const int* entries, const float* values, int count) {
  std::vector<McTablePair> pairs;
  try {
    pairs.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    trace("Error assigning memory = 0\n");
    return false;
  }
  for (int i = 0; i < count; ++i) pairs[static_cast<size_t>(i)] = {entries[i], values[i]};
  McTableWrite request{static_cast<uint32_t>(count), 0, reinterpret_cast<uint64_t>(pairs.data())};
  return ::ioctl(fd, kMcWriteTable, &request) == 0;
}

// A null `memory` gets the ioctl-backed default, so tests can pass in their own PciMemory.
PciPort::PciPort(PortEnv env, std::unique_ptr<PciMemory> memory)
    : Port(std::move(env)), memory_(memory ? std::move(memory) : std::make_unique<PciMemory>()) {}

PciPort::~PciPort() { close(kAllLines); }

// The memory file is reached with bit kVrLine | kTableLine, which lands in the last branch.
// takeDevice closes the descriptor itself when the lock is refused.
bool PciPort::openLine(int card, int bit) {
  Device device = bit == kMainLine ? Device::PciMain : bit == kRemoteLine ? Device::PciRemote : Device::PciMemory;
  int fd = openDevice(devicePath(device, card), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 || !takeDevice(fd)) {
    trace(std::to_string(errno) + "\n");
    return false;
  }
  std::unique_lock lock(mu_);
  if (bit == kMainLine) {
    main_.reset(fd);
  } else if (bit == kRemoteLine) {
    remote_.reset(fd);
  } else {
    memoryFd_.reset(fd);
  }
  card_.store(card);
  openLines_.fetch_or(bit);
  return true;
}

// Lines open in the order main, remote, memory, and the first failure returns 0. Lines opened
// before it stay open.
int PciPort::openPci(int card, int lines) {
  if ((lines & kMainLine) && !isOpen(kMainLine) && !openLine(card, kMainLine)) return 0;
  if ((lines & kRemoteLine) && !isOpen(kRemoteLine) && !openLine(card, kRemoteLine)) return 0;
  if ((lines & (kVrLine | kTableLine)) && !isOpen(kVrLine | kTableLine) &&
      !openLine(card, kVrLine | kTableLine)) {
    return 0;
  }
  return 1;
}

// card_ becomes -1 once no line is open, which makes reopen refuse.
void PciPort::close(int lines) {
  std::unique_lock lock(mu_);
  if (lines & kMainLine) {
    main_.reset();
    openLines_.fetch_and(~kMainLine);
  }
  if (lines & kRemoteLine) {
    remote_.reset();
    openLines_.fetch_and(~kRemoteLine);
  }
  if (lines & (kVrLine | kTableLine)) {
    memoryFd_.reset();
    openLines_.fetch_and(~(kVrLine | kTableLine));
  }
  if (openLines_.load() == 0) card_.store(-1);
}

int PciPort::reopen(int lines) {
  int card = card_.load();
  if (openLines_.load() == 0 || card < 0) return 0;
  return openPci(card, lines);
}

// A requested line that is not open fails the call. "Nothing waiting" is Ok with *length 0. Each
// line reads from buffer[0], so with both lines requested the length is the remote line's.
Io PciPort::read(int lines, char* buffer, int* length) {
  std::shared_lock lock(mu_);
  int room = *length;
  *length = 0;
  for (int bit : {kMainLine, kRemoteLine}) {
    if (!(lines & bit)) continue;
    if (!isOpen(bit)) return Io::Failed;
    int n = room;
    Io r = readDeviceLine((bit == kMainLine ? main_ : remote_).get(), buffer, &n);
    if (r != Io::Ok) return r;
    *length = n;
  }
  return Io::Ok;
}

Io PciPort::write(int lines, const char* data, int length) {
  std::shared_lock lock(mu_);
  for (int bit : {kMainLine, kRemoteLine}) {
    if (!(lines & bit)) continue;
    if (!isOpen(bit)) return Io::Failed;
    Io r = writeAll((bit == kMainLine ? main_ : remote_).get(), data, static_cast<size_t>(length), env_.abandon, false);
    if (r != Io::Ok) return r;
  }
  return Io::Ok;
}

// The float from the driver widens to double without loss.
int PciPort::getVr(int index, double* out) {
  if (!out) return 0;
  std::shared_lock lock(mu_);
  if (!isOpen(kVrLine)) return 0;
  float value = 0.0f;
  if (!memory_->readVr(memoryFd_.get(), index, &value)) {
    traceError();
    return 0;
  }
  *out = value;
  return 1;
}

// The value is narrowed to float before it reaches the driver.
int PciPort::setVr(int index, double value) {
  std::shared_lock lock(mu_);
  if (!isOpen(kVrLine)) return 0;
  if (!memory_->writeVr(memoryFd_.get(), index, static_cast<float>(value))) {
    traceError();
    return 0;
  }
  return 1;
}

// Caller holds mu_.
bool PciPort::currentBase(int* base) {
  // Reads the single entry kCurrentBaseEntry through a one-entry window read; the float value is
  // truncated to int.
  float value = 0.0f;
  if (!memory_->readWindow(memoryFd_.get(), kCurrentBaseEntry, kCurrentBaseEntry, &value)) {
    trace("SetTablePCIBase::Error get base (1024)\n");
    return false;
  }
  *base = static_cast<int>(value);
  return true;
}

// Caller holds mu_. The driver moves the window some time after the request;
// waiting for it is bounded.
bool PciPort::setWindowBase(int base) {
  // A base above kHighestBase is clamped to it. The driver is then polled every millisecond for up
  // to one second of the environment's clock, until it reports the requested base.
  if (base >= kHighestBase) base = kHighestBase;
  int entry = kRequestedBaseEntry;
  float value = static_cast<float>(base);
  if (!memory_->writeWindow(memoryFd_.get(), &entry, &value, 1)) {
    trace("SetTablePCIBase::Error set base\n");
    return false;
  }
  auto start = env_.clock->steadyNow();
  for (;;) {
    int current = -1;
    if (!currentBase(&current)) return false;
    if (current == base) return true;
    if (env_.clock->steadyNow() - start >= std::chrono::seconds(1)) {
      trace("SetTablePCIBase::Error base does not follow\n");
      return false;
    }
    env_.clock->sleepFor(std::chrono::milliseconds(1));
  }
}

template <class ChunkFn>
int PciPort::walkTable(int first, int count, ChunkFn chunkFn) {
  int base = 0;
  if (!currentBase(&base)) return 0;
  bool move = true;
  int chunk = std::min(count, kWindow);
  if (first >= base && first < base + kWindow) {
    move = false;
    chunk = std::min(count, base + kWindow - first);
  }
  int done = 0;
  while (count >= 1) {
    if (move && (!setWindowBase(first) || !currentBase(&base))) return 0;
    int offset = first - base;
    // The window's last entry is 1023; past it lie the base registers.
    if (offset < 0 || offset >= kWindow) {
      trace("SetTablePCIBase::Error entry outside the window\n");
      return 0;
    }
    chunk = std::min(chunk, kWindow - offset);
    if (!chunkFn(offset, done, chunk)) {
      traceError();
      return 0;
    }
    first += chunk;
    done += chunk;
    count -= chunk;
    chunk = std::min(count, kWindow);
    move = true;
  }
  return 1;
}

// A negative first or count, or a null output with entries to read, gives 0 before any locking.
// Each chunk is read window-relative into scratch space and widened to double.
int PciPort::getTable(int first, int count, double* out) {
  if (first < 0 || count < 0 || (!out && count > 0)) return 0;
  std::shared_lock lock(mu_);
  if (!isOpen(kTableLine)) return 0;
  return walkTable(first, count, [&](int offset, int index, int chunk) {
    std::array<float, kWindow> scratch{};
    if (!memory_->readWindow(memoryFd_.get(), offset, offset + chunk - 1, scratch.data())) return false;
    for (int i = 0; i < chunk; ++i) out[index + i] = scratch[static_cast<size_t>(i)];
    return true;
  });
}

// Each chunk is sent as window-relative entry numbers paired with the values narrowed to float.
int PciPort::setTable(int first, int count, const double* values) {
  if (first < 0 || count < 0 || (!values && count > 0)) return 0;
  std::shared_lock lock(mu_);
  if (!isOpen(kTableLine)) return 0;
  return walkTable(first, count, [&](int offset, int index, int chunk) {
    std::array<int, kWindow> entries{};
    std::array<float, kWindow> floats{};
    for (int i = 0; i < chunk; ++i) {
      entries[static_cast<size_t>(i)] = offset + i;
      floats[static_cast<size_t>(i)] = static_cast<float>(values[index + i]);
    }
    return memory_->writeWindow(memoryFd_.get(), entries.data(), floats.data(), chunk);
  });
}

}  // namespace plotdesk::controller
