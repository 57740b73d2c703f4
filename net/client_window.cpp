/*
 * Ties the Client window's controls to a StatusClient. open fills the address edits from the
 * stored settings. link checks and stores them before it starts connecting. After that, the
 * client's state and status callbacks decide what the view enables and shows. ConsoleClientView is
 * the view for a headless client: it writes a timestamped line only when a shown value really
 * changes, and it keeps the address and port edits so that link can read them back.
 */
#include "net/client_window.h"

#include <cstdio>

#include "config/settings_store.h"
#include "platform/numbers.h"

namespace plotdesk {

namespace {
constexpr const char* kLinkFail = "Error: Link Server fail!";
constexpr const char* kErrorCaption = "Error";

std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  // The separator goes in only once text has been collected, so {"a","b"} gives "a, b". An empty
  // list, or one whose rows are all empty strings, prints as "(none)".
  for (const std::string& r : rows) out += (out.empty() ? "" : ", ") + r;
  return out.empty() ? "(none)" : out;
}
}  // namespace

// Both callbacks reach back into this window: each status text goes to show, and each state change
// goes to stateChanged.
ClientWindow::ClientWindow(EventLoop& loop, std::string programFolder, ClientWindowView& view)
    : programFolder_(std::move(programFolder)),
      view_(view),
      client_(
          loop, [this](const StationStatus& s) { show(s); },
          [this](StatusClient::State s, const std::string& reason) { stateChanged(s, reason); }) {}

void ClientWindow::open() {
  const SettingsSnapshot store = SettingsStore(programFolder_).snapshot();
  view_.setText(client_ids::kServerIp, store.Net_ServerIP());
  view_.setText(client_ids::kServerPort, formatInt(store.Net_ServerPort()));
  showLinked(false);
}

void ClientWindow::onCommand(int id) {
  if (id == client_ids::kLink) link();
  if (id == client_ids::kUnLink) unlink();
}

bool ClientWindow::link() {
  const std::string ip = view_.text(client_ids::kServerIp);
  const std::string portText = view_.text(client_ids::kServerPort);
  // Both values are checked against the rules of their settings keys before anything is stored, so
  // a rejected address never reaches the settings file or the client.
  if (!validateValue(keyInfo(KeyId::Net_ServerIP), ip) || !validateValue(keyInfo(KeyId::Net_ServerPort), portText)) {
    view_.showMessage(kLinkFail, kErrorCaption);
    return false;
  }
  const int port = parseInt(portText);
  SettingsChanges changes;
  changes.set_Net_ServerIP(ip);
  changes.set_Net_ServerPort(port);
  (void)SettingsStore(programFolder_).commit(changes);  // a settings file that cannot be written does not stop the link
  // A failure here means the attempt could not even start, for example an unusable address.
  // Success only means connecting has begun, and the outcome arrives later through stateChanged.
  if (Status s = client_.link(ip, port); !s) {
    view_.showMessage(kLinkFail, kErrorCaption);
    return false;
  }
  return true;
}

void ClientWindow::unlink() { client_.unlink(); }

void ClientWindow::stateChanged(StatusClient::State state, const std::string& reason) {
  switch (state) {
    // Connecting already disables Link and the edits, so a second Link cannot start while an
    // attempt is running.
    case StatusClient::State::Connecting:
      showLinked(true);
      break;
    case StatusClient::State::Linked:
      // Showing an empty status clears the fields left from an earlier link until the server's
      // first text arrives.
      show({});
      break;
    case StatusClient::State::Unlinked:
      showLinked(false);
      // An empty reason means the link was ended on request, so only failed or broken links
      // produce a message.
      if (!reason.empty()) view_.showMessage(std::string(kLinkFail) + " (" + reason + ")", kErrorCaption);
      break;
  }
}

void ClientWindow::showLinked(bool linked) {
  // Link and the address edits are usable only while unlinked; UnLink is usable only while
  // connecting or linked.
  for (int id : {client_ids::kLink, client_ids::kServerIp, client_ids::kServerPort}) view_.setEnabled(id, !linked);
  view_.setEnabled(client_ids::kUnLink, linked);
}

void ClientWindow::show(const StationStatus& s) {
  view_.setText(client_ids::kWatchDir, s.watchFolder);
  view_.setRows(client_ids::kDisposeList, s.watcherRows);
  view_.setText(client_ids::kDisposeStatus, s.disposeStatus);
  view_.setRows(client_ids::kQueueList, s.queueRows);
  view_.setText(client_ids::kPrintStatus, s.printStatus);
}

void ConsoleClientView::line(const std::string& text) {
  LocalTime t = clock_.localNow();
  char stamp[32];
  // The stamp "YYYY-MM-DD HH:MM:SS " needs 20 characters plus the terminator, so 32 leaves room;
  // snprintf truncates anything longer.
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  out_ << stamp << text << std::endl;
}

void ConsoleClientView::setText(int id, const std::string& text) {
  // A value equal to the one already shown is dropped, so a server repeating the same status
  // produces no new lines.
  auto changed = [&](std::string& field, const char* label) {
    if (field == text) return;
    field = text;
    line(std::string(label) + text);
  };
  switch (id) {
    // The address and port are stored without a log line, only so that text can hand them back to
    // ClientWindow::link.
    case client_ids::kServerIp: ip_ = text; break;
    case client_ids::kServerPort: port_ = text; break;
    case client_ids::kWatchDir: changed(watchDir_, "Watcher Dir: "); break;
    case client_ids::kDisposeStatus: changed(disposeStatus_, "Dispose status: "); break;
    case client_ids::kPrintStatus: changed(printStatus_, "Print status: "); break;
    default: break;
  }
}

std::string ConsoleClientView::text(int id) const {
  if (id == client_ids::kServerIp) return ip_;
  if (id == client_ids::kServerPort) return port_;
  return {};
}

void ConsoleClientView::setRows(int id, const std::vector<std::string>& rows) {
  const bool dispose = id == client_ids::kDisposeList;
  // The optional makes the first call log even an empty list, since nullopt never equals a vector.
  // Any id other than the dispose list is treated as the queue list.
  std::optional<std::vector<std::string>>& last = dispose ? disposeRows_ : queueRows_;
  if (last == rows) return;
  last = rows;
  line(std::string(dispose ? "Dispose File: " : "Print Queue: ") + joined(rows));
}

void ConsoleClientView::showMessage(const std::string& text, const std::string& caption) {
  line(caption + ": " + text);
}

}  // namespace plotdesk
