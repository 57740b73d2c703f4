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
#include <vector>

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
  bool deaf = false;         // pty: stop reading the main line, so it fills up
  bool garbage = false;      // answer with junk instead of the echo
  int answerChannel = 0;     // multiplexed answers go out on this channel
  // File download ("SD:" name, escaped data, ETX; answered STX "CRC=%X" ETX).
  enum class CrcAnswer { Right, Wrong, LowerCase, NoDigits, Silent, OtherChannel };
  CrcAnswer crcAnswer = CrcAnswer::Right;
  long abortAfterBytes = -1;  // answer "ABORT" once a download has this many data bytes
  // Program load (block protocol after LOAD_PROJECT).
  bool programNak = false;     // answer NAK to the first block
  bool programSilent = false;  // never signal readiness nor answer
  // The key PROJECT_KEY asks for before encrypted (type 1) programs load;
  // empty: the controller knows no PROJECT_KEY command.
  std::string projectKey = {};
  // System load (after LOADSYSTEM and Y: every byte echoed).
  long wrongEchoAt = -1;       // echo byte k of the load stream wrongly
  bool noWarning = false;      // answer LOADSYSTEM with the prompt only
};

// What the simulator stored through the three protocols.
struct SimStore {
  std::map<std::string, std::string> downloads;  // "SD:" name -> unescaped bytes
  std::map<std::string, std::string> programs;   // program entry name -> text
  std::map<uint32_t, std::vector<uint32_t>> sections;  // load address -> words
  bool systemLoadEnded = false;
  bool projectKeyAccepted = false;  // this connection gave the right key
  int crcAnswers = 0;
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
  SimStore store;
  // A new connection starts with no download, load or command line running.
  void resetSession();

 private:
  void commandByte(char byte, std::string& answer, const ControllerSimOptions& options);
  // True when a download, program load or system load took the byte.
  bool protocolByte(int channel, char byte, std::string& answer, const ControllerSimOptions& options);
  void downloadByte(char byte, std::string& answer, const ControllerSimOptions& options);
  void programByte(char byte, std::string& answer, const ControllerSimOptions& options);
  void systemByte(char byte, std::string& answer, const ControllerSimOptions& options);
  void lineChannelByte(char byte, std::string& answer, const ControllerSimOptions& options);

  enum class Mode { Command, Download, Program, System };
  Mode mode_ = Mode::Command;
  int modeChannel_ = 0;
  // Download.
  bool inHeader_ = false, escaped_ = false, aborted_ = false;
  std::string name_, data_;
  // Program load: the block being collected.
  enum class Block { Idle, Header, HeaderCrc, Data, DataCrc };
  Block block_ = Block::Idle;
  std::string entry_, crcText_;
  bool blockRefused_ = false;
  // PROJECT_KEY: the next command line is the key.
  bool awaitingKey_ = false;
  // System load.
  bool confirming_ = false;
  std::string line8_;
  long systemBytes_ = 0;
  std::string word_;
  long long wordsLeft_ = -1;  // -1: size next, -2: address next
  uint32_t sectionSize_ = 0, sectionAddress_ = 0;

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
  SimStore store() const;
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
