/*
 * Provides two IC machine links over TCP. IcMachineLink builds the whole job into a .jprt file
 * beside the plot after the machine accepts link command 0. It then sends that file in
 * acknowledged blocks and closes the job with command 1, or command 2 on failure; it also answers
 * state queries. IcStreamLink sends each packet straight to the stream port and waits for a
 * one-byte answer per packet. Both load and plan the drawing before connecting, so a refused
 * drawing never reaches the machine.
 */
#include "links/ic_machine_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "links/tcp_machine_link.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace plotdesk {

namespace {

constexpr const char* kConnectFail = "Connect machine fail!";
constexpr const char* kCreateSocketFail = "Error: Create Socket fail!";
constexpr const char* kEndCommandFail = "Send file transfer end-command fail.";
constexpr const char* kErrorCommandFail = "Send file transfer Error-command fail.";
constexpr const char* kFileNull = "Error: Print File is Null!";
constexpr const char* kPrintOk = "Print File OK.";

bool connectSocket(TimedSocket& socket, const std::string& address, int port, int limitMs, std::stop_token stop,
                   std::string& message, std::string& peer) {
  socket.setTimeLimit(limitMs);
  socket.setStopToken(std::move(stop));
  if (Status s = socket.connect(address, port); !s) {
    // A connect error whose text starts with "socket:" means the socket could not be created; any
    // other means the machine was not reached. peer is filled only on failure.
    message = s.error().rfind("socket:", 0) == 0 ? kCreateSocketFail : kConnectFail;
    peer = address + ":" + std::to_string(port);
    return false;
  }
  return true;
}

// Writes packets to the job file through a buffer.
class JobFileWriter {
 public:
  explicit JobFileWriter(int fd) : fd_(fd) {}
  bool add(const ic::Packet& p) {
    buffer_.append(reinterpret_cast<const char*>(p.data()), p.size());
    // Packets gather in memory and are written once the buffer reaches 64 KiB, so add fails only
    // when such a flush fails. The caller must flush once more at the end.
    return buffer_.size() < (1u << 16) || flush();
  }
  bool flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return true;
  }

 private:
  int fd_;
  std::string buffer_;
};

}  // namespace

std::string icJobFilePath(const std::string& plotPath) {
  const std::size_t slash = plotPath.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = plotPath.find_last_of('.');
  // No dot, or a dot only in a folder name, gives an empty path, e.g. "/jobs.d/plot". By contrast,
  // "/a/b.plt" gives "/a/b.jprt".
  if (dot == std::string::npos || dot < nameStart) return {};
  std::string job = plotPath.substr(0, dot) + ".jprt";
  // A plot file that is itself a job file would be overwritten and deleted.
  if (job == plotPath) return {};
  return job;
}

// ---------------------------------------------------------------------------

IcMachineLink::IcMachineLink(LinkOwner& owner, std::string path, const LinkContext& context)
    : MachineLink(&owner), owner_(owner), context_(context), clock_(context_.clockRef()), path_(std::move(path)) {}

bool IcMachineLink::connect() {
  const TcpLinkSettings& t = context_.settings.tcp;
  // A time limit of 0 or less in the settings means no limit.
  return connectSocket(socket_, t.address, t.port, t.timeLimitMs > 0 ? t.timeLimitMs : TimedSocket::kNoLimit,
                       owner_.stopToken(), message_, peer_);
}

bool IcMachineLink::linkCommand(int c) {
  const bool accepted = exchangeLinkCommand(
      socket_, c, [this](int ms) { pause(ms); }, [this] { return cancelled(); });
  // Command 0 asks to start a job, 1 closes it as complete and any other value closes it as
  // failed. A refused 0 is reported as a cut still running.
  if (!accepted) message_ = c == 0 ? ic_text::kCutRunning : c == 1 ? kEndCommandFail : kErrorCommandFail;
  return accepted;
}

bool IcMachineLink::sendJobFile(const std::string& jobPath) {
  UniqueFd file(::open(jobPath.c_str(), O_RDONLY | O_CLOEXEC));
  long long length = 0;
  struct stat st {};
  // A missing file, or one that is not a regular file, leaves length 0, which is reported as an
  // empty print file.
  if (file && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)) length = st.st_size;
  bool allSent = false;
  if (length > 0) {
    std::array<char, kBlockSize> block{};
    long long sent = 0;
    // Each block waits for a one-byte acknowledgement before the next is read. A short send, a
    // read failure or a missing acknowledgement stops the loop with sent below length.
    while (sent < length && !cancelled()) {
      ssize_t n;
      do {
        n = ::read(file.get(), block.data(), block.size());
      } while (n < 0 && errno == EINTR);
      if (n <= 0) break;
      if (socket_.send(block.data(), static_cast<size_t>(n)) != n) break;
      sent += n;
      unsigned char ack = 0;
      // An unacknowledged block may be lost: the job must not be closed as whole.
      if (socket_.receive(&ack, 1) != 1) break;
      owner_.setProgress(static_cast<int>(sent * 100 / length));
    }
    allSent = sent >= length;
  }
  file.reset();
  // A cancel outranks an empty file, which outranks a complete send. Every failing branch first
  // closes the started job with command 2.
  if (cancelled()) {
    linkCommand(2);
    message_ = ic::kCancelledText;
    return false;
  }
  if (length == 0) {
    linkCommand(2);
    message_ = kFileNull;
    return false;
  }
  if (allSent) {
    if (!linkCommand(1)) return false;
    message_ = kPrintOk;
    return true;
  }
  linkCommand(2);
  message_ = ic_text::kOtherError;
  return false;
}

bool IcMachineLink::send() {
  owner_.setProgress(1);
  message_.clear();
  const IcLinkSettings& ic = context_.settings.ic;
  // Everything that can refuse the job is settled before the machine is asked.
  Result<render::RasterSource> source = ic::loadDrawing(path_, ic, context_.settings.programFolder);
  if (!source) {
    message_ = source.error();
    return false;
  }
  Result<ic::JobPlan> plan = ic::planJob(*source, ic);
  if (!plan) {
    message_ = plan.error();
    return false;
  }
  // The job file path is also settled before connecting; a plot path without an extension is
  // refused with the generic error.
  const std::string jobPath = icJobFilePath(path_);
  if (jobPath.empty()) {
    message_ = ic_text::kOtherError;
    return false;
  }
  if (!connect()) {
    owner_.setProgress(0);
    return false;
  }
  bool result = false;
  if (cancelled()) message_ = ic::kCancelledText;
  // The job file is written only after the machine accepts command 0, so a machine still cutting
  // leaves no file behind.
  if (linkCommand(0)) {
    UniqueFd job(::open(jobPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    int built = ic::kFailed;
    std::string buildMessage = ic_text::kOtherError;
    if (job) {
      owner_.setJobProgress(1);
      JobFileWriter writer(job.get());
      bool paused = owner_.watcherPaused();
      ic::JobHooks hooks;
      hooks.send = [&](const ic::Packet& p) { return writer.add(p) ? ic::kAccepted : ic::kFailed; };
      // Stops the build on cancel, or when the watcher's pause switches on during the build. A
      // pause already on when the job file was opened does not stop it.
      hooks.stop = [&] {
        if (cancelled()) return true;
        const bool now = owner_.watcherPaused();
        const bool turnedOn = now && !paused;
        paused = now;
        return turnedOn;
      };
      hooks.progress = [&](int percent) { owner_.setJobProgress(percent); };
      hooks.cutFolder = withTrailingSlash(context_.settings.programFolder.empty() ? std::string("/tmp")
                                                                                  : context_.settings.programFolder);
      ic::PacketBuffers buffers;
      owner_.setJobProgress(5);
      // The header goes through the same hook first, and buildJob runs only if it was written. A
      // failed final flush or close also fails the build.
      built = hooks.send(buffers.header());
      if (built == ic::kAccepted) built = ic::buildJob(*source, *plan, buffers, hooks, buildMessage);
      if (built == ic::kAccepted && !writer.flush()) built = ic::kFailed;
      if (::close(job.release()) != 0 && built == ic::kAccepted) built = ic::kFailed;
      owner_.setJobProgress(0);
    }
    if (built == ic::kAccepted) {
      result = sendJobFile(jobPath);
    } else {
      // The machine has started a job: close it as failed.
      linkCommand(2);
      message_ = cancelled() ? std::string(ic::kCancelledText) : buildMessage;
    }
    (void)deleteFile(jobPath);
  }
  socket_.close();
  owner_.setProgress(0);
  // Every path that reached the socket ends with this one-second pause, and a cancel seen by then
  // overrides any result.
  pause(1000);
  if (cancelled()) {
    message_ = ic::kCancelledText;
    result = false;
  }
  return result;
}

int IcMachineLink::queryState() {
  owner_.setProgress(1);
  // An unreachable machine is reported as kIcBusy after a one-second pause, unless a cancel
  // arrived meanwhile.
  if (!connect()) {
    pause(1000);
    if (cancelled()) {
      message_ = ic::kCancelledText;
      return kIcError;
    }
    return kIcBusy;
  }
  owner_.setProgress(30);
  int outcome = kIcError;
  if (!cancelled()) {
    // The query is five bytes of 3. The reply is read after 150 ms, then up to three more times
    // 150 ms apart while nothing has arrived.
    const std::array<unsigned char, 5> query{3, 3, 3, 3, 3};
    if (socket_.send(query.data(), query.size()) == static_cast<long>(query.size())) {
      owner_.setProgress(50);
      pause(150);
      unsigned char reply = 0;
      long n = socket_.receive(&reply, 1);
      for (int tries = 0; n == 0 && tries < 3 && !cancelled(); ++tries) {
        pause(150);
        n = socket_.receive(&reply, 1);
      }
      if (n == 1) {
        // Replies 1 and 2 are returned as they are. Any other byte is appended to the message as a
        // character, and the outcome stays kIcError, as it also does when no reply comes.
        if (reply == 1 || reply == 2) {
          outcome = reply;
        } else {
          message_ = std::string(ic_text::kOtherError) + "_:_" + static_cast<char>(reply);
        }
      }
    }
  }
  owner_.setProgress(70);
  owner_.setProgress(100);
  socket_.close();
  pause(1000);
  owner_.setProgress(0);
  if (cancelled()) {
    message_ = ic::kCancelledText;
    return kIcError;
  }
  return outcome;
}

// ---------------------------------------------------------------------------

IcStreamLink::IcStreamLink(LinkOwner& owner, std::string path, long long, const LinkContext& context)
    : MachineLink(&owner), owner_(owner), context_(context), clock_(context_.clockRef()), path_(std::move(path)) {}

int IcStreamLink::sendPacket(const ic::Packet& packet, bool isHeader) {
  // Abort packets are recognised by their fifth byte. They go out even after a cancel and are not
  // waited on for an answer.
  const bool isAbort = packet[4] == ic::kAbort;
  for (;;) {
    if (cancelled() && !isAbort) {
      message_ = ic::kCancelledText;
      return ic::kCancelled;
    }
    if (socket_.send(packet.data(), packet.size()) != static_cast<long>(packet.size())) {
      if (cancelled()) {
        message_ = ic::kCancelledText;
        return ic::kCancelled;
      }
      message_ = ic_text::kSendFail;
      return ic::kFailed;
    }
    if (isAbort) return ic::kAccepted;
    unsigned char answer = 0;
    const long n = socket_.receive(&answer, 1);
    if (n < 0) {
      if (cancelled()) {
        message_ = ic::kCancelledText;
        return ic::kCancelled;
      }
      message_ = ic_text::kReceiveFail;
      return ic::kFailed;
    }
    // No answer byte means busy for the header and a receive failure for any other packet.
    if (n == 0) {
      message_ = isHeader ? ic_text::kCutRunning : ic_text::kReceiveFail;
      return isHeader ? ic::kBusy : ic::kFailed;
    }
    // Answer 1 accepts. Answer 0 accepts a data packet but means the machine is still cutting for
    // a header. Answer 2 resends the same packet after 200 ms, and 10 is a cancel from the
    // machine's side.
    switch (answer) {
      case 1: return ic::kAccepted;
      case 0:
        if (!isHeader) return ic::kAccepted;
        message_ = ic_text::kCutRunning;
        return ic::kBusy;
      case 2:
        pause(200);
        continue;  // stop is looked at before the resend
      case 10: message_ = ic_text::kMachineCancel; return ic::kFailed;
      default:
        message_ = std::string(ic_text::kUnknownAnswer) + ":" + std::to_string(answer);
        return ic::kFailed;
    }
  }
}

bool IcStreamLink::send() {
  owner_.setProgress(1);
  message_.clear();
  const IcLinkSettings& ic = context_.settings.ic;
  Result<render::RasterSource> source = ic::loadDrawing(path_, ic, context_.settings.programFolder);
  // A load failure is carried into plan, so one check covers both.
  Result<ic::JobPlan> plan = source ? ic::planJob(*source, ic) : Result<ic::JobPlan>(fail(source.error()));
  if (!plan) {
    message_ = plan.error();
    status_ = ic::kFailed;
    return false;
  }
  if (!connectSocket(socket_, context_.settings.tcp.address, ic.streamPort, TimedSocket::kNoLimit,
                     owner_.stopToken(), message_, peer_)) {
    owner_.setProgress(0);
    return false;
  }
  if (cancelled()) message_ = ic::kCancelledText;
  pause(500);
  owner_.setProgress(5);

  ic::PacketBuffers buffers;
  int r = sendPacket(buffers.header(), true);
  // A header answered busy is resent every second with no upper bound; only a cancel or another
  // answer ends the loop.
  while (r == ic::kBusy) {
    pause(1000);
    r = sendPacket(buffers.header(), true);
  }
  if (r == ic::kAccepted) {
    message_.clear();  // a busy notice of an earlier header is over
    ic::JobHooks hooks;
    hooks.send = [&](const ic::Packet& p) { return sendPacket(p, false); };
    hooks.stop = [&] { return cancelled(); };
    hooks.progress = [&](int percent) { owner_.setProgress(percent); };
    hooks.cutFolder = withTrailingSlash(context_.settings.programFolder.empty() ? std::string("/tmp")
                                                                                : context_.settings.programFolder);
    std::string buildMessage;
    r = ic::buildJob(*source, *plan, buffers, hooks, buildMessage);
    if (!buildMessage.empty()) message_ = buildMessage;
    if (r == ic::kAccepted && context_.settings.icCutState) {
      pause(1000);
      r = sendPacket(buffers.stateRequest(), false);
    }
    if (r == ic::kAccepted) r = sendPacket(buffers.jobFinished(), false);
  }
  bool result = false;
  if (r == ic::kAccepted) {
    status_ = 1;
    result = true;
  } else if (r == ic::kCancelled || cancelled()) {
    message_ = ic::kCancelledText;
    status_ = ic::kCancelled;
    // The abort must reach the machine although stop is requested: it is
    // sent under a short limit of its own instead of the send's stop.
    socket_.setStopToken({});
    socket_.setTimeLimit(2000);
    (void)sendPacket(buffers.abort(), false);
  } else {
    status_ = ic::kFailed;
    markOpenFailure();  // the print queue pauses
  }
  socket_.close();
  owner_.setProgress(0);
  return result;
}

}  // namespace plotdesk
