#pragma once
// A real program run as a child process for end-to-end tests: its output goes
// into a log file the test polls, its input (on request) comes from a pipe the
// test types lines into.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"

extern char** environ;

namespace plotdesk::test {

// A loopback port nobody listens on at this moment (0 when none could be had).
inline int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

class Program {
 public:
  // Starts `binary` with `args` (without the program name), stdout and stderr
  // into `logPath` (truncated). With `withInput` its stdin is a pipe for type().
  Program(std::string binary, std::vector<std::string> args, std::string logPath, bool withInput = false)
      : log_(std::move(logPath)) {
    int in[2] = {-1, -1};
    // Close-on-exec, so no other child keeps the write end open.
    if (withInput && ::pipe2(in, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withInput) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    if (withInput) {
      ::close(in[0]);
      if (pid_ > 0) {
        input_ = in[1];
      } else {
        ::close(in[1]);
      }
    }
  }
  ~Program() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0 || exitCode_ >= 0; }

  std::string log() const {
    auto text = readFile(log_);
    return text ? *text : std::string();
  }

  template <class F>
  bool waitFor(F done, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    Clock& clock = realClock();
    const auto end = clock.steadyNow() + limit;
    while (!done()) {
      if (clock.steadyNow() > end) return false;
      clock.sleepFor(std::chrono::milliseconds(20));
    }
    return true;
  }

  bool logHas(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    return waitFor([&] { return log().find(text) != std::string::npos; }, limit);
  }

  // Writes `line` and a newline to the program's input; false when it could
  // not be written whole (no input pipe, or the program closed its end).
  [[nodiscard]] bool type(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    // A program that has gone away must fail the test, not kill it by SIGPIPE.
    sigset_t pipeOnly, before;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
    size_t done = 0;
    bool broken = false;
    while (done < text.size()) {
      const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        broken = n < 0 && errno == EPIPE;
        break;
      }
    }
    if (broken && !sigismember(&before, SIGPIPE)) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return done == text.size();
  }

  // The exit code once the program ends (128 + signal when a signal ended it),
  // -1 when it does not end within `limit` or never started.
  int wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (pid_ <= 0) return exitCode_;
    waitFor(
        [&] {
          int status = 0;
          pid_t got = ::waitpid(pid_, &status, WNOHANG);
          while (got < 0 && errno == EINTR) got = ::waitpid(pid_, &status, WNOHANG);
          if (got == 0) return false;
          pid_ = -1;
          if (got > 0) exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        limit);
    return pid_ > 0 ? -1 : exitCode_;
  }

  // SIGTERM, then as wait().
  int terminate(std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    return wait(limit);
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  int input_ = -1;
};

}  // namespace plotdesk::test
