/*
 * Sends the station's status text to every connected TCP client. The server registers itself as a
 * station observer in its constructor and unregisters in its destructor. The station feeds it
 * through setStatusLine, which stores the dispose and print lines, and through listStatusChanged
 * and beforeTick, which both trigger broadcast. broadcast builds one text from currentStatus,
 * which joins the station's watch folder, watcher rows and queue rows with the two stored lines.
 * Accepted connections are owned by clients_ and dropped when their close callback fires.
 */
#include "net/status_server.h"

#include <algorithm>

namespace plotdesk {

std::string statusServerBindMessage(int port, const std::string& reason) {
  std::string text = "Status server: cannot listen on port " + std::to_string(port) + " (" + reason + ").";
  // Only ports 1 to 1023 get the privilege hint, for example the default port 70; port 0 and
  // negative ports get only the generic advice.
  if (port > 0 && port < 1024) {
    text += " Ports below 1024 need privileges: allow them with 'setcap cap_net_bind_service=+ep' on the plotdesk"
            " program, or choose another Status_Port in [QR_OptionSet].";
  } else {
    text += " Choose another Status_Port in [QR_OptionSet].";
  }
  return text;
}

// The server is registered from construction on, so the station must outlive it.
StatusServer::StatusServer(EventLoop& loop, Station& station) : station_(station), listener_(loop) {
  station_.addObserver(*this);
}

StatusServer::~StatusServer() {
  // Unregistering comes before close() so that no further notification reaches the server while
  // its clients are being torn down.
  station_.removeObserver(*this);
  close();
}

Status StatusServer::open(int port, const std::string& address) {
  // Closing first means a reopen drops the previous listener and all of its clients.
  close();
  // A larger backlog than a plot receiver's: many desks may connect at once.
  return listener_.listen(address, port, [this](std::unique_ptr<TcpConnection> c) { accept(std::move(c)); }, 128);
}

void StatusServer::close() {
  listener_.close();
  for (auto& c : clients_) c->close();
  clients_.clear();
}

void StatusServer::accept(std::unique_ptr<TcpConnection> connection) {
  // The raw pointer is taken before the move, which empties `connection`; the close callback finds
  // the client by this pointer.
  TcpConnection* c = connection.get();
  clients_.push_back(std::move(connection));
  // Clients only listen; what they send is ignored.
  c->start(nullptr, [this, c](const std::string&) { removeClient(c); });
}

void StatusServer::removeClient(TcpConnection* client) {
  auto it = std::find_if(clients_.begin(), clients_.end(), [&](const auto& c) { return c.get() == client; });
  // A client that is no longer listed, for example after close() cleared the list, is ignored.
  if (it != clients_.end()) clients_.erase(it);
}

StationStatus StatusServer::currentStatus() const {
  StationStatus s;
  s.watchFolder = station_.settings().watchFolder;
  for (const Job& j : station_.watcherList().jobs()) s.watcherRows.push_back(j.entry);
  // Index 0 holds the dispose line and index 1 the print line, matching setStatusLine.
  s.disposeStatus = statusLines_[0];
  for (const Job& j : station_.printQueue().jobs()) s.queueRows.push_back(j.entry);
  s.printStatus = statusLines_[1];
  return s;
}

void StatusServer::broadcast() {
  // With no clients, the text is not built at all.
  if (clients_.empty()) return;
  const std::string text = buildStatusText(currentStatus());
  // A send may close a client; work on a snapshot of the list.
  std::vector<TcpConnection*> targets;
  for (auto& c : clients_) targets.push_back(c.get());
  for (TcpConnection* c : targets) {
    // A client that still has queued output skips this frame, and so does a failed send; both
    // count in skipped_.
    if (c->queuedOutput() > 0 || !c->send(text)) ++skipped_;
  }
}

void StatusServer::setStatusLine(StatusLine line, const std::string& text) {
  statusLines_[line == StatusLine::Dispose ? 0 : 1] = text;
}

void StatusServer::listStatusChanged(PipelineList list) {
  // A change to the Printed list is not broadcast; any other list change is.
  if (list != PipelineList::Printed) broadcast();
}

void StatusServer::beforeTick() { broadcast(); }

}  // namespace plotdesk
