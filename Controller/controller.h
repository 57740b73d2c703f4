#pragma once
// The controller object behind a handle: 8 channel slots with an output
// and an input buffer each, the multiplexer that puts the output of all
// slots on the main line (ESC + selector in multiplexed mode), the
// demultiplexer that sorts the main line's input into the slots, and the
// transport.
//
// Threads: one writer and one reader (and any number of status, cancel and
// capture callers) may use one controller at once. Each buffer has its own
// lock; each direction's service pass is tried, never waited for, and a
// thread that finds a pass running leaves its work to it: the running pass
// looks again after it lets go, so no byte is stranded. The transport is
// used under a shared lock and replaced or closed under the exclusive one;
// closing makes waits and reconnects of other threads give up.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "Controller/capture_file.h"
#include "Controller/channel_buffer.h"
#include "Controller/port.h"
#include "platform/clock.h"

namespace plotdesk::controller {

constexpr int kSlots = 8;
constexpr int kRemoteSlot = 7;
constexpr int kRawChannel = -99;
constexpr char kEsc = 27, kCr = 13, kLf = 10, kDc4 = 20;

// Channel number to slot (-1 for a number that names none) and back.
int slotOfChannel(int channel);
int channelOfSlot(int slot);

enum ChannelMode : int { kNormalMode = 0, kMultiplexedMode = 1, kTransparentMode = 2 };

class Controller {
 public:
  // Status words.
  static constexpr int kNoTransport = 0, kNotReady = 0x00FF, kLinePending = 0xFFFF, kIdle = 0xFF00;

  explicit Controller(Clock& clock = realClock());
  // Closes an open transport first.
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  int openUsb(int device, int lines);
  int openSerial(const char* name, int kind, int lines);
  int openTcp(const char* host, uint16_t port, int lines);
  int openPci(int card, int lines);
  // Puts `port` in place and runs `open` on it; the seam for other and fake
  // transports. `what` names the transport in the failure messages.
  int openWith(std::unique_ptr<Port> port, const std::function<int(Port&)>& open, const std::string& what);
  // What a transport made here gets (clock, give-up test, device opener).
  PortEnv portEnv();
  void setDeviceOpener(std::function<int(const std::string&, int)> opener) { deviceOpener_ = std::move(opener); }

  void close(int lines);
  int openAdditional(int lines);
  void setChannelMode(int mode, int force);
  int channelMode() const { return mode_.load(); }
  int isOpen(int lines);
  int status();
  int portType();
  int canDownload();
  int canTableTransfer();
  int canVrTransfer();
  int isEscapeRemoteChannel();
  int getTable(int first, int count, double* out);
  int setTable(int first, int count, const double* values);
  int getVr(int index, double* out);
  int setVr(int index, double value);

  int openCaptureFile(const char* path) { return capture_.open(path) ? 1 : 0; }
  int startCapture(int channel);
  int stopCapture(int channel);
  void closeCaptureFile() { capture_.close(); }

  int flush(int channel);
  int read(int channel, char* buffer, int* length);
  int write(int channel, const char* data, int length);

  // The transport's write block and load block sizes (16 when none is open).
  int transportBlockSize();
  int transportLoadBlockSize();
  // Every wait of the library and its loaders goes through this clock.
  Clock& clock() { return clock_; }

  void setCancel(int cancel) { cancel_.store(cancel); }
  int cancel() const { return cancel_.load(); }

  // Runs the passes once (as a read or write does).
  void serviceOutput();
  void serviceInput();

 private:
  bool giveUp() const { return cancel_.load() != 0 || closing_.load() > 0; }
  // Whether `line` can still take output: open, or being reconnected.
  bool lineUsable(int line);
  void clearBuffers();
  void closeLocked(int lines);
  void multiplex(Port& port);
  void emit(Port& port, char byte);
  bool sendBlock(Port& port);
  void writeRemote(Port& port);
  void demultiplex(Port& port);
  void readRemote(Port& port);
  void rawCapture(const char* header, const char* bytes, size_t count);

  Clock& clock_;
  std::function<int(const std::string&, int)> deviceOpener_;
  std::shared_mutex portMu_;
  std::unique_ptr<Port> port_;

  std::array<ChannelBuffer, kSlots> out_;
  std::array<ChannelBuffer, kSlots> in_;
  CaptureFile capture_;
  std::atomic<bool> rawCapture_{false};
  std::atomic<int> mode_{kNormalMode};
  std::atomic<int> cancel_{0};
  std::atomic<int> closing_{0};
  std::atomic<bool> linePending_{false};

  // Output pass state (under outLock_).
  TicketLock outLock_;
  std::atomic<uint64_t> outWork_{0};
  int8_t outChannel_ = 0;
  std::array<char, 256> block_{};
  size_t blockCount_ = 0;
  size_t blockLimit_ = 256;
  bool sendFailed_ = false;

  // Input pass state (under inLock_).
  TicketLock inLock_;
  std::atomic<uint64_t> inWork_{0};
  std::atomic<int8_t> inChannel_{0};
  std::atomic<int> escape_{0};
  std::array<char, 256> rx_{};
  int rxCount_ = 0, rxIndex_ = 0;
  std::array<char, 256> remoteRx_{};
  int remoteCount_ = 0, remoteIndex_ = 0;
};

}  // namespace plotdesk::controller
