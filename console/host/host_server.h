#pragma once
// The console's host command server: host programs connect on Net_Port and
// drive the machine with two-letter commands (OA, PU400,800;, PF job1.plt; ...).
// Every answer goes to every connected host. Runs on the console's loop; the
// waits of a command keep that loop running, so a host can ask "OS;" while a
// job of another block prints.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/command_link.h"
#include "console/host/host_replies.h"
#include "console/host/host_scanner.h"
#include "platform/event_loop.h"
#include "platform/result.h"
#include "platform/tcp_listener.h"

namespace plotdesk::console {

enum class PrintReply { None, Done, Failed };

// What the console does for its host server.
class HostConsolePort {
 public:
  virtual ~HostConsolePort() = default;
  virtual bool printing() const = 0;
  // Prints the file at `path` (a file of the shared folder, or the feed file)
  // and says what the host is told; a refused or missing file tells nothing.
  virtual PrintReply printFile(const std::string& path) = 0;
  // Console status codes: 7 pump open, 8 pump close, 10/11 reading X/Y failed.
  virtual void showConsoleStatus(int code) = 0;
  // The head's position as read for a host, "X=%.4f Y=%.4f".
  virtual void showPosition(const std::string& text) { (void)text; }
  // Server texts by string id: 122 closed, 123 listen failed, 124 opened,
  // 126 socket failed; `english` is the built-in text.
  virtual void showServerText(int stringId, const std::string& english) = 0;
  // The "SW:" lamp: at least one host is connected.
  virtual void hostsConnected(bool any) = 0;
};

struct HostServerSettings {
  HostConsoleKind kind = HostConsoleKind::Host;
  std::string address;                // "": every interface (loopback under the guard)
  int port = 70;                      // Net_Port
  std::string watcherDir;             // files named by "PF"
  std::string programFolder;          // where "FF" writes OptAM.tmp
  double pageLength = 1200.0, pageWidth = 1500.0;  // "OH" of the label console
};

inline constexpr const char* kFeedFileName = "OptAM.tmp";

class HostCommandServer {
 public:
  HostCommandServer(EventLoop& loop, CommandLink& link, LoopWaiter& waiter, HostConsolePort& port,
                    HostServerSettings settings);
  ~HostCommandServer();
  HostCommandServer(const HostCommandServer&) = delete;
  HostCommandServer& operator=(const HostCommandServer&) = delete;

  Status open();
  // Closes the listener and drops every host ("Close Server", "CC", closing).
  void close();
  bool isOpen() const;
  int port() const;  // the bound port, 0 when closed
  size_t hostCount() const;

  // Runs the commands of one block read from a host.
  void handleBlock(std::string_view block);
  // Every reply also goes here (tests, a log).
  void onReply(std::function<void(const std::string&)> fn) { replyObserver_ = std::move(fn); }
  double feedLength() const { return feedLength_; }

 private:
  struct Host;
  void accept(std::unique_ptr<TcpConnection> connection);
  void dropHost(Host* host);
  void received(std::string_view bytes);
  bool reply(const std::string& text);
  bool linkUsable();
  // False when the rest of the block is to be ignored.
  bool run(const HostCommand& command);
  void readPositionReply();
  void pageOrHeadReply();
  void moveTo(double xUnits, double yUnits);
  void jog(HostJog direction);
  void endJog();
  void cleanTable();
  void pump(int value);
  void feed();
  void printNamed(const std::string& name);
  void replyPrint(PrintReply r);

  EventLoop& loop_;
  CommandLink& link_;
  LoopWaiter& waiter_;
  HostConsolePort& port_;
  HostServerSettings settings_;
  std::unique_ptr<TcpListener> listener_;
  std::vector<std::shared_ptr<Host>> hosts_;
  std::function<void(const std::string&)> replyObserver_;
  double feedLength_ = 0.0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace plotdesk::console
