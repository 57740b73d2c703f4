#pragma once
// The link to a motion controller (transfer type 3): the file goes down as a
// named file ("SD:" name), its bytes 0x02, 0x03 and 0x5C escaped, closed by
// ETX; the controller answers with the CRC-16 of what it stored, and only a
// matching CRC counts as sent. The link reaches the controller only through
// the library's exported functions. Each attempt opens its own connection;
// up to six attempts, 3000 ms apart.
//
// Threads per attempt: the caller waits (and passes the owner's stop on to
// the library), a send worker writes and a receive worker reads; they share
// an atomic flags word.
#include <atomic>
#include <mutex>
#include <cstdint>
#include <string>
#include <string_view>

#include "links/machine_link.h"

namespace plotdesk {

namespace controller_text {
inline constexpr const char* kSuccess = "File transfer successful.";
inline constexpr const char* kCancelledByController = "File transfer cancelled by controller.";
inline constexpr const char* kTimeout = "Timeout waiting for CRC.";
inline constexpr const char* kError = "Error in file transfer.";
inline constexpr const char* kSendThread = "Error creating send thread";
inline constexpr const char* kReceiveThread = "Error creating receive thread";
}  // namespace controller_text

// Header of the named download: SOH "SD:" at most 8 characters of the name,
// at most 4 of the extension (with its dot), STX.
std::string controllerDownloadHeader(std::string_view path);
// Appends `bytes` escaped (0x02 -> \s, 0x03 -> \e, 0x5C -> \\) to `out`.
void appendControllerEscaped(std::string_view bytes, std::string& out);
// "HH:MM:SS" of whole seconds.
std::string formatHms(long long seconds);

class ControllerLink final : public MachineLink {
 public:
  static constexpr int kAttempts = 6;
  static constexpr int kRetryPauseMs = 3000;
  static constexpr size_t kChunk = 32768;

  ControllerLink(LinkOwner& owner, std::string path, long long fileSize, const LinkContext& context = {});

 private:
  enum Flag : uint32_t { kTimedOut = 0x1, kAborted = 0x2, kCrcReceived = 0x4, kWorkerEnded = 0x8 };
  struct Attempt {
    void* handle = nullptr;
    std::atomic<uint32_t> flags{0};
    std::atomic<uint32_t> receivedCrc{0};
    std::atomic<int> workersEnded{0};
    // An "ABORT" sets the library's cancel and flag 0x2 together under this
    // lock, and the final ETX goes out under it with the cancel cleared, so
    // the ETX is never lost to an ABORT and a refused write always finds 0x2.
    std::mutex abortMu;
    bool success = false;
    std::string message;
  };

  bool send() override;
  void* connect();
  bool runAttempt(void* handle);
  void sendWorker(Attempt& a);
  void receiveWorker(Attempt& a);
  bool cancelled() const { return owner_.stopToken().stop_requested(); }
  int dataChannel() const;
  bool write(Attempt& a, std::string_view bytes);

  LinkOwner& owner_;
  Clock& clock_;
  std::string path_;
  long long fileSize_;
  ControllerLinkSettings settings_;
};

}  // namespace plotdesk
