#pragma once
// Shares the station's status with watching desks: every client that
// connects gets the status text on every tick of the station and on every
// change of a list's status.
//
// The station is never held up by a client: sends are queued without
// blocking, a client that has not taken the previous text yet skips this one
// (the text is self-delimiting, so it picks up again at the next "<"), and a
// client that errs or closes is closed and removed.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "net/status_text.h"
#include "pipeline/station.h"
#include "platform/event_loop.h"
#include "platform/result.h"
#include "platform/tcp_connection.h"
#include "platform/tcp_listener.h"

namespace plotdesk {

inline constexpr int kDefaultStatusPort = 70;

// What to tell the operator when the status port cannot be bound.
std::string statusServerBindMessage(int port, const std::string& reason);

class StatusServer final : public StationObserver {
 public:
  StatusServer(EventLoop& loop, Station& station);
  ~StatusServer() override;
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // Listens on every address at `port` (0: any free port). Clients of an
  // earlier opening are closed.
  Status open(int port, const std::string& address = "0.0.0.0");
  // Closes the listener and every client.
  void close();
  bool isOpen() const { return listener_.isListening(); }
  int port() const { return listener_.port(); }
  size_t clientCount() const { return clients_.size(); }
  // Frames skipped because a client had not taken the previous one yet.
  long long skippedFrames() const { return skipped_; }

  StationStatus currentStatus() const;
  void broadcast();

  // StationObserver
  void setStatusLine(StatusLine line, const std::string& text) override;
  void listStatusChanged(PipelineList list) override;
  void beforeTick() override;

 private:
  void accept(std::unique_ptr<TcpConnection> connection);
  void removeClient(TcpConnection* client);

  Station& station_;
  TcpListener listener_;
  std::vector<std::unique_ptr<TcpConnection>> clients_;
  std::array<std::string, 2> statusLines_;
  long long skipped_ = 0;
};

}  // namespace plotdesk
