/*
 * Serial transport: a name is resolved to a device path, opened non-blocking and set to raw mode
 * with one of three rows of speed, data bits, parity and stop bits, chosen by the line mode and
 * the stored port kind. The main and remote lines each keep their own descriptor under mu_, but
 * openSerial opens a line only while nothing else is open. Reads first ask the driver how many
 * bytes are queued, so they never wait; writes go through writeAll.
 */
#include "Controller/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "Controller/device_paths.h"
#include "Controller/hooks.h"

namespace plotdesk::controller {

const SerialRow& serialRow(int row) {
  static const std::array<SerialRow, 3> kRows{{{9600, 7, 'e', 2}, {38400, 8, 'e', 1}, {9600, 8, 'n', 2}}};
  // Rows outside 0..2 are clamped, so -1 gives row 0: 9600 baud, 7 data bits, even parity, 2 stop
  // bits.
  return kRows[static_cast<size_t>(std::clamp(row, 0, 2))];
}

// Modes 1 and 2 fix the row; modes 0 and 3 depend on port kind 1 or 2. Example: mode 3 with kind 1
// gives row 2, 9600 8N2. Any other pair gives -1, which applyLineMode refuses.
int serialRowFor(int mode, int portKind) {
  switch (mode) {
    case 1: return 0;
    case 2: return 1;
    case 0: return portKind == 1 ? 0 : portKind == 2 ? 1 : -1;
    case 3: return portKind == 1 ? 2 : portKind == 2 ? 1 : -1;
    default: return -1;
  }
}

speed_t serialSpeed(int baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // A rate not listed gives B0.
    default: return B0;
  }
}

SerialPort::SerialPort(PortEnv env, TermiosIo* termios)
    : Port(std::move(env)), termios_(termios ? termios : &defaultTermios_) {}

SerialPort::~SerialPort() { close(kAllLines); }

bool SerialPort::applyLineMode(int fd, int mode) {
  int row = serialRowFor(mode, portKind_.load());
  if (row < 0) return false;
  const SerialRow& r = serialRow(row);
  termios t{};
  if (termios_->get(fd, &t) != 0) {
    trace(std::string("line settings not readable: ") + std::strerror(errno) + "\n");
    return false;
  }
  // Raw input and output: no CR or LF translation, no echo, no line editing and no signal
  // characters.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | INPCK | IGNPAR);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD | (r.dataBits == 7 ? CS7 : CS8);
  char parity = static_cast<char>(std::tolower(static_cast<unsigned char>(r.parity)));
  // Any parity other than 'n' enables it and checks it on input; 'o' and 'm' select odd, and 'm'
  // and 's' select sticky parity through CMSPAR.
  if (parity != 'n') {
    t.c_cflag |= PARENB;
    t.c_iflag |= INPCK;
    if (parity == 'o' || parity == 'm') t.c_cflag |= PARODD;
    if (parity == 'm' || parity == 's') t.c_cflag |= CMSPAR;
  }
  if (r.stopBits != 1) t.c_cflag |= CSTOPB;  // 2, and 1.5 (the nearest termios offers)
  // Software flow control with XON 17 and XOFF 19 is on in every mode except 3.
  if (mode != 3) t.c_iflag |= IXON | IXOFF;
  t.c_cc[VSTART] = 17;
  t.c_cc[VSTOP] = 19;
  // With VMIN and VTIME both 0, a read returns at once with whatever has arrived.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, serialSpeed(r.baud));
  cfsetospeed(&t, serialSpeed(r.baud));
  if (termios_->set(fd, &t) != 0) {
    trace(std::string("line settings refused: ") + std::strerror(errno) + "\n");
    return false;
  }
  // The new settings get 100 ms on the environment's clock before the flush; a failed flush is
  // ignored.
  env_.clock->sleepFor(std::chrono::milliseconds(100));
  (void)termios_->flush(fd);
  return true;
}

bool SerialPort::openLine(const std::string& path, int kind, int bit) {
  if (kind == 0) {
    trace("PORT MODE CANNOT BE NORMAL!!!!\n");
    return false;
  }
  UniqueFd fd(openDevice(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    trace(std::to_string(errno) + "\n");
    return false;
  }
  // The kind is stored first because applyLineMode picks its row from portKind_; on failure the
  // previous kind is put back.
  int previousKind = portKind_.exchange(kind);
  if (!applyLineMode(fd.get(), kind)) {
    portKind_.store(previousKind);
    return false;
  }
  std::unique_lock lock(mu_);
  (bit == kMainLine ? main_ : remote_) = std::move(fd);
  openLines_.fetch_or(bit);
  return true;
}

int SerialPort::openSerial(const char* name, int kind, int lines) {
  std::string given = name ? name : "";
  std::optional<std::string> path = serialDevicePath(given);
  if (!path) {
    trace("no serial device for \"" + given + "\"\n");
    return 0;
  }
  // One serial device carries one line at a time.
  if (lines & kMainLine) {
    // A main line that is already open returns 1 at once, without looking at the remote line.
    if (isOpen(kMainLine)) return 1;
    if (openLines_.load() != 0 || !openLine(*path, kind, kMainLine)) return 0;
  }
  if ((lines & kRemoteLine) && !isOpen(kRemoteLine)) {
    if (openLines_.load() != 0 || !openLine(*path, kind, kRemoteLine)) return 0;
  }
  if (openLines_.load() == 0) return 0;
  std::unique_lock lock(mu_);
  // Only the first name is kept; reopen uses it, and close clears it once no line is open.
  if (name_.empty()) name_ = given;
  return 1;
}

int SerialPort::reopen(int lines) {
  std::string name;
  {
    std::shared_lock lock(mu_);
    name = name_;
  }
  if (openLines_.load() == 0 || name.empty()) return 0;
  // Reopening uses the stored kind and returns 0 when nothing is open or no name was kept.
  return openSerial(name.c_str(), portKind_.load(), lines);
}

void SerialPort::close(int lines) {
  std::unique_lock lock(mu_);
  if (lines & kMainLine) {
    main_.reset();
    openLines_.fetch_and(~kMainLine);
  }
  if (lines & kRemoteLine) {
    remote_.reset();
    openLines_.fetch_and(~kRemoteLine);
  }
  if (openLines_.load() == 0) name_.clear();
}

int SerialPort::setLineMode(int mode, int lines) {
  std::shared_lock lock(mu_);
  int result = 1;
  for (int bit : {kMainLine, kRemoteLine}) {
    // The result is 0 if any requested open line refuses the mode; a shared lock is enough because
    // only the settings change, not the descriptors.
    if ((lines & bit) && isOpen(bit) && !applyLineMode((bit == kMainLine ? main_ : remote_).get(), mode)) result = 0;
  }
  return result;
}

Io SerialPort::read(int lines, char* buffer, int* length) {
  std::shared_lock lock(mu_);
  int room = *length;
  *length = 0;
  for (int bit : {kMainLine, kRemoteLine}) {
    if (!(lines & bit) || !isOpen(bit)) continue;
    int fd = (bit == kMainLine ? main_ : remote_).get();
    int queued = 0;
    // FIONREAD gives the bytes queued; with none the line is skipped and length stays 0.
    if (::ioctl(fd, FIONREAD, &queued) != 0) return Io::Failed;
    if (queued <= 0) continue;
    ssize_t n;
    do {
      n = ::read(fd, buffer, static_cast<size_t>(std::min(room, queued)));
    } while (n < 0 && errno == EINTR);
    // A read that would block counts as nothing waiting; a read that returns 0 is a failure.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return Io::Failed;
    *length = static_cast<int>(n);
  }
  return Io::Ok;
}

Io SerialPort::write(int lines, const char* data, int length) {
  std::shared_lock lock(mu_);
  for (int bit : {kMainLine, kRemoteLine}) {
    if (!(lines & bit) || !isOpen(bit)) continue;
    // Requested open lines are written in order, stopping at the first failure or abandonment;
    // writeAll waits for room with no time limit.
    Io r = writeAll((bit == kMainLine ? main_ : remote_).get(), data, static_cast<size_t>(length), env_.abandon, false);
    if (r != Io::Ok) return r;
  }
  return Io::Ok;
}

}  // namespace plotdesk::controller
