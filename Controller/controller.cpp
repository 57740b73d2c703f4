/*
 * Application threads fill per-slot output buffers with write and empty per-slot input buffers
 * with read, and each call runs a service pass that moves bytes between those buffers and the
 * transport. The output pass carries slots 0 to 6 on the main line. In multiplexed mode it
 * switches channels with ESC plus a selector and holds other channels back while a channel 8 or 9
 * line awaits its CR. Slot 7 goes to the remote line unchanged. The input pass sorts main-line
 * bytes into slots by the last selector seen. The transport is used under portMu_ shared and
 * replaced or closed only under portMu_ exclusive.
 */
#include "Controller/controller.h"

#include <algorithm>
#include <thread>

#include "Controller/ethernet_port.h"
#include "Controller/hooks.h"
#include "Controller/pci_port.h"
#include "Controller/serial_port.h"
#include "Controller/usb_port.h"

namespace plotdesk::controller {
namespace {

// Slot 6 carries channel -1 and slot 7, the remote slot, carries channel 98. Any other channel
// number has no slot.
constexpr std::array<int, kSlots> kSlotChannels{0, 5, 6, 7, 8, 9, -1, 98};
// Cap on a send block and size of each scratch chunk, whatever the transport's block size.
constexpr size_t kChunk = 256;

// Selectors are '0' + channel, so '0' and '5' to '9' stand for channels 0 and 5 to 9, and '/' ('0'
// - 1) stands for channel -1. Channel 98 has none because it uses the remote line.
bool isSelector(char byte) { return byte == '/' || byte == '0' || (byte >= '5' && byte <= '9'); }

}  // namespace

int slotOfChannel(int channel) {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (kSlotChannels[static_cast<size_t>(slot)] == channel) return slot;
  }
  return -1;
}

int channelOfSlot(int slot) { return slot >= 0 && slot < kSlots ? kSlotChannels[static_cast<size_t>(slot)] : 0; }

Controller::Controller(Clock& clock) : clock_(clock) {
  for (int slot = 0; slot < kSlots; ++slot) {
    // These names become capture headers, as in "Put Channel[5][pc_to_controller]: ".
    std::string channel = "Channel[" + std::to_string(channelOfSlot(slot)) + "]";
    out_[static_cast<size_t>(slot)].setName(channel + "[pc_to_controller]");
    in_[static_cast<size_t>(slot)].setName(channel + "[controller_to_pc]");
  }
}

Controller::~Controller() {
  // The transport is closed before the capture file, so the exit command that close may queue can
  // still be captured.
  close(kAllLines);
  capture_.close();
}

PortEnv Controller::portEnv() {
  PortEnv env;
  env.clock = &clock_;
  // Lets a port's waits stop once the caller cancels or a close begins.
  env.abandon = [this] { return giveUp(); };
  env.openDevice = deviceOpener_;
  return env;
}

void Controller::clearBuffers() {
  // Both pass locks are held, output first, while the buffers and the pass state of blocks and
  // receive positions are reset.
  outLock_.acquire();
  inLock_.acquire();
  for (auto& b : out_) b.clear();
  for (auto& b : in_) b.clear();
  blockCount_ = 0;
  rxCount_ = rxIndex_ = remoteCount_ = remoteIndex_ = 0;
  inLock_.release();
  outLock_.release();
}

int Controller::openWith(std::unique_ptr<Port> port, const std::function<int(Port&)>& open, const std::string& what) {
  std::unique_lock lock(portMu_);
  // Only one transport at a time; a second open fails without touching the first.
  if (port_) {
    trace("a transport is open already: close it first\n");
    return 0;
  }
  if (!port) {
    showMessageBox("Cannot create " + what + " port");
    return 0;
  }
  // Clearing before the new port is installed keeps bytes left from an earlier transport from
  // being sent on this one.
  clearBuffers();
  port_ = std::move(port);
  // Only a return of exactly 1 counts as opened. Anything else closes every line and discards the
  // port.
  if (open(*port_) != 1) {
    port_->close(kAllLines);
    port_.reset();
    showMessageBox("Cannot open " + what + " port");
    return 0;
  }
  return 1;
}

int Controller::openUsb(int device, int lines) {
  // With nothrow new a failed allocation arrives as null, and openWith reports it as "Cannot
  // create".
  return openWith(std::unique_ptr<Port>(new (std::nothrow) UsbPort(portEnv())),
                  [&](Port& p) { return p.openUsb(device, lines); }, "USB");
}

int Controller::openSerial(const char* name, int kind, int lines) {
  return openWith(std::unique_ptr<Port>(new (std::nothrow) SerialPort(portEnv())),
                  [&](Port& p) { return p.openSerial(name, kind, lines); }, "serial");
}

int Controller::openTcp(const char* host, uint16_t port, int lines) {
  return openWith(std::unique_ptr<Port>(new (std::nothrow) EthernetPort(portEnv())),
                  [&](Port& p) { return p.openTcpHost(host, port, lines); }, "Ethernet");
}

int Controller::openPci(int card, int lines) {
  return openWith(std::unique_ptr<Port>(new (std::nothrow) PciPort(portEnv())),
                  [&](Port& p) { return p.openPci(card, lines); }, "PCI");
}

void Controller::closeLocked(int lines) {
  if (!port_) return;
  port_->close(lines);
  // The port stays in place while any of its lines is still open.
  if (port_->openLines() == 0) port_.reset();
}

void Controller::close(int lines) {
  // Closing makes the waits and reconnects of other threads give up, so the
  // exclusive lock below is never kept waiting by a line that is gone.
  closing_.fetch_add(1);
  // The exit command is queued before portMu_ is taken exclusively, since write runs
  // serviceOutput, which takes portMu_ shared on this same thread. With closing_ already raised, a
  // full buffer makes write return at once.
  if ((lines & kMainLine) && mode_.load() == kMultiplexedMode) (void)write(0, "MPE(0)\r", 7);
  {
    std::unique_lock lock(portMu_);
    closeLocked(lines);
  }
  closing_.fetch_sub(1);
}

int Controller::openAdditional(int lines) {
  std::shared_lock lock(portMu_);
  return port_ ? port_->reopen(lines) : 0;
}

void Controller::setChannelMode(int mode, int force) {
  int current = mode_.load();
  if (!force && mode == current) return;
  auto lineMode = [&](int transportMode) {
    std::shared_lock lock(portMu_);
    if (port_) (void)port_->setLineMode(transportMode, kMainLine);
  };
  auto resetInput = [&] {
    inLock_.acquire();
    inChannel_.store(0);
    escape_.store(0);
    inLock_.release();
  };
  // The switch commands go out under the old mode; forcing sends them again.
  static const char kOn[] = "\x1b" "0\rMPE(1)\r";
  static const char kOff[] = "\x1b" "0\rMPE(0)\r";
  switch (mode) {
    case kNormalMode:
      lineMode(0);
      // Leaving multiplexed mode sends kOff and resets the input selector to channel 0 and the
      // escape state, so later input lands in slot 0.
      if (current == kMultiplexedMode || force) {
        (void)write(0, kOff, sizeof kOff - 1);
        resetInput();
      }
      break;
    case kMultiplexedMode:
      lineMode(0);
      if (current != kMultiplexedMode || force) {
        (void)write(0, kOn, sizeof kOn - 1);
        resetInput();
      }
      break;
    case kTransparentMode:
      // Transparent mode changes only the line mode; the selector state and the buffers stay as
      // they are.
      lineMode(3);
      break;
    default:
      break;
  }
  // An unknown mode changes no line mode but is still stored.
  mode_.store(mode);
}

int Controller::isOpen(int lines) {
  std::shared_lock lock(portMu_);
  return port_ && port_->isOpen(lines) ? 1 : 0;
}

int Controller::status() {
  std::shared_lock lock(portMu_);
  if (!port_) return kNoTransport;
  // A nonzero error word, for example during a reconnect, reports not ready. It is checked before
  // the pending-line flag.
  if (port_->errorWord() != 0 || port_->openLines() == 0) return kNotReady;
  return linePending_.load() ? kLinePending : kIdle;
}

// With no transport each query returns its `none` value; isEscapeRemoteChannel returns 1, the
// others 0.
#define PLOTDESK_PORT_QUERY(name, call, none)  \
  int Controller::name() {                     \
    std::shared_lock lock(portMu_);            \
    return port_ ? (call) : (none);            \
  }
PLOTDESK_PORT_QUERY(portType, static_cast<int>(port_->portType()), 0)
PLOTDESK_PORT_QUERY(canDownload, port_->canDownload(), 0)
PLOTDESK_PORT_QUERY(canTableTransfer, port_->canTableTransfer(), 0)
PLOTDESK_PORT_QUERY(canVrTransfer, port_->canVrTransfer(), 0)
PLOTDESK_PORT_QUERY(isEscapeRemoteChannel, port_->isEscapeRemoteChannel(), 1)
#undef PLOTDESK_PORT_QUERY

int Controller::getTable(int first, int count, double* out) {
  std::shared_lock lock(portMu_);
  return port_ ? port_->getTable(first, count, out) : 0;
}

int Controller::setTable(int first, int count, const double* values) {
  std::shared_lock lock(portMu_);
  return port_ ? port_->setTable(first, count, values) : 0;
}

int Controller::getVr(int index, double* out) {
  std::shared_lock lock(portMu_);
  return port_ ? port_->getVr(index, out) : 0;
}

int Controller::setVr(int index, double value) {
  std::shared_lock lock(portMu_);
  return port_ ? port_->setVr(index, value) : 0;
}

int Controller::startCapture(int channel) {
  // kRawChannel switches logging of the bytes actually sent and received on the lines. Other
  // channels attach capture_ to both buffers of their slot. Nothing is written until a capture
  // file is opened.
  if (channel == kRawChannel) {
    rawCapture_.store(true);
    return 1;
  }
  int slot = slotOfChannel(channel);
  if (slot < 0) return 0;
  out_[static_cast<size_t>(slot)].setPutCapture(&capture_);
  in_[static_cast<size_t>(slot)].setGetCapture(&capture_);
  return 1;
}

int Controller::stopCapture(int channel) {
  if (channel == kRawChannel) {
    rawCapture_.store(false);
    return 1;
  }
  int slot = slotOfChannel(channel);
  if (slot < 0) return 0;
  out_[static_cast<size_t>(slot)].setPutCapture(nullptr);
  in_[static_cast<size_t>(slot)].setGetCapture(nullptr);
  return 1;
}

void Controller::rawCapture(const char* header, const char* bytes, size_t count) {
  if (rawCapture_.load()) capture_.block(header, bytes, count, true);
}

bool Controller::lineUsable(int line) {
  std::shared_lock lock(portMu_);
  // A nonzero error word counts as usable, since the line may come back, and a write keeps waiting
  // for it.
  return port_ && (port_->isOpen(line) || port_->errorWord() != 0);
}

// ---- output ----

void Controller::serviceOutput() {
  // Work-counter handshake: write bumps outWork_ before calling, and the pass holder runs again if
  // the counter moved after it read it. Example: the holder reads 4, and another writer adds
  // bytes, bumps it to 5 and fails tryAcquire. The holder then releases, sees 5 instead of 4 and
  // passes again.
  std::shared_lock lock(portMu_);
  if (!port_) return;
  Port& port = *port_;
  for (;;) {
    if (port.errorWord() != 0) return;  // reconnecting: the buffers wait
    if (!outLock_.tryAcquire()) return;  // the running pass will look again
    uint64_t seen = outWork_.load();
    if (port.isOpen(kMainLine)) multiplex(port);
    if (port.isOpen(kRemoteLine)) writeRemote(port);
    outLock_.release();
    if (outWork_.load() == seen) return;
  }
}

bool Controller::sendBlock(Port& port) {
  // The count is zeroed even when the block is dropped, so the next block starts empty.
  size_t count = std::exchange(blockCount_, 0);
  if (sendFailed_) return false;  // the rest of a failed pass is dropped
  const uint64_t generation = port.generation();
  Io r = port.write(kMainLine, block_.data(), static_cast<int>(count));
  if (r == Io::Failed) {
    // Unless the line is back, the pass ends; what is still buffered waits.
    if (port.reconnect(generation) != 1 || !port.isOpen(kMainLine)) sendFailed_ = true;
  } else if (r == Io::Abandoned) {
    sendFailed_ = true;
  }
  // The block is logged whether or not the write succeeded.
  rawCapture("Put RAW[pc_to_controller]: ", block_.data(), count);
  return r == Io::Ok;
}

void Controller::emit(Port& port, char byte) {
  // blockLimit_ never exceeds 256 and a block is sent once it reaches that limit, so the index
  // stays inside block_.
  block_[blockCount_++] = byte;
  if (blockCount_ >= blockLimit_) (void)sendBlock(port);
}

void Controller::multiplex(Port& port) {
  // The transport block size is clamped to 1..256. Example: 0 gives 1, one byte per write; 1000
  // gives 256.
  blockLimit_ = std::min<size_t>(kChunk, static_cast<size_t>(std::max(1, port.blockSize())));
  sendFailed_ = false;
  const bool multiplexed = mode_.load() == kMultiplexedMode;
  std::array<char, kChunk> chunk;
  // A pass that moves nothing ends the loop: data held back behind a
  // pending line goes out in a later pass, once that line's CR has.
  for (bool moved = true; moved && !sendFailed_;) {
    moved = false;
    for (int slot = 0; slot < kRemoteSlot && !sendFailed_; ++slot) {
      ChannelBuffer& buffer = out_[static_cast<size_t>(slot)];
      if (buffer.empty()) continue;
      const int channel = channelOfSlot(slot);
      if (multiplexed) {
        // While a line is pending, only its own channel is served; other slots keep their data for
        // a later pass.
        if (linePending_.load() && channel != outChannel_) continue;
        if (channel != outChannel_) {
          emit(port, kEsc);
          // For slot 6 this emits '/', because its channel is -1.
          emit(port, static_cast<char>('0' + channel));
          outChannel_ = static_cast<int8_t>(channel);
        }
        // Any data for channel 8 or 9 marks a line pending, and any other channel clears the mark.
        linePending_.store(channel == 8 || channel == 9);
      }
      size_t n = buffer.get(chunk.data(), chunk.size());
      moved = moved || n > 0;
      for (size_t i = 0; i < n; ++i) {
        // A CR on a pending line goes out as LF then DC4 and ends the pending state, so later
        // bytes of the same chunk pass unchanged.
        if (linePending_.load() && chunk[i] == kCr) {
          emit(port, kLf);
          emit(port, kDc4);
          linePending_.store(false);
        } else {
          emit(port, chunk[i]);
        }
      }
    }
  }
  // After a failed send, sendBlock drops this remainder instead of writing it.
  if (blockCount_ > 0) (void)sendBlock(port);
}

void Controller::writeRemote(Port& port) {
  const size_t limit = std::min<size_t>(kChunk, static_cast<size_t>(std::max(1, port.blockSize())));
  std::array<char, kChunk> chunk;
  for (;;) {
    // The remote slot is copied unchanged in chunks no larger than the transport block.
    size_t n = out_[kRemoteSlot].get(chunk.data(), limit);
    if (n == 0) return;
    rawCapture("Put RAW[pc_to_controller]: ", chunk.data(), n);
    (void)port.write(kRemoteLine, chunk.data(), static_cast<int>(n));
  }
}

int Controller::write(int channel, const char* data, int length) {
  int slot = slotOfChannel(channel);
  // Rejects unknown channels, negative lengths, and null data with a positive length. A length of
  // 0 returns 1 at once without running a pass.
  if (slot < 0 || length < 0 || (!data && length > 0)) return 0;
  // Slot 7 is drained by the remote line and every other slot by the main line; the waiting below
  // checks that line.
  const int line = slot == kRemoteSlot ? kRemoteLine : kMainLine;
  ChannelBuffer& buffer = out_[static_cast<size_t>(slot)];
  int done = 0;
  int idle = 0;
  // A cancel stops the loop, and the call returns 0 if not all bytes were queued.
  while (done < length && cancel_.load() == 0) {
    size_t n = buffer.put(data + done, static_cast<size_t>(length - done));
    if (n > 0) outWork_.fetch_add(1);
    serviceOutput();
    done += static_cast<int>(n);
    if (n > 0) {
      idle = 0;
      continue;
    }
    // A full buffer that no line can drain stays full.
    if (closing_.load() > 0 || !lineUsable(line)) return 0;
    // The first 64 empty rounds only yield; later rounds sleep 1 ms each.
    if (++idle > 64) {
      clock_.sleepFor(std::chrono::milliseconds(1));
    } else {
      std::this_thread::yield();
    }
  }
  return done == length ? 1 : 0;
}

// ---- input ----

void Controller::serviceInput() {
  std::shared_lock lock(portMu_);
  if (!port_) return;
  Port& port = *port_;
  // The counter is bumped here rather than by the callers, because a read needs a pass even when
  // nothing new has been queued.
  inWork_.fetch_add(1);
  for (;;) {
    if (port.errorWord() != 0) return;  // reconnecting
    if (!inLock_.tryAcquire()) return;  // the running pass will look again
    uint64_t seen = inWork_.load();
    if (port.isOpen(kMainLine)) demultiplex(port);
    if (port.isOpen(kRemoteLine)) readRemote(port);
    inLock_.release();
    if (inWork_.load() == seen) return;
  }
}

void Controller::demultiplex(Port& port) {
  const int limit = std::min(static_cast<int>(kChunk), std::max(1, port.blockSize()));
  const bool multiplexed = mode_.load() == kMultiplexedMode;
  for (;;) {
    // rx_ keeps unprocessed bytes from one read across passes, and a new read happens only once
    // they are all consumed.
    if (rxIndex_ >= rxCount_) {
      int length = limit;
      const uint64_t generation = port.generation();
      Io r = port.read(kMainLine, rx_.data(), &length);
      // Only a hard failure triggers a reconnect. A cancelled read just ends the pass.
      if (r != Io::Ok) {
        if (r == Io::Failed) (void)port.reconnect(generation);
        rxCount_ = rxIndex_ = 0;
        return;
      }
      if (length <= 0) return;
      rawCapture("Get RAW[controller_to_pc]: ", rx_.data(), static_cast<size_t>(length));
      rxCount_ = length;
      rxIndex_ = 0;
    }
    while (rxIndex_ < rxCount_) {
      // The buffer is chosen per byte because a selector can switch slots in the middle of a
      // block. Every selector names a channel that has a slot, so slotOfChannel never returns -1
      // here.
      ChannelBuffer& buffer = in_[static_cast<size_t>(slotOfChannel(inChannel_.load()))];
      const char byte = rx_[static_cast<size_t>(rxIndex_)];
      if (escape_.load() == 0) {
        if (multiplexed && byte == kEsc) {
          escape_.store(1);
          ++rxIndex_;
          continue;
        }
        int end = rxIndex_ + 1;
        while (end < rxCount_ && !(multiplexed && rx_[static_cast<size_t>(end)] == kEsc)) ++end;
        size_t wanted = static_cast<size_t>(end - rxIndex_);
        size_t taken = buffer.put(rx_.data() + rxIndex_, wanted);
        rxIndex_ += static_cast<int>(taken);
        // No new read happens until this slot has room, so one full slot stalls the whole main
        // line.
        if (taken < wanted) return;  // full: the rest stays for the next pass
      } else if (isSelector(byte)) {
        escape_.store(0);
        inChannel_.store(static_cast<int8_t>(byte - '0'));
        ++rxIndex_;
      } else {
        // Not a selector: the ESC and the byte are data.
        if (buffer.room() < 2) return;
        const char pair[2] = {kEsc, byte};
        (void)buffer.put(pair, 2);
        escape_.store(0);
        ++rxIndex_;
      }
    }
  }
}

void Controller::readRemote(Port& port) {
  const int limit = std::min(static_cast<int>(kChunk), std::max(1, port.blockSize()));
  ChannelBuffer& buffer = in_[kRemoteSlot];
  // Reading stops while the remote input buffer is full; unread bytes stay in remoteRx_.
  while (buffer.room() > 0) {
    if (remoteIndex_ >= remoteCount_) {
      int length = limit;
      const uint64_t generation = port.generation();
      Io r = port.read(kRemoteLine, remoteRx_.data(), &length);
      if (r != Io::Ok) {
        if (r == Io::Failed) (void)port.reconnect(generation);
        remoteCount_ = remoteIndex_ = 0;
        return;
      }
      if (length <= 0) return;
      rawCapture("Get REMOTE: ", remoteRx_.data(), static_cast<size_t>(length));
      remoteCount_ = length;
      remoteIndex_ = 0;
    }
    remoteIndex_ += static_cast<int>(
        buffer.put(remoteRx_.data() + remoteIndex_, static_cast<size_t>(remoteCount_ - remoteIndex_)));
  }
}

int Controller::read(int channel, char* buffer, int* length) {
  if (!length) return 0;
  int slot = slotOfChannel(channel);
  // Invalid arguments report 0 bytes through *length.
  if (slot < 0 || *length < 0 || (!buffer && *length > 0)) {
    *length = 0;
    return 0;
  }
  serviceInput();
  *length = static_cast<int>(in_[static_cast<size_t>(slot)].get(buffer, static_cast<size_t>(*length)));
  return 1;
}

int Controller::transportBlockSize() {
  std::shared_lock lock(portMu_);
  return port_ ? std::max(1, port_->blockSize()) : 16;
}

int Controller::transportLoadBlockSize() {
  std::shared_lock lock(portMu_);
  return port_ ? std::max(1, port_->loadBlockSize()) : 16;
}

int Controller::flush(int channel) {
  int slot = slotOfChannel(channel);
  if (slot < 0) return 0;
  std::array<char, kChunk> scratch;
  // Ends after a quiet 100 ms (or when the caller gives up).
  for (;;) {
    // The sleep comes before each check, so a flush always waits at least 100 ms. The drained
    // input is discarded.
    clock_.sleepFor(std::chrono::milliseconds(100));
    serviceInput();
    if (in_[static_cast<size_t>(slot)].get(scratch.data(), scratch.size()) == 0 || giveUp()) return 1;
  }
}

}  // namespace plotdesk::controller
