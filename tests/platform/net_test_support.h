#pragma once
// Helpers for the socket tests: a blocking loopback client and a loop runner.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/event_loop.h"
#include "platform/unique_fd.h"

namespace plotdesk::testnet {

// Runs `loop` until `done` holds; false after `limit`.
inline bool runUntil(HeadlessEventLoop& loop, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop.runOnce(std::chrono::milliseconds(10));
  }
  return true;
}

// A blocking client socket connected to 127.0.0.1:`port`; empty on failure.
inline UniqueFd connectLoopback(int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  return fd;
}

// Reads until `size` bytes, the peer's close or `limit`.
inline std::string readUpTo(int fd, size_t size, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  char buf[65536];
  while (got.size() < size && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Sends all of `data` on a blocking socket.
inline bool sendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Closes with a reset instead of an orderly shutdown.
inline void abortConnection(UniqueFd& fd) {
  linger hard{1, 0};
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  fd.reset();
}

inline int openDescriptorCount() {
  int count = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') ++count;
    }
    ::closedir(d);
  }
  return count - 1;  // the listing's own descriptor
}

}  // namespace plotdesk::testnet
