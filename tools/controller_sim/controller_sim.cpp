#include "tools/controller_sim/controller_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plotdesk {
namespace {

constexpr char kEsc = 27;

bool isSelector(char byte) { return byte == '/' || byte == '0' || (byte >= '5' && byte <= '9'); }

}  // namespace

// ---- the controller's protocol ----

std::string SimController::frame(int channel, const std::string& bytes) {
  if (!multiplexed_ || channel == 98) return bytes;
  std::string out;
  if (channel != outChannel_) {
    out += kEsc;
    out += static_cast<char>('0' + channel);
    outChannel_ = channel;
  }
  return out + bytes;
}

void SimController::commandByte(char byte, std::string& answer, const ControllerSimOptions& options) {
  std::string echo = byte == '\r' ? std::string("\r\n") : std::string(1, byte);
  if (byte != '\r') {
    line_ += byte;
  } else {
    std::string command = line_;
    line_.clear();
    // Whatever came before the command's last ESC selector is framing noise.
    if (size_t at = command.rfind(kEsc); at != std::string::npos) command = command.substr(at + 2 <= command.size() ? at + 2 : command.size());
    echo += ">>";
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
  if (options.garbage) echo = "\x7f?\x01";
  answer += frame(options.answerChannel, echo);
}

std::string SimController::receive(const std::string& bytes, const ControllerSimOptions& options) {
  std::string answer;
  raw += bytes;
  for (char byte : bytes) {
    if (multiplexed_ && escape_) {
      escape_ = false;
      if (isSelector(byte)) {
        inChannel_ = byte - '0';
        continue;
      }
      channels[inChannel_] += kEsc;
    } else if (multiplexed_ && byte == kEsc) {
      escape_ = true;
      continue;
    }
    channels[inChannel_] += byte;
    if (inChannel_ == 0) commandByte(byte, answer, options);
  }
  if (options.stall) answer.clear();
  return answer;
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
    std::stop_callback quit(stop, [this] { loop_->quit(); });
    loop_->run();
  });
}

Status ControllerSimulator::startTcp() {
  if (loop_) return fail("already started");
  ControllerSimOptions opt = options();
  loop_ = std::make_unique<HeadlessEventLoop>();
  mainListener_ = std::make_unique<TcpListener>(*loop_);
  Status s = mainListener_->listen(opt.address, opt.port, [this](std::unique_ptr<TcpConnection> c) {
    // One controller, one host: a new connection replaces the old one.
    main_ = std::move(c);
    connections_.fetch_add(1);
    TcpConnection* connection = main_.get();
    connection->start(
        [this, connection](std::string_view bytes) {
          bool drop = false;
          std::string answer = onMainBytes(std::string(bytes), &drop);
          if (drop) {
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
      if (openPty()) loop_->watchReadable(ptyMaster_.get(), [this] { ptyReadable(); });
    } else {
      main_.reset();
    }
  };
  if (thread_.get_id() == std::this_thread::get_id()) {
    drop();
  } else if (loop_) {
    loop_->post(drop);
  }
}

void ControllerSimulator::sendOnChannel(int channel, const std::string& bytes) {
  if (!loop_) return;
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
  if (!link_.empty()) (void)::unlink(link_.c_str());
  loop_.reset();
}

std::string ControllerSimulator::slavePath() const {
  std::lock_guard lock(mu_);
  return slavePath_;
}

std::string ControllerSimulator::channelBytes(int channel) const {
  std::lock_guard lock(mu_);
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

bool ControllerSimulator::multiplexed() const {
  std::lock_guard lock(mu_);
  return controller_.multiplexed();
}

}  // namespace plotdesk
