/*
 * Runs a TcpListener on a private HeadlessEventLoop inside a jthread and hands each accepted
 * connection, made blocking with TCP_NODELAY, to `serve` on that same thread. The loop accepts
 * nothing while `serve` runs, so clients are served one after another. start() builds the loop and
 * listener and stores them before the thread starts. stop() requests a stop, which quits the loop,
 * joins the thread, then frees the listener before the loop.
 */
#include "platform/serial_tcp_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "platform/tcp_connection.h"
#include "platform/unique_fd.h"

namespace plotdesk {

Status SerialTcpServer::start(const std::string& address, int port, Serve serve) {
  if (listener_) return fail("already started");
  auto loop = std::make_unique<HeadlessEventLoop>();
  auto listener = std::make_unique<TcpListener>(*loop);
  // The thread's stop token, set before the loop first runs.
  auto stopToken = std::make_shared<std::stop_token>();
  // Backlog of 4: further clients queue in the kernel while one is served.
  Status s = listener->listen(
      address, port,
      [serve = std::move(serve), stopToken](std::unique_ptr<TcpConnection> connection) {
        UniqueFd fd = connection->release();
        // Once a stop is requested, the released descriptor is dropped with `fd` instead of
        // served.
        if (stopToken->stop_requested() || !fd) return;
        int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
        int one = 1;
        (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        serve(fd.get(), *stopToken);
      },
      4);
  if (!s) return s;
  port_.store(listener->port());
  loop_ = std::move(loop);
  listener_ = std::move(listener);
  // The shared token is filled in on the thread before the loop runs, so every accept call sees
  // the thread's real token.
  thread_ = std::jthread([this, stopToken](std::stop_token stop) {
    *stopToken = stop;
    // Requesting a stop quits the loop from the requesting thread.
    std::stop_callback quit(stop, [this] { loop_->quit(); });
    loop_->run();
  });
  return {};
}

void SerialTcpServer::stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  // The listener watches the loop's descriptors, so it goes first.
  listener_.reset();
  loop_.reset();
}

}  // namespace plotdesk
