/*
 * Sends a plot file to a motion controller through the controller library, retrying whole attempts
 * on failure. send() opens a fresh handle per attempt through connect(), and runAttempt() starts a
 * send worker and a receive worker, then polls until both have counted themselves ended, passing a
 * user stop to the library once. The send worker writes the header, the escaped file bytes and
 * ETX, then waits for the CRC. The receive worker collects STX…ETX replies and records a CRC or an
 * ABORT in the shared flags word. The send worker alone turns those flags into the attempt's
 * result and message.
 */
#include "links/controller_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/crc.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "plotdesk/controller.h"

namespace plotdesk {
namespace {

using std::chrono::milliseconds;
// SOH opens the download header and STX closes it. STX and ETX also frame each controller reply,
// ETX ends the file, and backslash starts an escape.
constexpr char kSoh = 1, kStx = 2, kEtx = 3, kBackslash = 0x5C;

bool isSpecial(char c) { return c == kStx || c == kEtx || c == kBackslash; }

// Only the first three letters ignore case, and the '=' must follow them directly. So "crc=1A2B"
// matches, but "CRC 1A2B" does not.
bool startsWithCrc(const std::string& text) {
  if (text.size() < 4) return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return upper(text[0]) == 'C' && upper(text[1]) == 'R' && upper(text[2]) == 'C' && text[3] == '=';
}

// The whole reply must be ABORT in any case: "abort" matches, but "ABORTED" or " ABORT" do not.
bool isAbort(const std::string& text) {
  static const char kAbort[] = "ABORT";
  if (text.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kAbort[i]) return false;
  }
  return true;
}

// Base-16 number after leading blanks, up to the first other character; no digits give 0.
uint32_t parseHex(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Example: " 1A2Bz" skips the blank, reads 1, A, 2 and B to give 0x1A2B (6699), and stops at
  // 'z'. More than eight digits wrap in uint32_t arithmetic.
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

// Splits at the last dot of the file name part. "job.plt" gives "SD:job.plt", "verylongname.hpgl"
// gives "SD:verylong.hpg", and "a.b.c" gives name "a.b" with extension ".c".
std::string controllerDownloadHeader(std::string_view path) {
  const std::string_view file = fileNamePart(path);
  const size_t dot = file.rfind('.');
  const std::string_view name = dot == std::string_view::npos ? file : file.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : file.substr(dot);
  std::string out;
  out += kSoh;
  out += "SD:";
  out += name.substr(0, 8);
  out += ext.substr(0, 4);
  out += kStx;
  return out;
}

void appendControllerEscaped(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    if (c == kStx) {
      out += "\\s";
    } else if (c == kEtx) {
      out += "\\e";
    } else if (c == kBackslash) {
      out += "\\\\";
    } else {
      out += c;
    }
  }
}

// Negative input becomes 00:00:00, and hours do not wrap. For example, 90061 seconds gives
// "25:01:01".
std::string formatHms(long long seconds) {
  if (seconds < 0) seconds = 0;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buffer;
}

ControllerLink::ControllerLink(LinkOwner& owner, std::string path, long long fileSize, const LinkContext& context)
    : MachineLink(&owner),
      owner_(owner),
      clock_(context.clockRef()),
      path_(std::move(path)),
      fileSize_(fileSize),
      settings_(context.settings.controller) {}

// With the channel protocol off, all data goes on channel 0.
int ControllerLink::dataChannel() const { return settings_.channelProtocol ? settings_.channelNo : 0; }

// Returns an opened handle, which the caller must close and delete, or nullptr. An unknown
// linkType leaves opened at 0, so the new handle is closed and deleted again.
void* ControllerLink::connect() {
  void* handle = ControllerClassNew();
  if (!handle) return nullptr;
  int opened = 0;
  switch (settings_.linkType) {
    case 0: {
      const std::string port = "COM" + std::to_string(settings_.rs232No);
      opened = ControllerOpenRS232(handle, port.c_str(), settings_.rs232FastMode ? 2 : 1, 1);
      break;
    }
    case 1: opened = ControllerOpenUSB(handle, 0, 1); break;
    case 2:
      opened = ControllerOpenTCP(handle, settings_.address.c_str(), static_cast<unsigned short>(settings_.tcpPort), 1);
      break;
    case 3: opened = ControllerOpenPCI(handle, settings_.pciNo, 1); break;
    default: break;
  }
  if (opened) return handle;
  ControllerClose(handle, -1);
  ControllerClassDelete(handle);
  return nullptr;
}

bool ControllerLink::send() {
  owner_.setProgress(1);
  bool ok = false;
  // A failed connect ends the loop without retrying. A failed attempt is retried only while not
  // cancelled and attempts remain, and a pause that does not complete also ends the loop.
  for (int attempt = 1;; ++attempt) {
    void* handle = connect();
    if (!handle) {
      message_ = link_text::kControllerConnectFail;
      markOpenFailure();
      break;
    }
    ok = runAttempt(handle);
    // Every attempt leaves nothing behind: the connection and the handle go.
    ControllerClose(handle, -1);
    ControllerClassDelete(handle);
    if (ok || cancelled() || attempt >= kAttempts) break;
    if (!clock_.sleepFor(milliseconds(kRetryPauseMs), owner_.stopToken())) break;
  }
  owner_.setProgress(0);
  return ok;
}

bool ControllerLink::runAttempt(void* handle) {
  Attempt a;
  a.handle = handle;
  // Clears a cancel left by an earlier attempt. It also flushes the channels the receive worker
  // polls, so stale bytes are not taken as a reply.
  ControllerSetCancel(handle, 0);
  for (signed char channel : {0, 5, 6, 7}) ControllerFlush(handle, channel);
  if (cancelled()) {
    message_.clear();
    return false;
  }
  // Both workers hold `a` by reference, so every path below joins them before `a` goes out of
  // scope.
  std::jthread sender, receiver;
  try {
    sender = std::jthread([this, &a] { sendWorker(a); });
  } catch (...) {
    message_ = controller_text::kSendThread;
    return false;
  }
  try {
    receiver = std::jthread([this, &a] { receiveWorker(a); });
  } catch (...) {
    // The sender's waits end once the library gives up.
    ControllerSetCancel(handle, 1);
    // The flag makes the sender stop after its current chunk or CRC wait. Its workersEnded count
    // is not awaited here; the join suffices.
    a.flags.fetch_or(kWorkerEnded);
    sender.join();
    message_ = controller_text::kReceiveThread;
    return false;
  }
  bool cancelPassed = false;
  // Polls every 100 ms until both workers have counted themselves ended, and forwards a user stop
  // to the library only once.
  while (a.workersEnded.load() < 2) {
    // A write blocked on a full buffer or a stalled line ends only when the
    // library is told to give up.
    if (!cancelPassed && cancelled()) {
      ControllerSetCancel(handle, 1);
      cancelPassed = true;
    }
    clock_.sleepFor(milliseconds(100));
  }
  sender.join();
  receiver.join();
  message_ = a.message;
  return a.success;
}

bool ControllerLink::write(Attempt& a, std::string_view bytes) {
  return ControllerWrite(a.handle, static_cast<signed char>(dataChannel()), bytes.data(),
                         static_cast<int>(bytes.size())) == 1;
}

void ControllerLink::sendWorker(Attempt& a) {
  const auto start = clock_.steadyNow();
  a.success = false;
  bool failed = false;  // the file could not be read whole, or a write was refused
  CrcEngine crc(kCrc16);
  // In channel mode, sends "MPE(1)" on channel 0 and switches the mode. It then drains channel 0
  // every 100 ms until a read yields nothing, so old output is not mistaken for a reply.
  if (settings_.channelProtocol) {
    static const char kMpe[] = "MPE(1)\r";
    (void)ControllerWrite(a.handle, 0, kMpe, 7);
    ControllerSetChannelMode(a.handle, 1, 0);
    std::vector<char> scratch(kChunk);
    for (;;) {
      clock_.sleepFor(milliseconds(100));
      int length = static_cast<int>(scratch.size());
      if (!ControllerRead(a.handle, 0, scratch.data(), &length) || length <= 0) break;
    }
  }
  UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    failed = true;
  } else {
    const long long length = st.st_size;
    failed = !write(a, controllerDownloadHeader(path_));
    // Uses the size given to the constructor, not the fstat length, to decide on the pause after
    // the header.
    if (fileSize_ < 2048) clock_.sleepFor(milliseconds(100));
    std::vector<char> chunk(kChunk);
    std::string escaped;
    long long sent = 0;
    // Sends exactly the fstat length. A read that returns nothing earlier marks the transfer
    // failed.
    while (!failed && sent < length) {
      ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = true;  // the file ended (or broke) before its length
        break;
      }
      const std::string_view bytes(chunk.data(), static_cast<size_t>(n));
      size_t runStart = 0;
      // Plain runs go out unchanged and each special byte alone in escaped form. The pass at i ==
      // size flushes the final run. Example: "AB\x02C" is written as "AB", "\s", "C". The CRC
      // below covers the raw, unescaped bytes.
      for (size_t i = 0; i <= bytes.size() && !failed; ++i) {
        if (i < bytes.size() && !isSpecial(bytes[i])) continue;
        if (i > runStart) failed = !write(a, bytes.substr(runStart, i - runStart));
        if (i < bytes.size() && !failed) {
          escaped.clear();
          appendControllerEscaped(bytes.substr(i, 1), escaped);
          failed = !write(a, escaped);
        }
        runStart = i + 1;
      }
      crc.update(bytes);
      sent += n;
      // length is positive inside this loop, so the division is defined.
      owner_.setProgress(static_cast<int>(sent * 100 / length));
      // Any flag, such as an ABORT or the receiver ending, stops the sending.
      if (cancelled() || a.flags.load() != 0) break;
    }
    {
      // An ABORT has set the library's cancel; the ETX must still go out.
      std::lock_guard lock(a.abortMu);
      // The ETX is written even after a failure, under abortMu so that an ABORT cannot set the
      // cancel between clearing it and writing.
      if (!cancelled()) ControllerSetCancel(a.handle, 0);
      static const char kEnd = kEtx;
      (void)ControllerWrite(a.handle, static_cast<signed char>(dataChannel()), &kEnd, 1);
    }
    // Waits for any flag. A negative crcWaitSeconds waits without limit until a reply, an abort or
    // a cancel.
    if (!failed && !cancelled() && a.flags.load() == 0) {
      const auto waitStart = clock_.steadyNow();
      for (;;) {
        if (a.flags.load() != 0 || cancelled()) break;
        if (settings_.crcWaitSeconds >= 0 &&
            std::chrono::duration_cast<std::chrono::seconds>(clock_.steadyNow() - waitStart).count() >=
                settings_.crcWaitSeconds) {
          a.flags.fetch_or(kTimedOut);
          break;
        }
        clock_.sleepFor(milliseconds(100));
      }
    }
  }
  fd.reset();
  // The checks are ordered by precedence: a matching CRC first, then user cancel, controller
  // abort, timeout, a wrong CRC, and finally a generic error.
  const uint32_t flags = a.flags.load();
  const uint32_t calculated = crc.value();
  const uint32_t received = a.receivedCrc.load();
  // A matching CRC means the controller has the file: a late cancel must not
  // make it be sent twice.
  if ((flags & kCrcReceived) && received == calculated && !failed) {
    a.success = true;
    a.message = controller_text::kSuccess;
  } else if (cancelled()) {
    a.message = link_text::kCancelledByUser;
  } else if (flags & kAborted) {
    a.message = controller_text::kCancelledByController;
  } else if (flags & kTimedOut) {
    a.message = controller_text::kTimeout;
  } else if ((flags & kCrcReceived) && !failed) {
    char text[96];
    std::snprintf(text, sizeof text, "File transfer failed. CRC wrong (Calculated=$%x, Received=$%x)", calculated,
                  received);
    a.message = text;
  } else {
    a.message = controller_text::kError;
  }
  a.message += "\nDuration=" +
               formatHms(std::chrono::duration_cast<std::chrono::seconds>(clock_.steadyNow() - start).count());
  // This flag also ends the receive worker's loop.
  a.flags.fetch_or(kWorkerEnded);
  a.workersEnded.fetch_add(1);
}

void ControllerLink::receiveWorker(Attempt& a) {
  int channel = 0;
  bool collecting = false;
  std::string reply;
  while ((a.flags.load() & kWorkerEnded) == 0 && !cancelled()) {
    // Rotates through 0, 5, 6 and 7. Bytes read from channels other than the data channel are
    // dropped.
    channel = channel == 0 ? 5 : channel == 7 ? 0 : channel + 1;
    char byte = 0;
    int length = 1;
    ControllerRead(a.handle, static_cast<signed char>(channel), &byte, &length);
    if (length <= 0 || channel != dataChannel()) {
      clock_.sleepFor(milliseconds(1));
      continue;
    }
    // Bytes before an STX are ignored. Reply text beyond 256 bytes is dropped until its ETX.
    if (!collecting) {
      if (byte == kStx) {
        reply.clear();
        collecting = true;
      }
      continue;
    }
    if (byte != kEtx) {
      if (reply.size() < 256) reply += byte;
      continue;
    }
    collecting = false;
    // The hex value starts after "CRC=". No digits store 0, which still counts as a received CRC.
    if (startsWithCrc(reply)) {
      a.receivedCrc.store(parseHex(std::string_view(reply).substr(4)));
      a.flags.fetch_or(kCrcReceived);
    } else if (isAbort(reply)) {
      // Holding abortMu keeps this from landing between the sender clearing the cancel and writing
      // ETX.
      std::lock_guard lock(a.abortMu);
      ControllerSetCancel(a.handle, 1);
      a.flags.fetch_or(kAborted);
    }
  }
  // Reached when the sender has ended or the user stopped.
  a.flags.fetch_or(kWorkerEnded);
  a.workersEnded.fetch_add(1);
}

}  // namespace plotdesk
