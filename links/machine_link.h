#pragma once
// The contract every machine link keeps with the window (or command) on whose
// behalf it sends a file.
//
// A link serves one transfer: build, transfer(), message(), destroy. Its
// settings are passed in; it opens its port or socket only inside transfer().
// transfer() blocks the calling worker thread; the only data it shares with
// other threads are the owner's stop token and progress sink.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <stop_token>

#include "links/link_settings.h"
#include "platform/coalesced_progress.h"
#include "platform/clock.h"
#include "platform/event_loop.h"

namespace plotdesk {

// Why a transfer ended. Only OpenFailed pauses the print queue; the message
// text that goes with it is the operator's and is never compared by callers.
enum class SendOutcome { Ok, Failed, OpenFailed, Cancelled };

struct SendResult {
  SendResult(SendOutcome outcome = SendOutcome::Failed, std::string message = {}, std::string peer = {})
      : outcome(outcome), message(std::move(message)), peer(std::move(peer)) {}
  SendOutcome outcome;
  std::string message;
  // "host:port" of a machine the link could not reach, else empty; shown beside the message.
  std::string peer;
  bool ok() const { return outcome == SendOutcome::Ok; }
  explicit operator bool() const { return ok(); }
};

// What a link needs from its owner. Both calls come from the link's thread.
// The stop token belongs to this one send: the owner requests stop on its
// source (Pause, shut-down) and a link only reads it, so a request can never
// be undone by a link starting late.
class LinkOwner {
 public:
  virtual ~LinkOwner() = default;
  virtual std::stop_token stopToken() const = 0;
  // Position of the progress indicator, range 0..100.
  virtual void setProgress(int percent) = 0;
  // The second indicator (job building of the IC link), range 0..100.
  virtual void setJobProgress(int) {}
  // The operator paused the watcher; the IC link stops building when this
  // turns on during the build. Links only read it.
  virtual bool watcherPaused() const { return false; }
  // The machine has confirmed the whole job (it will cut it), before any
  // wait that follows; the owner records it so a crash never sends it twice.
  virtual void jobAccepted() {}
};

// For ownerless use (state query, file-over notice): no progress, never stopped.
class NullLinkOwner final : public LinkOwner {
 public:
  std::stop_token stopToken() const override { return {}; }
  void setProgress(int) override {}
};

// An owner for workers: its own stop source and coalesced progress.
class LoopLinkOwner final : public LinkOwner {
 public:
  LoopLinkOwner(EventLoop& loop, std::function<void(int)> progressSink)
      : progress_(loop, std::move(progressSink)) {}
  std::stop_token stopToken() const override { return stop_.get_token(); }
  void requestStop() { stop_.request_stop(); }
  void setProgress(int percent) override { progress_.set(percent); }

 private:
  std::stop_source stop_;
  CoalescedProgress progress_;
};

// The settings of every link family and how links wait.
struct LinkContext {
  LinkSettings settings;
  Clock* clock = nullptr;  // null: the real clock
  Clock& clockRef() const { return clock ? *clock : realClock(); }
};

class MachineLink {
 public:
  virtual ~MachineLink() = default;
  // Sends the file. The outcome says how it ended; message() the operator's text.
  SendResult transfer();
  // Result text of the last transfer; empty when there is nothing to report.
  const std::string& message() const { return message_; }

 protected:
  explicit MachineLink(const LinkOwner* owner = nullptr) : owner_(owner) {}
  // The transfer proper; true when the file reached the machine.
  virtual bool send() = 0;
  // The port or machine could not be opened: the print queue pauses.
  void markOpenFailure() { openFailed_ = true; }
  bool stopRequested() const { return owner_ && owner_->stopToken().stop_requested(); }

  std::string message_;
  std::string peer_;  // see SendResult::peer

 private:
  const LinkOwner* owner_;
  bool openFailed_ = false;
};

// Result texts shared by the links and their callers.
namespace link_text {
inline constexpr const char* kSerialOpenFail = "Serial_Open_Fail";
inline constexpr const char* kParallelOpenFail = "Parallel_Open_Fail";
inline constexpr const char* kControllerConnectFail = "Controller_Connect_Fail";
inline constexpr const char* kOpenFileFail = "Open Transfer-File Fail.";
inline constexpr const char* kCancelledByUser = "File transfer cancelled by user.";
// printf form: block length read, bytes written.
inline constexpr const char* kTransferFailedFormat = "File transfer failed(Transfer=$%x, Received=$%x)";
std::string transferFailed(long long wanted, long long written);
}  // namespace link_text

// Transfer types as stored in Transfer_Type.
enum TransferType : int {
  kTransferParallel = 1,
  kTransferSerial = 2,
  kTransferController = 3,
  kTransferTcp = 4,
  kTransferIc = 5,
  kTransferDelta = 6,
  kTransferFtp = 7,
};

}  // namespace plotdesk
