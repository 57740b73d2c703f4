#pragma once
// The console's text line to the motion controller's command line: one
// command line out ("OP(21,1)\r\n", "?VR(614)\r\n"), the echoed reply back.
//
// Waits keep the window's loop running (a `LoopWaiter`), so the window stays
// responsive while a command waits for its reply. All members are for the
// loop thread only, except `LoopWaiter::setClosing`.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace plotdesk::console {

// Passing time while the loop keeps running. `closing` ends every wait.
class LoopWaiter {
 public:
  virtual ~LoopWaiter() = default;
  virtual Clock& clock() = 0;
  // Runs the loop until `done()` is true, `limit` has passed or the console
  // is closing; returns the last `done()`.
  virtual bool waitUntil(const std::function<bool()>& done, Clock::Ms limit) = 0;
  // Lets `duration` pass; false when the console is closing.
  bool pause(Clock::Ms duration) {
    waitUntil([] { return false; }, duration);
    return !closing();
  }
  void setClosing() { closing_ = true; }
  bool closing() const { return closing_; }

 private:
  std::atomic<bool> closing_{false};
};

enum class LinkState { Closed, Connecting, Connected, Error };

class CommandLink {
 public:
  static constexpr Clock::Ms kConnectLimit{100'000};
  static constexpr Clock::Ms kReplyLimit{300};

  virtual ~CommandLink() = default;
  // Where the next connect goes (dotted IPv4 address, TCP port).
  virtual void setEndpoint(const std::string& address, int port) = 0;
  // Connects, waiting while the connection is being made (at most
  // kConnectLimit); true when connected.
  virtual bool connect() = 0;
  virtual void disconnect() = 0;
  virtual LinkState state() const = 0;
  bool connected() const { return state() == LinkState::Connected; }

  // Sends one line that expects no reply; a link that is down is connected
  // again first. False when the line could not be sent.
  virtual bool send(const std::string& line) = 0;
  // Sends a query line ("?VR(614)\r\n") and returns the value of its reply,
  // or nothing when none came within kReplyLimit or the line failed.
  virtual std::optional<double> query(const std::string& line) = 0;

  // While held (the machine's one connection serves a job transfer) every
  // send and query fails at once with `heldMessage()`, without reconnecting.
  void hold(std::string message) { heldMessage_ = std::move(message); }
  void release() { heldMessage_.clear(); }
  bool held() const { return !heldMessage_.empty(); }
  const std::string& heldMessage() const { return heldMessage_; }

  // Told of every state change (the "Mac:" lamp follows it).
  void onStateChange(std::function<void(LinkState)> fn) { stateChanged_ = std::move(fn); }

 protected:
  void notifyState(LinkState s) {
    if (stateChanged_) stateChanged_(s);
  }

 private:
  std::string heldMessage_;
  std::function<void(LinkState)> stateChanged_;
};

// The command line's formats, locale-free.
std::string formatIntCommand(std::string_view head, int n, std::string_view tail);                 // "%s%d%s"
std::string formatRealCommand(std::string_view head, double x, std::string_view tail);             // "%s%.4f%s"
std::string formatPairCommand(std::string_view head, double x, double y, std::string_view tail);  // "%s%.4f,%.4f%s"

// The value of the reply to `command` in `received`: the first number after
// the command's echo, taken only once a line end or the '>' prompt follows
// it. Case does not matter.
std::optional<double> parseReply(std::string_view command, std::string_view received);

// The command vocabulary.
namespace cmd {
inline constexpr std::string_view kRapidStop = "RAPIDSTOP\r\n";
inline constexpr std::string_view kPositionX = "?MPOS AXIS(0)\r\n";
inline constexpr std::string_view kPositionY = "?MPOS AXIS(1)\r\n";
inline constexpr std::string_view kBaseXY = "BASE(0,1)\r\n";
inline constexpr std::string_view kPrintBarcode = "PRTBC\r\n";
inline constexpr std::string_view kNoLabel = "NOLABEL\r\n";
inline constexpr std::string_view kLabelEnd = "LABELEND\r\n";

std::string output(int number, int n);       // "OP(k,n)\r\n"
std::string input(int number);              // "?IN(k)\r\n"
std::string readVr(int number);             // "?VR(k)\r\n"
std::string readOh(int number);             // "?OH(k)\r\n"
std::string setVr(int number, double x);    // "VR(k)=x.xxxx\r\n"
std::string setVrInt(int number, int n);    // "VR(k)=n\r\n"
std::string moveAbs(double x, double y);    // "MOVEABS(x,y)\r\n"
std::string movePos(double x, double y);    // "MOVEPOS(x,y)\r\n"
}  // namespace cmd

}  // namespace plotdesk::console
