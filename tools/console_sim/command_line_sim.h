#pragma once
// A stand-in for the motion controller's command line, for the machine
// control console: one TCP connection at a time, every CR LF line echoed,
// "?EXPR" answered from a value table as " %.4f\r\n>>", assignments and
// commands recorded and answered ">>". A small motion model moves the
// position toward a MOVEABS target; VR(582) turns 1 on arrival. The jog
// inputs IN(21..24) and the pump input IN(69) follow their outputs.
// Scripts: an input stuck at 1, reply latency, replies split across
// segments, dropping the connection, refusing connections.
//
// As on a real controller, the cutter's TCP machine side may share the port:
// each connection is then told apart by its first bytes and a machine-link
// client is handed to `machineSide` for the whole connection.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"
#include "platform/serial_tcp_server.h"

namespace plotdesk {

struct CommandLineSimOptions {
  std::string address = "127.0.0.1";
  int port = 0;
  double speed = 100.0;  // mm/s toward a MOVEABS or MOVEPOS target
  // Scripts.
  int stuckInput = 0;       // this input reads 1 ...
  int stuckQueries = 0;     // ... for this many queries
  std::chrono::milliseconds latency{0};
  bool splitReplies = false;  // the value's digits arrive in a second segment
  int dropAfterLines = -1;    // close the connection after this many lines
  bool refuse = false;        // close every connection at once
  // When set, serves the connections of machine-link clients on this port.
  std::function<void(int fd, std::stop_token stop)> machineSide;
};

// The kind of client by the first bytes it sent. The machine link opens with
// a five-byte link command (bytes 0, 1 or 2) or a query ended by a zero byte;
// the command line sends text lines ended by CR LF.
enum class ClientKind { Undecided, CommandLine, MachineLink };
ClientKind classifyClient(std::string_view firstBytes);

class CommandLineSim {
 public:
  explicit CommandLineSim(CommandLineSimOptions options, Clock& clock = realClock(), std::ostream* log = nullptr);
  ~CommandLineSim();
  CommandLineSim(const CommandLineSim&) = delete;
  CommandLineSim& operator=(const CommandLineSim&) = delete;

  Status start();
  void stop();
  int port() const { return server_.port(); }

  // Every line received, without its CR LF, in order.
  std::vector<std::string> lines() const;
  // Sets a value of the table: "VR(614)", "IN(160)", "OP(122)".
  void setValue(const std::string& name, double value);
  double value(const std::string& name);
  int connections() const;

  // The reply to one line (without CR LF), the echo included; for tests.
  std::string answer(const std::string& line);

 private:
  void serve(int fd, std::stop_token stop);
  void serveCommandLine(int fd, std::stop_token stop);
  // Waits for enough first bytes, leaving them unread; Undecided when the
  // client closed or the server stops first.
  ClientKind awaitClientKind(int fd, std::stop_token stop);
  double lookup(const std::string& expr);
  void advanceMotion();

  CommandLineSimOptions options_;
  Clock& clock_;
  std::ostream* logStream_;
  SerialTcpServer server_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::map<std::string, double> values_;
  int stuckLeft_ = 0;
  int connections_ = 0;
  double x_ = 0, y_ = 0, targetX_ = 0, targetY_ = 0;
  std::chrono::steady_clock::time_point lastMotion_{};
};

}  // namespace plotdesk
