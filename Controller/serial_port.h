#pragma once
// The serial transport: one line at a time on one serial device, with the
// line settings chosen by the port kind and the line mode.
#include <termios.h>

#include <shared_mutex>
#include <string>

#include "Controller/port.h"
#include "platform/unique_fd.h"

namespace plotdesk::controller {

struct SerialRow {
  int baud;
  int dataBits;
  char parity;    // 'e' even, 'n' none, 'o' odd, 'm' mark, 's' space
  int stopBits;   // 1, 2, or 15 for 1.5
};

// The three rows of line settings.
const SerialRow& serialRow(int row);
// The row for a line mode and port kind; -1 when there is none.
int serialRowFor(int mode, int portKind);

// The termios calls, a seam for tests (a pseudo terminal ignores most of them).
class TermiosIo {
 public:
  virtual ~TermiosIo() = default;
  virtual int get(int fd, termios* t) { return ::tcgetattr(fd, t); }
  virtual int set(int fd, const termios* t) { return ::tcsetattr(fd, TCSANOW, t); }
  virtual int flush(int fd) { return ::tcflush(fd, TCIOFLUSH); }
};

class SerialPort final : public Port {
 public:
  // `termios` defaults to the real calls; not owned.
  explicit SerialPort(PortEnv env, TermiosIo* termios = nullptr);
  ~SerialPort() override;

  int openSerial(const char* name, int kind, int lines) override;
  void close(int lines) override;
  int reconnect(uint64_t) override { return 0; }
  int reopen(int lines) override;
  PortType portType() const override { return PortType::Serial; }
  int setLineMode(int mode, int lines) override;
  int blockSize() const override { return 16; }
  int loadBlockSize() const override { return 16; }
  int canDownload() const override { return 1; }
  Io read(int lines, char* buffer, int* length) override;
  Io write(int lines, const char* data, int length) override;

 private:
  bool openLine(const std::string& path, int kind, int bit);
  bool applyLineMode(int fd, int mode);

  TermiosIo defaultTermios_;
  TermiosIo* termios_;
  std::shared_mutex mu_;  // guards the descriptors and the name
  UniqueFd main_, remote_;
  std::string name_;
};

// termios speed constant for a baud rate; B0 when unknown.
speed_t serialSpeed(int baud);

}  // namespace plotdesk::controller
