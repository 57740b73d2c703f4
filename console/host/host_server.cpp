/*
 * Listens for host programs and turns what they send into machine actions and replies. Bytes from
 * any host pass through received, which cuts them into blocks for handleBlock. scanHostBlock
 * yields the commands, and run dispatches each one. run either answers from the console's state or
 * talks to the machine over link_, waiting through waiter_ while the loop keeps running. Replies
 * go to every open host and to the observer. hosts_ owns the connections. alive_ is shared weakly
 * with callbacks and checked after waits that may outlast the server.
 */
#include "console/host/host_server.h"

#include <algorithm>

#include "console/host/host_file_name.h"
#include "console/host/move_wait.h"
#include "platform/files.h"
#include "platform/net_guard.h"

namespace plotdesk::console {
namespace {

constexpr Clock::Ms kAfterPrint{500};
constexpr Clock::Ms kBetweenCleanPulses{60};
constexpr Clock::Ms kVrGap{100};
// Up to three attempts at the two-pulse clean sequence.
constexpr int kCleanTries = 3;

// Outputs 21 to 24, one per direction; endJog switches off the same four.
int jogOutput(HostJog d) {
  switch (d) {
    case HostJog::XPlus: return 21;
    case HostJog::XMinus: return 22;
    case HostJog::YPlus: return 23;
    case HostJog::YMinus: return 24;
  }
  return 21;
}

// These are the kinds a host waits on. When the link is unusable they get "-1;" so the host is not
// left waiting.
bool expectsReply(HostCommandKind k) {
  switch (k) {
    case HostCommandKind::OA: case HostCommandKind::OH: case HostCommandKind::OS:
    case HostCommandKind::PU: case HostCommandKind::EJ: case HostCommandKind::CB:
    case HostCommandKind::PF:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct HostCommandServer::Host {
  std::unique_ptr<TcpConnection> connection;
};

HostCommandServer::HostCommandServer(EventLoop& loop, CommandLink& link, LoopWaiter& waiter, HostConsolePort& port,
                                     HostServerSettings settings)
    : loop_(loop), link_(link), waiter_(waiter), port_(port), settings_(std::move(settings)) {}

HostCommandServer::~HostCommandServer() {
  *alive_ = false;
  close();
}

Status HostCommandServer::open() {
  // Already listening: nothing changes and success is returned.
  if (isOpen()) return {};
  auto listener = std::make_unique<TcpListener>(loop_);
  std::string address = settings_.address;
  // An empty address binds every interface, or only loopback when loopbackOnly() holds.
  if (address.empty()) address = loopbackOnly() ? "127.0.0.1" : "0.0.0.0";
  Status s = listener->listen(address, settings_.port,
                              [this](std::unique_ptr<TcpConnection> c) { accept(std::move(c)); }, 5);
  if (!s) {
    port_.showServerText(123, "Error: Listen fail!");
    return s;
  }
  listener_ = std::move(listener);
  port_.showServerText(124, "Server Opened.");
  return {};
}

void HostCommandServer::close() {
  const bool wasOpen = listener_ != nullptr;
  if (listener_) listener_->close();
  listener_.reset();
  // hosts_ is emptied before the connections close, so a close callback reaching dropHost finds
  // nothing and returns.
  auto hosts = std::move(hosts_);
  hosts_.clear();
  for (auto& h : hosts) {
    if (h->connection) h->connection->close();
  }
  if (wasOpen && *alive_) {
    port_.hostsConnected(false);
    port_.showServerText(122, "Server closed!");
  }
}

bool HostCommandServer::isOpen() const { return listener_ && listener_->isListening(); }
int HostCommandServer::port() const { return listener_ ? listener_->port() : 0; }
size_t HostCommandServer::hostCount() const { return hosts_.size(); }

void HostCommandServer::accept(std::unique_ptr<TcpConnection> connection) {
  auto host = std::make_shared<Host>();
  host->connection = std::move(connection);
  // raw only identifies the host for dropHost; the shared_ptr in hosts_ owns it.
  Host* raw = host.get();
  std::weak_ptr<bool> alive = alive_;
  host->connection->start(
      [this, alive](std::string_view bytes) {
        // The flag covers a server being destroyed: its weak pointer either expired or reads
        // false.
        if (alive.expired() || !*alive.lock()) return;
        received(bytes);
      },
      [this, alive, raw](const std::string&) {
        if (alive.expired() || !*alive.lock()) return;
        dropHost(raw);
      });
  hosts_.push_back(std::move(host));
  port_.hostsConnected(true);
}

void HostCommandServer::dropHost(Host* host) {
  auto it = std::find_if(hosts_.begin(), hosts_.end(), [host](const auto& h) { return h.get() == host; });
  if (it == hosts_.end()) return;
  // The connection may be the one whose call is running: keep it until the
  // loop has returned from that call.
  std::shared_ptr<Host> keep = *it;
  hosts_.erase(it);
  loop_.post([keep] {});
  port_.hostsConnected(!hosts_.empty());
}

void HostCommandServer::received(std::string_view bytes) {
  // Copied: the waits of a command run the loop, which reuses its buffers.
  const std::string data(bytes);
  // Each block is scanned on its own: 450 bytes give blocks of 200, 200 and 50.
  for (size_t at = 0; at < data.size(); at += kHostBlockSize) {
    handleBlock(std::string_view(data).substr(at, kHostBlockSize));
  }
}

void HostCommandServer::handleBlock(std::string_view block) {
  std::weak_ptr<bool> alive = alive_;
  for (const HostCommand& command : scanHostBlock(block)) {
    // Stops when a command ends the block or the server was destroyed while it ran.
    if (!run(command) || alive.expired()) return;
  }
}

bool HostCommandServer::reply(const std::string& text) {
  if (replyObserver_) replyObserver_(text);
  bool delivered = false;
  const auto hosts = hosts_;  // a send may drop a host
  for (const auto& h : hosts) {
    // delivered is true when at least one host accepted the text.
    if (h->connection && h->connection->isOpen() && h->connection->send(text)) delivered = true;
  }
  return delivered;
}

// A held link is not reconnected; a merely disconnected one gets one connect attempt per command.
bool HostCommandServer::linkUsable() {
  if (waiter_.closing()) return false;
  if (link_.connected()) return true;
  if (link_.held()) return false;
  return link_.connect();
}

bool HostCommandServer::run(const HostCommand& command) {
  if (waiter_.closing()) return false;
  const HostCommandKind kind = command.kind;
  // While a job prints the machine's link serves the job: these two are
  // answered from the console's own state.
  if (kind == HostCommandKind::OS && port_.printing()) {
    // An empty reader is passed because the printing case reads no VR.
    reply(machineStateReply(settings_.kind, true, {}));
    return false;
  }
  if (kind == HostCommandKind::CC) {
    // close() drops every host, including the one that sent CC, so nothing after it runs.
    close();
    return false;
  }
  if (kind == HostCommandKind::FL) {
    // FL only stores the length for a later FF and sends nothing, so the block goes on.
    feedLength_ = command.length;
    return true;
  }
  if (kind == HostCommandKind::FF) {
    feed();
    return false;
  }
  if (kind == HostCommandKind::PF && port_.printing()) {
    printNamed(command.fileName);  // the console refuses it as busy and says so
    return false;
  }
  if (!linkUsable()) {
    // A host waiting for an answer is told that the machine is unreachable.
    if (expectsReply(kind)) reply("-1;");
    // Of the commands reaching here, only SJ and VP let the rest of the block run.
    return !endsBlock(kind);
  }
  switch (kind) {
    case HostCommandKind::OA:
      readPositionReply();
      return false;
    case HostCommandKind::OH:
      pageOrHeadReply();
      return false;
    case HostCommandKind::OS:
      reply(machineStateReply(settings_.kind, false, [this](int vr) -> std::optional<int> {
        // VR(580) gets 100 tries 100 ms apart, VR(581) gets 10 tries with no pause, and VR(250)
        // gets 10 tries 100 ms apart.
        const int attempts = vr == 580 ? 100 : 10;
        const Clock::Ms gap = vr == 581 ? Clock::Ms(0) : kVrGap;
        const auto v = queryRetrying(link_, waiter_, cmd::readVr(vr), attempts, gap);
        if (!v) return std::nullopt;
        return static_cast<int>(*v);
      }));
      return false;
    case HostCommandKind::PU:
      moveTo(command.x, command.y);
      return false;
    case HostCommandKind::SJ:
      jog(command.direction);
      return true;
    case HostCommandKind::EJ:
      endJog();
      return false;
    case HostCommandKind::CB:
      cleanTable();
      return false;
    case HostCommandKind::VP:
      pump(command.value);
      return true;
    case HostCommandKind::PF:
      printNamed(command.fileName);
      return false;
    default:
      return false;
  }
}

void HostCommandServer::readPositionReply() {
  int failedAxis = 0;
  const auto pos = readHeadPosition(link_, waiter_, &failedAxis, [this](const std::string& t) { port_.showPosition(t); });
  if (!pos) {
    // Status 10 when X could not be read, 11 when Y could not.
    port_.showConsoleStatus(failedAxis == 0 ? 10 : 11);
    reply("-1;");
    return;
  }
  reply(positionReply(pos->x, pos->y));
}

void HostCommandServer::pageOrHeadReply() {
  if (settings_.kind == HostConsoleKind::Label) {
    // The label console answers from its settings without asking the machine.
    reply(pageSizeReply(settings_.pageLength, settings_.pageWidth));
    return;
  }
  const auto a = queryRetrying(link_, waiter_, cmd::readOh(0), 4);
  // Y is asked only when X answered; either failing gives "-1;".
  const auto b = a ? queryRetrying(link_, waiter_, cmd::readOh(1), 4) : std::nullopt;
  reply(a && b ? positionReply(*a, *b) : "-1;");
}

void HostCommandServer::moveTo(double xUnits, double yUnits) {
  // Host units to millimetres: PU400,800 moves to 10 mm, 20 mm.
  const double x = xUnits / kPlotterUnitsPerMm, y = yUnits / kPlotterUnitsPerMm;
  if (!link_.send(cmd::moveAbs(x, y))) {
    reply("-1;");
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // The host first gets "0;" for the accepted move, then "1;" or "-1;" when the wait ends.
  reply("0;");
  // The server may be closed during the wait; the console it reports to stays.
  const MoveEnd end = waitForMove(link_, waiter_, x, y, [&port = port_](const std::string& t) { port.showPosition(t); });
  if (alive.expired()) return;
  reply(end == MoveEnd::Confirmed ? "1;" : "-1;");
}

// No reply is sent, and the block goes on.
void HostCommandServer::jog(HostJog direction) { link_.send(cmd::output(jogOutput(direction), 1)); }

void HostCommandServer::endJog() {
  bool allOff = true;
  // All four outputs are sent even after one fails; allOff stays true only if every send
  // succeeded.
  for (int out = 21; out <= 24; ++out) allOff = link_.send(cmd::output(out, 0)) && allOff;
  reply(allOff ? "1;" : "-1;");
}

void HostCommandServer::cleanTable() {
  bool done = false;
  // A try whose first pulse fails goes straight to the next try. A false pause, which happens when
  // the console is closing, stops at once.
  for (int i = 0; i < kCleanTries && !done && !waiter_.closing(); ++i) {
    if (!link_.send(cmd::output(36, 1))) continue;
    if (!waiter_.pause(kBetweenCleanPulses)) break;
    done = link_.send(cmd::output(36, 1));
  }
  reply(done ? "1;" : "-1;");
}

void HostCommandServer::pump(int value) {
  // Only 0 and 1 are acted on; other values are ignored, with no reply or status.
  if (value != 0 && value != 1) return;
  if (!link_.send(cmd::output(69, value))) port_.showConsoleStatus(value == 0 ? 8 : 7);
}

void HostCommandServer::feed() {
  const std::string path = joinPath(settings_.programFolder, kFeedFileName);
  if (port_.printing()) {
    port_.printFile(path);  // refused as busy; the file being sent stays as it is
    return;
  }
  // If the file cannot be written, nothing is printed.
  if (!writeFileAtomic(path, feedFileContent(feedLength_))) return;
  port_.printFile(path);
}

void HostCommandServer::printNamed(const std::string& name) {
  const auto path = resolveHostFile(settings_.watcherDir, name);
  if (!path) {
    reply("-1;");
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  const PrintReply r = port_.printFile(*path);
  if (alive.expired()) return;
  // PrintReply::None sends nothing.
  replyPrint(r);
  // Keeps the loop running for kAfterPrint before run returns.
  waiter_.pause(kAfterPrint);
}

void HostCommandServer::replyPrint(PrintReply r) {
  if (r == PrintReply::Done) reply("1;");
  if (r == PrintReply::Failed) reply("0;");
}

}  // namespace plotdesk::console
