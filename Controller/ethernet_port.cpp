/*
 * Implements the Ethernet transport. Each line gets its own non-blocking TCP socket: the main line
 * on the caller's port, the remote line on kRemotePort of the same address. mu_ is taken
 * exclusively to install or drop sockets and shared for read and write, so one thread can read
 * while another writes. openLines_ records which lines are open. address_ and port_ remember the
 * target, so reopen and reconnect can connect again without the host name.
 */
#include "Controller/ethernet_port.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "Controller/hooks.h"
#include "platform/net_guard.h"

namespace plotdesk::controller {

// A null or empty host gives nothing. getaddrinfo is asked for IPv4 only and its first answer is
// used. If it fails, inet_pton tries the dotted form. Both paths convert to host order.
std::optional<uint32_t> resolveIpv4(const char* host) {
  if (!host || !*host) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
    uint32_t address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return address;
  }
  in_addr parsed{};
  if (::inet_pton(AF_INET, host, &parsed) == 1) return ntohl(parsed.s_addr);
  return std::nullopt;
}

EthernetPort::~EthernetPort() { close(kAllLines); }

// The connect is started without blocking, then the socket is awaited for writability. Any wait
// result other than Ok, including an abandon, is traced as ETIMEDOUT. Writability also arrives
// when the connect fails, so SO_ERROR decides the outcome. Every failure returns an empty
// descriptor.
UniqueFd EthernetPort::connectTo(uint32_t address, uint16_t port) {
  auto traceError = [](int error) { trace("error=" + std::to_string(error) + " " + std::strerror(error) + "\n"); };
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    traceError(errno);
    return {};
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  Status started = guardedConnect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (!started) {
    trace(started.error() + "\n");
    return {};
  }
  if (waitReady(fd.get(), POLLOUT, kConnectLimitMs, env_.abandon) != Io::Ok) {
    traceError(ETIMEDOUT);
    return {};
  }
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  if (error != 0) {
    traceError(error);
    return {};
  }
  return fd;
}

// A name that does not resolve is traced and gives 0; no connection is tried.
int EthernetPort::openTcpHost(const char* host, uint16_t port, int lines) {
  std::optional<uint32_t> address = resolveIpv4(host);
  if (!address) {
    trace(std::string("error=0 cannot resolve ") + (host ? host : "") + "\n");
    return 0;
  }
  return openTcpAddress(*address, port, lines);
}

int EthernetPort::openTcpAddress(uint32_t address, uint16_t port, int lines) {
  if ((lines & kMainLine) && !isOpen(kMainLine)) {
    UniqueFd fd = connectTo(address, port);
    if (!fd) return 0;
    std::unique_lock lock(mu_);
    main_ = std::move(fd);
    address_.store(address);
    port_.store(port);
    openLines_.fetch_or(kMainLine);
  }
  if ((lines & kRemoteLine) && !isOpen(kRemoteLine)) {
    UniqueFd fd = connectTo(address, kRemotePort);
    if (!fd) return 0;
    std::unique_lock lock(mu_);
    remote_ = std::move(fd);
    address_.store(address);
    openLines_.fetch_or(kRemoteLine);
  }
  return 1;
}

// The exclusive lock waits until running reads and writes, which hold it shared, have finished,
// then drops the sockets and clears their bits.
void EthernetPort::close(int lines) {
  std::unique_lock lock(mu_);
  if (lines & kMainLine) {
    main_.reset();
    openLines_.fetch_and(~kMainLine);
  }
  if (lines & kRemoteLine) {
    remote_.reset();
    openLines_.fetch_and(~kRemoteLine);
  }
}

// Address and port are read once, before the loop, and every retry uses them. The waits between
// retries go through the environment's clock.
int EthernetPort::reconnect(uint64_t seenGeneration) {
  uint32_t address = address_.load();
  uint16_t port = port_.load();
  return reconnectLoop(seenGeneration, [&](int lines) { return openTcpAddress(address, port, lines) == 1; },
                       [&] { env_.clock->sleepFor(std::chrono::milliseconds(100)); });
}

// With nothing open there is no remembered target to use, so this returns 0.
int EthernetPort::reopen(int lines) {
  if (openLines_.load() == 0) return 0;
  return openTcpAddress(address_.load(), port_.load(), lines);
}

// Polling with a zero timeout means a read never waits. A block of room 64 takes at most 63 bytes,
// so buffer[63] can always hold the terminating zero. Each line that delivers writes from
// buffer[0], so with both lines requested *length reports the last one read. A byte count of 0
// from recv means the controller closed the connection.
Io EthernetPort::read(int lines, char* buffer, int* length) {
  std::shared_lock lock(mu_);
  int room = *length;
  *length = 0;
  for (int bit : {kMainLine, kRemoteLine}) {
    if (!(lines & bit) || !isOpen(bit)) continue;
    int fd = (bit == kMainLine ? main_ : remote_).get();
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) continue;  // nothing waiting
    // One byte of the block stays free for a terminating zero.
    if (room < 2) continue;
    ssize_t n;
    do {
      n = ::recv(fd, buffer, static_cast<size_t>(room - 1), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      trace(std::string(n == 0 ? "connection closed by the controller" : std::strerror(errno)) + "\n");
      return Io::Failed;
    }
    buffer[n] = 0;
    *length = static_cast<int>(n);
  }
  return Io::Ok;
}

// A requested line that is not open is skipped, not failed. The first write that fails ends the
// call with its result.
Io EthernetPort::write(int lines, const char* data, int length) {
  std::shared_lock lock(mu_);
  for (int bit : {kMainLine, kRemoteLine}) {
    if (!(lines & bit) || !isOpen(bit)) continue;
    Io r = writeAll((bit == kMainLine ? main_ : remote_).get(), data, static_cast<size_t>(length), env_.abandon, true);
    if (r != Io::Ok) return r;
  }
  return Io::Ok;
}

}  // namespace plotdesk::controller
