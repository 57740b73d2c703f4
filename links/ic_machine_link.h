#pragma once
// The two links to inkjet-cutting machines (transfer type 5). Both rasterise
// the plot file themselves (see ic_job.h).
//
// IcMachineLink: the TCP scheme of the cutter link (start command 00 x5, data,
// end 01 x5 or error 02 x5, each command answered 0x01) carrying the whole
// job as a job file next to the plot file, in 1460-byte blocks each
// acknowledged by one byte. Its state query sends 03 x5: answer 1 idle, 2 busy.
//
// IcStreamLink: streams each packet over one connection and reads one answer
// byte per packet (none after the abort packet):
//   01 accepted; 00 accepted, but busy for the header; 02 send it again;
//   0A cancelled at the machine; anything else an error.
#include <string>

#include "links/ic_job.h"
#include "links/machine_link.h"
#include "platform/timed_socket.h"

namespace plotdesk {

namespace ic_text {
inline constexpr const char* kSendFail = "Error: Net Send Zuda fail!";
inline constexpr const char* kReceiveFail = "Error: Net Receive Zuda Fail!";
inline constexpr const char* kCutRunning = "Error: Machine Cut Running... ...";
inline constexpr const char* kMachineCancel = "Error: Zuda Printing be Canceled whit Machine!";
inline constexpr const char* kUnknownAnswer = "Machine return unknown data!";
inline constexpr const char* kOtherError = "Other Error!";
}  // namespace ic_text

enum IcState : int { kIcError = 0, kIcIdle = 1, kIcBusy = 2 };

// The job file of a plot file: its name up to the last '.' of the name part,
// then ".jprt"; empty when the name has no '.' or the plot file has that name.
std::string icJobFilePath(const std::string& plotPath);

class IcMachineLink final : public MachineLink {
 public:
  static constexpr std::size_t kBlockSize = 1460;

  IcMachineLink(LinkOwner& owner, std::string path, const LinkContext& context = {});
  // 1 idle, 2 busy or unreachable, 0 error.
  int queryState();

 private:
  bool send() override;
  bool cancelled() const { return owner_.stopToken().stop_requested(); }
  bool connect();
  bool linkCommand(int c);
  bool sendJobFile(const std::string& jobPath);
  void pause(int ms) { clock_.sleepFor(Clock::Ms(ms), owner_.stopToken()); }

  LinkOwner& owner_;
  LinkContext context_;
  Clock& clock_;
  std::string path_;
  TimedSocket socket_;
};

class IcStreamLink final : public MachineLink {
 public:
  IcStreamLink(LinkOwner& owner, std::string path, long long fileSize, const LinkContext& context = {});
  // 1 done, 2 cancelled, 3 failed, 4 machine busy.
  int status() const { return status_; }

 private:
  bool send() override;
  bool cancelled() const { return owner_.stopToken().stop_requested(); }
  int sendPacket(const ic::Packet& packet, bool isHeader);
  void pause(int ms) { clock_.sleepFor(Clock::Ms(ms), owner_.stopToken()); }

  LinkOwner& owner_;
  LinkContext context_;
  Clock& clock_;
  std::string path_;
  TimedSocket socket_;
  int status_ = 1;
};

}  // namespace plotdesk
