/*
 * Opens the main and remote lines of one USB device number, non-blocking and under an exclusive
 * flock. It reads and writes them under a shared lock, while opening and closing take that lock
 * exclusively. device_ remembers the number the lines came from, so reopen() reuses it and
 * reconnect() starts from it.
 */
#include "Controller/usb_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Controller/device_ioctl.h"
#include "Controller/device_line.h"
#include "Controller/device_paths.h"
#include "Controller/hooks.h"

namespace plotdesk::controller {

// The device counts as taken when the lock is granted or locking fails for any reason but
// EWOULDBLOCK. Only a device locked elsewhere is closed and refused, with errno kept for the
// caller's trace.
bool takeDevice(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
  int error = errno;
  ::close(fd);
  errno = error;
  return false;
}

Io readDeviceLine(int fd, char* buffer, int* length) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, static_cast<size_t>(*length));
    if (n > 0) {
      *length = static_cast<int>(n);
      return Io::Ok;
    }
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking, so when no data is waiting this reports zero bytes and
    // success.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      *length = 0;
      return Io::Ok;
    }
    *length = 0;
    return Io::Failed;  // end of file, EIO or another error: the line is gone
  }
}

UsbPort::~UsbPort() { close(kAllLines); }

bool UsbPort::openLine(int device, int bit) {
  std::string path = devicePath(bit == kMainLine ? Device::UsbMain : Device::UsbRemote, device);
  int fd = openDevice(path, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 || !takeDevice(fd)) {
    trace(std::to_string(errno) + "\n");
    return false;
  }
  uint32_t enable = 1;
  (void)::ioctl(fd, kMcEnableLine, &enable);  // its result does not matter
  std::unique_lock lock(mu_);
  (bit == kMainLine ? main_ : remote_).reset(fd);
  device_.store(device);
  openLines_.fetch_or(bit);
  return true;
}

int UsbPort::openUsb(int device, int lines) {
  if ((lines & kMainLine) && !isOpen(kMainLine) && !openLine(device, kMainLine)) return 0;
  if ((lines & kRemoteLine) && !isOpen(kRemoteLine) && !openLine(device, kRemoteLine)) return 0;
  return 1;
}

void UsbPort::close(int lines) {
  std::unique_lock lock(mu_);
  if (lines & kMainLine) {
    main_.reset();
    openLines_.fetch_and(~kMainLine);
  }
  if (lines & kRemoteLine) {
    remote_.reset();
    openLines_.fetch_and(~kRemoteLine);
  }
  // With no line left open the device number is forgotten, which makes reopen() return 0.
  if (openLines_.load() == 0) device_.store(-1);
}

int UsbPort::reconnect(uint64_t seenGeneration) {
  int device = device_.load();
  return reconnectLoop(seenGeneration, [&](int lines) { return openUsb(device, lines) == 1; },
                       [&] {
                         device = (device + 1) % kDevices;
                         // Each step moves to the next device number, wrapping from 15 to 0, and
                         // pauses 100 ms on each wrap.
                         if (device == 0) env_.clock->sleepFor(std::chrono::milliseconds(100));
                       });
}

int UsbPort::reopen(int lines) {
  int device = device_.load();
  if (openLines_.load() == 0 || device < 0) return 0;
  return openUsb(device, lines);
}

Io UsbPort::read(int lines, char* buffer, int* length) {
  std::shared_lock lock(mu_);
  int room = *length;
  *length = 0;
  for (int bit : {kMainLine, kRemoteLine}) {
    if (!(lines & bit) || !isOpen(bit)) continue;
    int n = room;
    Io r = readDeviceLine((bit == kMainLine ? main_ : remote_).get(), buffer, &n);
    if (r != Io::Ok) return r;
    *length = n;
  }
  return Io::Ok;
}

Io UsbPort::write(int lines, const char* data, int length) {
  std::shared_lock lock(mu_);
  for (int bit : {kMainLine, kRemoteLine}) {
    if (!(lines & bit) || !isOpen(bit)) continue;
    int fd = (bit == kMainLine ? main_ : remote_).get();
    // Each selected line gets all the data in blockSize() pieces, so 70 bytes go as 32, 32 and 6;
    // the first failure ends the write.
    for (int done = 0; done < length; done += blockSize()) {
      int chunk = std::min(blockSize(), length - done);
      Io r = writeAll(fd, data + done, static_cast<size_t>(chunk), env_.abandon, false);
      if (r != Io::Ok) return r;
    }
  }
  return Io::Ok;
}

}  // namespace plotdesk::controller
