/*
 * Joins the machine console to a HostCommandServer through a private adapter that the machine
 * console owns as its server. Each open of the adapter builds a new server from the console's
 * settings of that moment, its listen address and its host kind. The console answers the server's
 * callbacks: it prints a named file by sending it, releasing the link and polling VR(580) until it
 * reads 0, and it shows the position and selected server texts.
 */
#include "console/host/host_console.h"

#include "console/host/move_wait.h"
#include "platform/files.h"

namespace plotdesk::console {
namespace {

constexpr Clock::Ms kIdlePoll{200};
constexpr Clock::Ms kIdleQueryGap{100};
constexpr int kIdleQueryTries = 100;

}  // namespace

// The machine console's view of the host command server: made at each open
// with the settings of that moment.
class HostConsole::ServerAdapter final : public ConsoleServer {
 public:
  explicit ServerAdapter(HostConsole& console) : console_(console) {}

  // Settings are copied here, so changes take effect only at the next open; a server that fails to
  // open is dropped at once.
  Status open(int port) override {
    HostServerSettings s;
    s.kind = console_.hostKind();
    s.address = console_.listenAddress_;
    s.port = port;
    s.watcherDir = console_.settings().watcherDir;
    s.programFolder = console_.settings().programFolder;
    s.pageLength = console_.settings().pageLength;
    s.pageWidth = console_.settings().pageWidth;
    server_ = std::make_unique<HostCommandServer>(console_.loop(), console_.link(), console_.waiter(), console_, s);
    if (!server_->open()) {
      server_.reset();
      return fail("Error: Listen fail!");
    }
    return {};
  }
  void close() override {
    if (server_) server_->close();
  }
  bool isOpen() const override { return server_ && server_->isOpen(); }
  bool hasClients() const override { return server_ && server_->hostCount() > 0; }
  // Null once the server has closed, even though the object is kept until the next open.
  HostCommandServer* server() { return isOpen() ? server_.get() : nullptr; }
  void clientsChanged() { notifyClientsChanged(); }

 private:
  HostConsole& console_;
  std::unique_ptr<HostCommandServer> server_;
};

HostConsole::HostConsole(EventLoop& loop, CommandLink& link, LoopWaiter& waiter, ConsoleView& view, ConsoleKind kind)
    : MachineConsole(kind, loop, link, waiter, view) {
  // adapter_ stays a plain pointer; ownership passes to the machine console with setServer.
  auto adapter = std::make_unique<ServerAdapter>(*this);
  adapter_ = adapter.get();
  setServer(std::move(adapter));
}

HostConsole::~HostConsole() {
  // Runs before the machine console's destructor, while the adapter it owns still exists.
  if (adapter_) adapter_->close();
}

HostCommandServer* HostConsole::hostServer() { return adapter_ ? adapter_->server() : nullptr; }

HostConsoleKind HostConsole::hostKind() const {
  // Only a Label console serves as a label host; every other kind is a Host.
  return kind() == ConsoleKind::Label ? HostConsoleKind::Label : HostConsoleKind::Host;
}

void HostConsole::showPosition(const std::string& text) { view().showStatus(kPositionPart, text); }

void HostConsole::showServerText(int stringId, const std::string& english) {
  // Opening is reported by the machine console; a host's "CC" is not.
  if (stringId == 122) showMessage(english);
}

void HostConsole::hostsConnected(bool) {
  // The flag is not passed on; the adapter's hasClients answers from the server's host count.
  if (adapter_) adapter_->clientsChanged();
}

// Each round checks for closing first, then reads VR(580) with retries: no value gives 2, a value
// truncating to 0 (such as 0.5) gives 0, anything else waits 200 ms and reads again.
int HostConsole::waitUntilIdle() {
  const std::string query = cmd::readVr(580);
  for (;;) {
    if (waiter().closing()) return 2;
    const auto state = queryRetrying(link(), waiter(), query, kIdleQueryTries, kIdleQueryGap);
    if (!state) return 2;
    if (static_cast<int>(*state) == 0) return 0;
    if (!waiter().pause(kIdlePoll)) return 2;
  }
}

PrintReply HostConsole::printFile(const std::string& path) {
  // A refused start returns before anything needs endPrint.
  if (!beginPrint()) return PrintReply::None;
  if (!fileExists(path)) {
    showMessage("Error: Print File isn't Exist!");
    endPrint();
    return PrintReply::None;
  }
  const SendResult sent = sendNow(path);
  PrintReply reply = PrintReply::Failed;
  if (sent.ok()) {
    // The machine's connection is free again once the transfer has ended.
    link().release();
    // Done only when the machine reached idle; a lost link or closing console gives Failed.
    reply = waitUntilIdle() == 0 ? PrintReply::Done : PrintReply::Failed;
  } else {
    showMessage("Error: Print file to machine fail!");
  }
  endPrint();
  return reply;
}

}  // namespace plotdesk::console
