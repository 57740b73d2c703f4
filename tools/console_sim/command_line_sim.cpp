/*
 * Simulates a controller's text command line over TCP and can hand machine-link clients to another
 * handler on the same port. For each connection the server calls serve, which either goes straight
 * to serveCommandLine or first peeks at the opening bytes through awaitClientKind and
 * classifyClient without consuming them. serveCommandLine splits input at CR LF and passes each
 * line to answer. answer, value and setValue share the value table, the line log and the motion
 * state under mu_. advanceMotion runs under that lock before each reply or read, so the position
 * reflects clock time elapsed since the last call.
 */
#include "tools/console_sim/command_line_sim.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>

#include "platform/numbers.h"

namespace plotdesk {

namespace {

// Each char goes through unsigned char first, because passing a negative char to toupper is
// undefined.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Only spaces are trimmed; tabs, CR and LF stay.
std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

// "NAME(a,b)" -> NAME and the numbers a, b.
bool call(const std::string& text, std::string& name, std::vector<double>& args) {
  // A text without '(' or not ending in ')' is not a call.
  const size_t open = text.find('(');
  if (open == std::string::npos || text.back() != ')') return false;
  name = trimmed(text.substr(0, open));
  args.clear();
  // The text strictly between the parentheses: "OP(3, 1)" gives "3, 1".
  std::string inner = text.substr(open + 1, text.size() - open - 2);
  size_t start = 0;
  // Using <= lets the part after the last comma be read. Empty parts are skipped, so "F()" yields
  // no args and "F(1,,2)" yields two. For "3, 1": part "3", then start 2, no comma so the part
  // ends at 4, giving "1", and start 5 ends the loop.
  while (start <= inner.size()) {
    size_t comma = inner.find(',', start);
    if (comma == std::string::npos) comma = inner.size();
    std::string part = trimmed(inner.substr(start, comma - start));
    if (!part.empty()) args.push_back(parseReal(part));
    start = comma + 1;
  }
  return true;
}

// Repeats send until every byte is out. MSG_NOSIGNAL turns a closed peer into an error return
// instead of SIGPIPE. Returns false on any error or zero-byte send.
bool sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// A command line longer than this without its line end is still text.
constexpr size_t kLongestUndecided = 64;
// How long to wait before peeking again when no new bytes have arrived.
constexpr std::chrono::milliseconds kFirstBytesPoll{20};

}  // namespace

// Examples: "" is Undecided; a first byte 0, 1 or 2 is MachineLink; "?VR(1)" with no line end is
// Undecided; "?VR(1)\r" is CommandLine. A zero byte anywhere is MachineLink, unless a CR or LF
// comes before it. Once 64 bytes pass without either, the client is taken as CommandLine.
ClientKind classifyClient(std::string_view firstBytes) {
  if (firstBytes.empty()) return ClientKind::Undecided;
  if (static_cast<unsigned char>(firstBytes[0]) <= 2) return ClientKind::MachineLink;
  for (char c : firstBytes) {
    if (c == '\0') return ClientKind::MachineLink;
    if (c == '\r' || c == '\n') return ClientKind::CommandLine;
  }
  return firstBytes.size() >= kLongestUndecided ? ClientKind::CommandLine : ClientKind::Undecided;
}

CommandLineSim::CommandLineSim(CommandLineSimOptions options, Clock& clock, std::ostream* log)
    : options_(std::move(options)), clock_(clock), logStream_(log) {
  // stuckLeft_ is the countdown that lookup decrements, one per query of the stuck input.
  stuckLeft_ = options_.stuckQueries;
  lastMotion_ = clock_.steadyNow();
  // The machine starts at rest, with position equal to target, so the arrival flag starts set.
  values_["VR(582)"] = 1;
}

CommandLineSim::~CommandLineSim() { stop(); }

Status CommandLineSim::start() {
  // The handler captures this; the destructor's stop() ends serving before members go away.
  return server_.start(options_.address, options_.port, [this](int fd, std::stop_token stop) { serve(fd, stop); });
}

void CommandLineSim::stop() { server_.stop(); }

std::vector<std::string> CommandLineSim::lines() const {
  std::lock_guard g(mu_);
  return lines_;
}

int CommandLineSim::connections() const {
  std::lock_guard g(mu_);
  return connections_;
}

void CommandLineSim::setValue(const std::string& name, double value) {
  std::lock_guard g(mu_);
  values_[upper(name)] = value;
}

double CommandLineSim::value(const std::string& name) {
  std::lock_guard g(mu_);
  // Motion is advanced first so a read reflects the time since the last line or read.
  advanceMotion();
  return lookup(upper(name));
}

// Moves in a straight line at options_.speed. Example: speed 100, 0.5 s elapsed, 100 mm to go
// gives step 50, so the position moves halfway. lastMotion_ is updated even at rest, so idle time
// is never credited to a later move. The caller must hold mu_.
void CommandLineSim::advanceMotion() {
  const auto now = clock_.steadyNow();
  const double seconds = std::chrono::duration<double>(now - lastMotion_).count();
  lastMotion_ = now;
  const double dx = targetX_ - x_, dy = targetY_ - y_;
  const double distance = std::hypot(dx, dy);
  if (distance == 0) return;
  const double step = options_.speed * seconds;
  // The final step snaps to the target so rounding never leaves a residue, and it raises the
  // arrival flag.
  if (step >= distance) {
    x_ = targetX_;
    y_ = targetY_;
    values_["VR(582)"] = 1;
  } else {
    x_ += dx * step / distance;
    y_ += dy * step / distance;
  }
}

// expr is already upper-cased by the caller. Plain table keys must match exactly, but IN(n) is
// parsed, so "IN( 5 )" still counts as input 5.
double CommandLineSim::lookup(const std::string& expr) {
  if (expr == "MPOS AXIS(0)") return x_;
  if (expr == "MPOS AXIS(1)") return y_;
  std::string name;
  std::vector<double> args;
  if (call(expr, name, args) && name == "IN" && args.size() == 1) {
    const int n = static_cast<int>(args[0]);
    // The stuck script wins over the table and the mirrors. With the default stuckQueries 0 it
    // never fires.
    if (n == options_.stuckInput && stuckLeft_ > 0) {
      --stuckLeft_;
      return 1;
    }
    // Jog feedback and the pump follow their outputs.
    if ((n >= 21 && n <= 24) || n == 69) {
      // A missing output reads 0, like any unset value.
      auto it = values_.find("OP(" + formatInt(n) + ")");
      return it == values_.end() ? 0 : it->second;
    }
  }
  auto it = values_.find(expr);
  return it == values_.end() ? 0 : it->second;
}

// The raw line is logged before trimming, and the echo repeats it unchanged.
std::string CommandLineSim::answer(const std::string& line) {
  std::lock_guard g(mu_);
  lines_.push_back(line);
  advanceMotion();
  const std::string text = upper(trimmed(line));
  std::string reply = line + "\r\n";
  if (!text.empty() && text[0] == '?') {
    // "?VR(582)" at rest replies with the echo, then " " and the value to four decimals, CR LF and
    // the prompt.
    reply += " " + formatFixed(lookup(trimmed(text.substr(1))), 4) + "\r\n>>";
    return reply;
  }
  std::string name;
  std::vector<double> args;
  const size_t eq = text.find('=');
  if (eq != std::string::npos) {
    // An '=' makes the line an assignment even if it also looks like a call: "VR(5) = 2" stores 2
    // under "VR(5)".
    values_[trimmed(text.substr(0, eq))] = parseReal(trimmed(text.substr(eq + 1)));
  } else if (call(text, name, args)) {
    // Stored under "OP(n)" so the IN mirrors in lookup find it; n is truncated toward zero.
    if (name == "OP" && args.size() == 2) values_["OP(" + formatInt(static_cast<long long>(args[0])) + ")"] = args[1];
    if ((name == "MOVEABS" || name == "MOVEPOS") && args.size() == 2) {
      // MOVEPOS is relative to the position just advanced above.
      targetX_ = name == "MOVEABS" ? args[0] : x_ + args[0];
      targetY_ = name == "MOVEABS" ? args[1] : y_ + args[1];
      // A move to the current position leaves the arrival flag set; any other move clears it.
      values_["VR(582)"] = (targetX_ == x_ && targetY_ == y_) ? 1 : 0;
    }
  } else if (text == "RAPIDSTOP") {
    // The target becomes the current position, so the next advanceMotion sees zero distance and
    // the machine stays put.
    targetX_ = x_;
    targetY_ = y_;
    values_["VR(582)"] = 1;
  }
  // Unknown lines get only the echo and the prompt.
  return reply + ">>";
}

// Peeks with MSG_PEEK so the same bytes remain for whichever handler follows. The 50 ms poll keeps
// stop requests noticed. Peeking at most kLongestUndecided bytes is enough for classifyClient to
// decide by length.
ClientKind CommandLineSim::awaitClientKind(int fd, std::stop_token stop) {
  char buf[kLongestUndecided];
  size_t seen = 0;
  while (!stop.stop_requested()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero bytes means the client closed before it could be classified.
    if (n <= 0) return ClientKind::Undecided;
    const ClientKind kind = classifyClient(std::string_view(buf, static_cast<size_t>(n)));
    if (kind != ClientKind::Undecided) return kind;
    // The same bytes stay readable until more arrive: look again a little later.
    if (static_cast<size_t>(n) == seen) clock_.sleepFor(kFirstBytesPoll, stop);
    seen = static_cast<size_t>(n);
  }
  return ClientKind::Undecided;
}

void CommandLineSim::serve(int fd, std::stop_token stop) {
  // Without a machine side, or when refusing, every connection is treated as a command line.
  if (!options_.machineSide || options_.refuse) return serveCommandLine(fd, stop);
  switch (awaitClientKind(fd, stop)) {
    case ClientKind::MachineLink:
      if (logStream_) *logStream_ << "machine link client" << std::endl;
      return options_.machineSide(fd, stop);
    case ClientKind::CommandLine:
      return serveCommandLine(fd, stop);
    case ClientKind::Undecided:
      return;
  }
}

// The count is raised before the refuse check, so refused connections are counted too.
void CommandLineSim::serveCommandLine(int fd, std::stop_token stop) {
  int count = 0;
  {
    std::lock_guard g(mu_);
    ++connections_;
  }
  if (options_.refuse) return;
  std::string pending;
  char buf[4096];
  while (!stop.stop_requested()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buf, static_cast<size_t>(n));
    size_t end;
    // One recv may carry several lines; an unfinished line stays in pending for the next read.
    while ((end = pending.find("\r\n")) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      // The line is logged inside answer before the latency wait, so lines() shows it before the
      // reply is sent.
      const std::string reply = answer(line);
      if (logStream_) *logStream_ << "line: " << line << std::endl;
      if (options_.latency.count() > 0) clock_.sleepFor(options_.latency, stop);
      // The cut is the echo, CR LF, the space and one character. For "?VR(1)" (6) with value 1,
      // "?VR(1)\r\n 1" is sent, then ".0000\r\n>>". A reply of just the echo and ">>" is exactly
      // line.size() + 4 long, so it is never split.
      if (options_.splitReplies && reply.size() > line.size() + 4) {
        // The echo and the value's sign and first digit, then the rest.
        const size_t cut = line.size() + 4;
        if (!sendAll(fd, reply.substr(0, cut))) return;
        clock_.sleepFor(std::chrono::milliseconds(30), stop);
        if (!sendAll(fd, reply.substr(cut))) return;
      } else if (!sendAll(fd, reply)) {
        return;
      }
      // Counts the lines answered on this connection. dropAfterLines 0 still answers the first
      // line before closing.
      if (options_.dropAfterLines >= 0 && ++count >= options_.dropAfterLines) return;
    }
  }
}

}  // namespace plotdesk
