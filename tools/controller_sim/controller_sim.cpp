/*
 * Simulates a motion controller's byte protocol for a host library, over TCP or a pseudo terminal.
 * ControllerSimulator runs an event loop on its own thread. Bytes on the main line pass through
 * onMainBytes, under mu_, to SimController::receive. receive undoes ESC channel selectors when
 * multiplexed, logs every byte per channel, and feeds a mode machine: command lines on channels 0
 * and 8, SOH/STX/ETX file downloads answered with a CRC, program blocks answered ACK or NAK, and
 * system-load words echoed byte by byte. Replies are framed with selectors on the way out. Options
 * script faults, and store collects what arrived, for reading through the locked accessors.
 */
#include "tools/controller_sim/controller_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/crc.h"

namespace plotdesk {
namespace {

constexpr char kEsc = 27;
constexpr const char* kJunk = "\x7f?\x01";  // the garbage fault's answer
constexpr char kSoh = 1, kStx = 2, kEtx = 3, kEot = 4, kEnq = 5, kAck = 6, kNak = 21, kFs = 28;

// Packs a 16-bit CRC into three printable characters: the top 4 bits, then two groups of 6, each
// offset by 0x20. For 0x1234 that gives 0x21, 0x28 and 0x54, that is '!', '(' and 'T'.
std::string crc3(uint16_t crc) {
  std::string out(3, ' ');
  out[0] = static_cast<char>(0x20 | ((crc >> 12) & 0x0F));
  out[1] = static_cast<char>(0x20 + ((crc >> 6) & 0x3F));
  out[2] = static_cast<char>(0x20 + (crc & 0x3F));
  return out;
}

// The bytes that select a channel after ESC; '/' minus '0' gives channel -1.
bool isSelector(char byte) { return byte == '/' || byte == '0' || (byte >= '5' && byte <= '9'); }

}  // namespace

// ---- the controller's protocol ----

std::string SimController::frame(int channel, const std::string& bytes) {
  // Unmultiplexed output and channel 98, the remote port, go out bare.
  if (!multiplexed_ || channel == 98) return bytes;
  std::string out;
  // A selector is written only when the channel changes: frame(5,"a") then frame(5,"b") gives ESC
  // '5' 'a', then just 'b'.
  if (channel != outChannel_) {
    out += kEsc;
    out += static_cast<char>('0' + channel);
    outChannel_ = channel;
  }
  return out + bytes;
}

void SimController::commandByte(char byte, std::string& answer, const ControllerSimOptions& options) {
  // Every byte is echoed as it arrives; CR echoes as CR LF and completes the line.
  std::string echo = byte == '\r' ? std::string("\r\n") : std::string(1, byte);
  if (byte != '\r') {
    line_ += byte;
  } else {
    std::string command = line_;
    line_.clear();
    // Whatever came before the command's last ESC selector is framing noise.
    if (size_t at = command.rfind(kEsc); at != std::string::npos) command = command.substr(at + 2 <= command.size() ? at + 2 : command.size());
    if (awaitingKey_) {
      // The key is echoed like any line; only the right one gets the prompt.
      awaitingKey_ = false;
      // Any line after PROJECT_KEY is taken as the key, even another command.
      store.projectKeyAccepted = command == options.projectKey;
      echo += store.projectKeyAccepted ? ">>" : "Invalid project key\r\n>>";
      answer += frame(options.answerChannel, options.garbage ? std::string(kJunk) : echo);
      return;
    }
    // The key prompt exists only when a project key is configured; otherwise PROJECT_KEY is an
    // ordinary line.
    if (command == "PROJECT_KEY" && !options.projectKey.empty()) {
      awaitingKey_ = true;
      answer += frame(options.answerChannel, options.garbage ? std::string(kJunk) : echo + "Enter project key: ");
      return;
    }
    if (confirming_) {
      // Anything but "Y" cancels and is then handled as an ordinary command.
      confirming_ = false;
      if (command == "Y") {
        answer += frame(options.answerChannel, "\b\r\nSystem will shut down in 5 seconds.");
        mode_ = Mode::System;
        systemBytes_ = 0;
        // -1 means the next word of the system load is a section size.
        wordsLeft_ = -1;
        word_.clear();
        return;
      }
    }
    // With noWarning, LOADSYSTEM gets only the echo and the prompt and never enters system mode.
    if (command == "LOADSYSTEM" && !options.noWarning) {
      answer += frame(options.answerChannel, echo + "WARNING: This will stop the controller\r\nContinue [Y/N] ? ");
      confirming_ = true;
      return;
    }
    if (command == "LOAD_PROJECT(0)") {
      answer += frame(options.answerChannel, echo);
      mode_ = Mode::Program;
      modeChannel_ = 0;
      block_ = Block::Idle;
      // ENQ invites the host to send program blocks on channel 0.
      if (!options.programSilent) answer += frame(options.answerChannel, std::string(1, kEnq));
      return;
    }
    echo += ">>";
    // The echo is framed while still unmultiplexed, so it goes out bare. MPE(0)'s echo below is
    // framed while still multiplexed.
    if (command == "MPE(1)" && !multiplexed_) {
      answer += frame(options.answerChannel, echo);
      multiplexed_ = true;
      outChannel_ = 0;
      return;
    }
    if (command == "MPE(0)" && multiplexed_) {
      answer += frame(options.answerChannel, echo);
      multiplexed_ = false;
      return;
    }
  }
  // garbage replaces every echo, including single typed bytes.
  if (options.garbage) echo = kJunk;
  answer += frame(options.answerChannel, echo);
}

std::string SimController::receive(const std::string& bytes, const ControllerSimOptions& options) {
  std::string answer;
  // raw keeps every byte as received, selectors included.
  raw += bytes;
  for (char byte : bytes) {
    std::string data(1, byte);
    // escape_ survives between calls, so an ESC and its selector split across two reads still
    // select.
    if (multiplexed_ && escape_) {
      escape_ = false;
      if (isSelector(byte)) {
        inChannel_ = byte - '0';
        continue;
      }
      data.insert(data.begin(), kEsc);  // not a selector: both bytes are data
    } else if (multiplexed_ && byte == kEsc) {
      escape_ = true;
      continue;
    }
    for (char d : data) {
      channels[inChannel_] += d;
      // Protocol modes take bytes first; only bytes they leave reach the line handlers.
      if (protocolByte(inChannel_, d, answer, options)) continue;
      if (inChannel_ == 0) commandByte(d, answer, options);
      if (inChannel_ == 8) lineChannelByte(d, answer, options);
    }
  }
  // A stall drops the replies, but the state above has already advanced.
  if (options.stall) answer.clear();
  return answer;
}

// Channel 8 carries one command line, ended by LF DC4 (the library's
// translation of CR); it is echoed back the same way.
void SimController::lineChannelByte(char byte, std::string& answer, const ControllerSimOptions& options) {
  line8_ += byte;
  // Waits until the line ends in LF DC4; the terminator is echoed with it.
  if (line8_.size() < 2 || line8_.compare(line8_.size() - 2, 2, "\n\x14") != 0) return;
  const std::string command = line8_.substr(0, line8_.size() - 2);
  answer += frame(8, line8_);
  line8_.clear();
  if (command == "LOAD_PROJECT(1)") {
    mode_ = Mode::Program;
    // Program mode on channel -1, matching the ESC '/' selector.
    modeChannel_ = -1;  // the selected channel, ESC '/'
    block_ = Block::Idle;
    if (!options.programSilent) answer += frame(-1, std::string(1, kEnq));
  }
}

// Called for each new TCP connection.
void SimController::resetSession() {
  line8_.clear();
  // The channel framing outlives a connection (the library reconnects in the
  // mode it had); a download, load or half-typed line does not.
  line_.clear();
  mode_ = Mode::Command;
  confirming_ = false;
  awaitingKey_ = false;
  store.projectKeyAccepted = false;
}

bool SimController::protocolByte(int channel, char byte, std::string& answer, const ControllerSimOptions& options) {
  // SOH starts a download only at the start of a line on channel 0; on any other channel it starts
  // one at any time. Returns true when the byte was consumed.
  if (mode_ == Mode::Command) {
    const bool lineEmpty = channel != 0 || line_.empty();
    if (byte != kSoh || !lineEmpty) return false;
    mode_ = Mode::Download;
    modeChannel_ = channel;
    inHeader_ = true;
    escaped_ = aborted_ = false;
    name_.clear();
    data_.clear();
    return true;
  }
  // While a mode is active, other channels fall through to line handling.
  if (channel != modeChannel_) return false;
  switch (mode_) {
    case Mode::Download: downloadByte(byte, answer, options); break;
    case Mode::Program: programByte(byte, answer, options); break;
    case Mode::System: systemByte(byte, answer, options); break;
    default: return false;
  }
  return true;
}

void SimController::downloadByte(char byte, std::string& answer, const ControllerSimOptions& options) {
  using CrcAnswer = ControllerSimOptions::CrcAnswer;
  // Header bytes up to STX form the file name.
  if (inHeader_) {
    if (byte == kStx) {
      inHeader_ = false;
    } else {
      name_ += byte;
    }
    return;
  }
  if (byte == kEtx && !escaped_) {
    mode_ = Mode::Command;
    // "SD:job.txt" is stored as "job.txt". An aborted download is still stored, but gets no CRC
    // answer.
    store.downloads[name_.rfind("SD:", 0) == 0 ? name_.substr(3) : name_] = data_;
    if (aborted_ || options.crcAnswer == CrcAnswer::Silent) return;
    const uint16_t crc = plotdesk::CrcEngine::crc16(data_);
    char text[32];
    switch (options.crcAnswer) {
      // Wrong picks a value that never equals the real CRC.
      case CrcAnswer::Wrong: std::snprintf(text, sizeof text, "CRC=%X", crc == 0x1234 ? 0x4321u : 0x1234u); break;
      case CrcAnswer::LowerCase: std::snprintf(text, sizeof text, "crc=%x", crc); break;
      case CrcAnswer::NoDigits: std::snprintf(text, sizeof text, "CRC="); break;
      default: std::snprintf(text, sizeof text, "CRC=%X", crc); break;
    }
    int channel = modeChannel_;
    // OtherChannel sends from 5 to 6 and from any other channel to 5.
    if (options.crcAnswer == CrcAnswer::OtherChannel) channel = modeChannel_ == 5 ? 6 : 5;
    answer += frame(channel, std::string(1, kStx) + text + std::string(1, kEtx));
    ++store.crcAnswers;
    return;
  }
  if (escaped_) {
    escaped_ = false;
    // Backslash escapes: 's' is STX, 'e' is ETX, and any other byte is itself, so two backslashes
    // give one.
    data_ += byte == 's' ? kStx : byte == 'e' ? kEtx : byte;
  } else if (byte == '\\') {
    escaped_ = true;
  } else {
    data_ += byte;
  }
  // Fires once, as soon as the data holds abortAfterBytes bytes. With 0, it fires on the first
  // body byte processed.
  if (!aborted_ && options.abortAfterBytes >= 0 && static_cast<long>(data_.size()) >= options.abortAfterBytes) {
    aborted_ = true;
    answer += frame(modeChannel_, std::string(1, kStx) + "ABORT" + std::string(1, kEtx));
  }
}

void SimController::programByte(char byte, std::string& answer, const ControllerSimOptions& options) {
  if (options.programSilent) return;
  auto reply = [&](bool ok) {
    if (options.programNak) ok = false;
    answer += frame(modeChannel_, std::string(1, ok ? kAck : kNak));
  };
  // A header is SOH, the entry, ETX, three CRC characters and STX. A data block is the data, ETX
  // and three CRC characters. Each block gets ACK or NAK.
  switch (block_) {
    case Block::Idle:
      if (byte == kSoh) {
        block_ = Block::Header;
        entry_.clear();
      } else if (byte == kEot) {
        mode_ = Mode::Command;
      }
      return;  // the project's byte 8 and anything else between blocks
    case Block::Header:
      if (byte == kEtx) {
        block_ = Block::HeaderCrc;
        crcText_.clear();
      } else {
        entry_ += byte;
      }
      return;
    case Block::HeaderCrc: {
      if (crcText_.size() < 3) {
        crcText_ += byte;
        return;
      }
      // The STX after the three characters ends the header. An encrypted
      // program needs the project key first; a refused header sends nothing.
      const bool locked = !options.projectKey.empty() && !store.projectKeyAccepted &&
                          entry_.substr(entry_.find(kFs) + 1) == "1";
      const bool ok = byte == kStx && crcText_ == crc3(plotdesk::CrcEngine::crc16(entry_)) && !locked;
      reply(ok);
      // A refused header returns to Idle, so its data block is ignored until the next SOH.
      block_ = ok ? Block::Data : Block::Idle;
      data_.clear();
      return;
    }
    case Block::Data:
      if (byte == kEtx) {
        block_ = Block::DataCrc;
        crcText_.clear();
      } else {
        data_ += byte;
      }
      return;
    case Block::DataCrc:
      crcText_ += byte;
      if (crcText_.size() == 3) {
        const bool ok = crcText_ == crc3(plotdesk::CrcEngine::crc16(data_));
        // Only a block with a good CRC, and no NAK script, is kept under the entry's name.
        if (ok && !options.programNak) store.programs[entry_.substr(0, entry_.find(kFs))] = data_;
        reply(ok);
        block_ = Block::Idle;
      }
      return;
  }
}

void SimController::systemByte(char byte, std::string& answer, const ControllerSimOptions& options) {
  char echo = byte;
  // wrongEchoAt corrupts the echo of one byte index, counted from the start of system mode.
  if (systemBytes_ == options.wrongEchoAt) echo = static_cast<char>(byte ^ 0x5A);
  ++systemBytes_;
  answer += frame(modeChannel_, std::string(1, echo));
  word_ += byte;
  if (word_.size() < 4) return;
  uint32_t value = 0;
  // Big-endian: the bytes 00 00 00 10 give 16.
  for (char c : word_) value = (value << 8) | static_cast<uint8_t>(c);
  word_.clear();
  // The stream is size, address, then size words, repeated; a size of 0 ends the load.
  if (wordsLeft_ == -1) {
    if (value == 0) {
      store.systemLoadEnded = true;
      mode_ = Mode::Command;
      return;
    }
    sectionSize_ = value;
    wordsLeft_ = -2;
  } else if (wordsLeft_ == -2) {
    sectionAddress_ = value;
    store.sections[sectionAddress_].clear();
    wordsLeft_ = sectionSize_;
  } else {
    // Stored as the file held it (little-endian value).
    store.sections[sectionAddress_].push_back(value);
    if (--wordsLeft_ == 0) wordsLeft_ = -1;
  }
}

// ---- serving ----

ControllerSimulator::ControllerSimulator(ControllerSimOptions options) : options_(std::move(options)) {}

ControllerSimulator::~ControllerSimulator() { stop(); }

ControllerSimOptions ControllerSimulator::options() const {
  std::lock_guard lock(mu_);
  return options_;
}

void ControllerSimulator::setOptions(const ControllerSimOptions& options) {
  std::lock_guard lock(mu_);
  options_ = options;
}

std::string ControllerSimulator::onMainBytes(const std::string& bytes, bool* drop) {
  std::lock_guard lock(mu_);
  mainBytes_ += static_cast<long>(bytes.size());
  *drop = options_.dropAfterBytes >= 0 && mainBytes_ >= options_.dropAfterBytes;
  if (*drop) options_.dropAfterBytes = -1;
  return controller_.receive(bytes, options_);
}

void ControllerSimulator::runLoop() {
  thread_ = std::jthread([this](std::stop_token stop) {
    // A stop request quits the loop so join can return.
    std::stop_callback quit(stop, [this] { loop_->quit(); });
    loop_->run();
  });
}

Status ControllerSimulator::startTcp() {
  // A simulator starts only once; startTcp and startPty share this guard.
  if (loop_) return fail("already started");
  ControllerSimOptions opt = options();
  loop_ = std::make_unique<HeadlessEventLoop>();
  mainListener_ = std::make_unique<TcpListener>(*loop_);
  Status s = mainListener_->listen(opt.address, opt.port, [this](std::unique_ptr<TcpConnection> c) {
    // One controller, one host: a new connection replaces the old one.
    main_ = std::move(c);
    connections_.fetch_add(1);
    {
      std::lock_guard lock(mu_);
      controller_.resetSession();
    }
    TcpConnection* connection = main_.get();
    connection->start(
        [this, connection](std::string_view bytes) {
          bool drop = false;
          std::string answer = onMainBytes(std::string(bytes), &drop);
          if (drop) {
            // Deferred so the connection is not destroyed inside its own read callback. The
            // identity check spares a newer connection.
            loop_->post([this, connection] {
              if (main_.get() == connection) main_.reset();
            });
            return;
          }
          if (!answer.empty()) connection->send(answer);
        },
        nullptr);
  });
  if (!s) return s;
  if (opt.remotePort > 0) {
    remoteListener_ = std::make_unique<TcpListener>(*loop_);
    // The remote port only echoes back and logs to channel 98; the controller never sees these
    // bytes.
    s = remoteListener_->listen(opt.address, opt.remotePort, [this](std::unique_ptr<TcpConnection> c) {
      remote_ = std::move(c);
      TcpConnection* connection = remote_.get();
      connection->start(
          [this, connection](std::string_view bytes) {
            {
              std::lock_guard lock(mu_);
              controller_.channels[98] += std::string(bytes);
            }
            connection->send(bytes);
          },
          nullptr);
    });
    if (!s) return s;
  }
  // The port is published before the loop runs, so port() is valid once startTcp returns.
  port_.store(mainListener_->port());
  runLoop();
  return {};
}

Status ControllerSimulator::openPty() {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    return fail(std::string("cannot open a pseudo terminal: ") + std::strerror(errno));
  }
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) return fail("no pseudo terminal name");
  // The simulator keeps the slave side open (raw), so the host may close
  // and reopen it without hanging the line up.
  UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) return fail(std::string("cannot open ") + name);
  termios t{};
  // Raw mode keeps the line discipline from echoing or translating bytes.
  if (::tcgetattr(slave.get(), &t) == 0) {
    ::cfmakeraw(&t);
    (void)::tcsetattr(slave.get(), TCSANOW, &t);
  }
  if (!link_.empty()) {
    (void)::unlink(link_.c_str());
    if (::symlink(name, link_.c_str()) != 0) return fail("cannot link " + link_);
  }
  ptyMaster_ = std::move(master);
  ptySlave_ = std::move(slave);
  {
    std::lock_guard lock(mu_);
    slavePath_ = name;
  }
  // Opening the terminal counts as a connection.
  connections_.fetch_add(1);
  return {};
}

Status ControllerSimulator::startPty(const std::string& link) {
  if (loop_) return fail("already started");
  link_ = link;
  if (Status s = openPty(); !s) return s;
  loop_ = std::make_unique<HeadlessEventLoop>();
  loop_->watchReadable(ptyMaster_.get(), [this] { ptyReadable(); });
  runLoop();
  return {};
}

void ControllerSimulator::ptyReadable() {
  // Once deaf, the master is no longer watched, so the host's writes are never read.
  if (options().deaf) {
    loop_->unwatch(ptyMaster_.get());
    return;
  }
  char buffer[4096];
  ssize_t n = ::read(ptyMaster_.get(), buffer, sizeof buffer);
  if (n <= 0) return;
  bool drop = false;
  std::string answer = onMainBytes(std::string(buffer, static_cast<size_t>(n)), &drop);
  if (drop) {
    dropMainLine();
    return;
  }
  ptyWrite(answer);
}

void ControllerSimulator::ptyWrite(const std::string& bytes) {
  size_t done = 0;
  // The master is non-blocking. EAGAIN waits up to 50 ms for room and retries; other errors drop
  // the rest.
  while (done < bytes.size() && ptyMaster_) {
    ssize_t n = ::write(ptyMaster_.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{ptyMaster_.get(), POLLOUT, 0};
      (void)::poll(&p, 1, 50);
    } else {
      return;
    }
  }
}

void ControllerSimulator::dropMainLine() {
  auto drop = [this] {
    if (ptyMaster_) {
      loop_->unwatch(ptyMaster_.get());
      ptyMaster_.reset();
      ptySlave_.reset();
      // Closing both ends and opening a new pseudo terminal hangs up the line. The new slave path
      // and link take over.
      if (openPty()) loop_->watchReadable(ptyMaster_.get(), [this] { ptyReadable(); });
    } else {
      main_.reset();
    }
  };
  // Runs directly on the loop thread, otherwise it is posted there.
  if (thread_.get_id() == std::this_thread::get_id()) {
    drop();
  } else if (loop_) {
    loop_->post(drop);
  }
}

void ControllerSimulator::sendOnChannel(int channel, const std::string& bytes) {
  if (!loop_) return;
  // Posted so framing and writing happen on the loop thread, in order with the answers. frame
  // updates the selected channel under the lock.
  loop_->post([this, channel, bytes] {
    std::string framed;
    {
      std::lock_guard lock(mu_);
      framed = controller_.frame(channel, bytes);
    }
    if (channel == 98) {
      if (remote_) remote_->send(framed);
    } else if (ptyMaster_) {
      ptyWrite(framed);
    } else if (main_) {
      main_->send(framed);
    }
  });
}

void ControllerSimulator::stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    // The thread is joined before the loop's objects are reset, so none is destroyed while in use.
    thread_.join();
  }
  // The loop's objects go on this thread once the loop has ended.
  main_.reset();
  remote_.reset();
  mainListener_.reset();
  remoteListener_.reset();
  if (loop_ && ptyMaster_) loop_->unwatch(ptyMaster_.get());
  ptyMaster_.reset();
  ptySlave_.reset();
  // The link is removed so no stale path outlives the terminal.
  if (!link_.empty()) (void)::unlink(link_.c_str());
  loop_.reset();
}

std::string ControllerSimulator::slavePath() const {
  std::lock_guard lock(mu_);
  return slavePath_;
}

std::string ControllerSimulator::channelBytes(int channel) const {
  std::lock_guard lock(mu_);
  // Accessors return copies under the lock, so callers on other threads read a consistent
  // snapshot.
  auto it = controller_.channels.find(channel);
  return it == controller_.channels.end() ? std::string() : it->second;
}

size_t ControllerSimulator::channelSize(int channel) const {
  std::lock_guard lock(mu_);
  auto it = controller_.channels.find(channel);
  return it == controller_.channels.end() ? 0 : it->second.size();
}

std::string ControllerSimulator::rawReceived() const {
  std::lock_guard lock(mu_);
  return controller_.raw;
}

SimStore ControllerSimulator::store() const {
  std::lock_guard lock(mu_);
  return controller_.store;
}

bool ControllerSimulator::multiplexed() const {
  std::lock_guard lock(mu_);
  return controller_.multiplexed();
}

}  // namespace plotdesk
