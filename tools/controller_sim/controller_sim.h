#pragma once
// A stand-in for a motion controller, to try the controller library and
// plotdesk without hardware.
//
// It serves the main line over TCP (and the remote line on TCP port 3240 of
// the same address) or over a pseudo terminal. On channel 0 it plays the
// controller's command line: every byte is echoed (CR as CR LF) and each
// finished line is answered with the ">>" prompt; "MPE(1)" and "MPE(0)"
// switch the multiplexed framing on and off (ESC + '0', '5'-'9' or '/'
// selects a channel in both directions). Every byte is recorded per
// channel; the remote line echoes what it gets. Faults can be switched on
// while it runs.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event_loop.h"
#include "platform/result.h"
#include "platform/tcp_connection.h"
#include "platform/tcp_listener.h"
#include "platform/unique_fd.h"

namespace plotdesk {

struct ControllerSimOptions {
  std::string address = "127.0.0.1";
  int port = 0;            // main line; 0: any free port
  int remotePort = 3240;   // remote line; 0: none
  // Faults.
  long dropAfterBytes = -1;  // drop the main line once this many bytes came in (once)
  bool stall = false;        // stop answering
  bool garbage = false;      // answer with junk instead of the echo
  int answerChannel = 0;     // multiplexed answers go out on this channel
};

// The controller's side of the multiplexed framing and command line,
// independent of the transport: bytes in, answer bytes out.
class SimController {
 public:
  // Takes bytes from the main line; returns what the controller sends back.
  std::string receive(const std::string& bytes, const ControllerSimOptions& options);
  // `bytes` framed for sending on `channel`.
  std::string frame(int channel, const std::string& bytes);
  bool multiplexed() const { return multiplexed_; }
  // What arrived per channel (98: the remote line), after the framing.
  std::map<int, std::string> channels;
  std::string raw;

 private:
  void commandByte(char byte, std::string& answer, const ControllerSimOptions& options);

  bool multiplexed_ = false;
  bool escape_ = false;
  int inChannel_ = 0;
  int outChannel_ = 0;
  std::string line_;
};

class ControllerSimulator {
 public:
  explicit ControllerSimulator(ControllerSimOptions options = {});
  ~ControllerSimulator();
  ControllerSimulator(const ControllerSimulator&) = delete;
  ControllerSimulator& operator=(const ControllerSimulator&) = delete;

  Status startTcp();
  // Pseudo terminal mode; `link` (optional) becomes a symlink to the slave
  // side, e.g. at a USB device pattern's path.
  Status startPty(const std::string& link = {});
  void stop();

  int port() const { return port_.load(); }
  std::string slavePath() const;
  void setOptions(const ControllerSimOptions& options);
  // Sends `bytes` to the host on `channel` (framed when multiplexed).
  void sendOnChannel(int channel, const std::string& bytes);
  // Drops the main line now (TCP: closes the connection; pty: a new pty
  // replaces the old one, and the link follows).
  void dropMainLine();

  std::string channelBytes(int channel) const;
  size_t channelSize(int channel) const;
  std::string rawReceived() const;
  bool multiplexed() const;
  int connections() const { return connections_.load(); }

 private:
  struct Tcp;
  struct Pty;
  ControllerSimOptions options() const;
  // On the loop thread: main-line bytes in; returns the answer.
  std::string onMainBytes(const std::string& bytes, bool* drop);
  void runLoop();
  Status openPty();
  void ptyReadable();
  void ptyWrite(const std::string& bytes);

  mutable std::mutex mu_;
  ControllerSimOptions options_;
  SimController controller_;
  long mainBytes_ = 0;
  std::atomic<int> port_{0};
  std::atomic<int> connections_{0};
  std::unique_ptr<HeadlessEventLoop> loop_;
  std::unique_ptr<TcpListener> mainListener_, remoteListener_;
  std::unique_ptr<TcpConnection> main_, remote_;
  UniqueFd ptyMaster_, ptySlave_;
  std::string slavePath_, link_;
  std::jthread thread_;
};

}  // namespace plotdesk
