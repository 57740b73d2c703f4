#pragma once
// The Client window ("Driver Client") as toolkit-free logic: it links to a
// server station and shows the server's watch folder, its two lists and its
// two status lines, read-only. The view addresses controls by id: the Qt
// widget, or the console of a headless client.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "net/status_client.h"
#include "platform/clock.h"

namespace plotdesk {

namespace client_ids {
enum : int {
  kServerIp = 1186, kServerPort = 1192, kLink = 1249, kUnLink = 1251, kWatchDir = 1000,
  kDisposeList = 1252, kDisposeStatus = 1002, kQueueList = 1017, kPrintStatus = 1004,
};
}  // namespace client_ids

class ClientWindowView {
 public:
  virtual ~ClientWindowView() = default;
  virtual void setText(int controlId, const std::string& text) = 0;
  virtual std::string text(int controlId) const = 0;
  virtual void setEnabled(int controlId, bool enabled) = 0;
  // Column 0 of a list, all rows at once.
  virtual void setRows(int listId, const std::vector<std::string>& rows) = 0;
  virtual void showMessage(const std::string& text, const std::string& caption) = 0;
};

class ClientWindow {
 public:
  ClientWindow(EventLoop& loop, std::string programFolder, ClientWindowView& view);

  // Shows the stored server address and port, unlinked.
  void open();
  void onCommand(int id);  // Link, UnLink
  // Link with the address and port in the edits; false when it cannot start.
  bool link();
  void unlink();
  StatusClient::State state() const { return client_.state(); }

 private:
  void show(const StationStatus& status);
  void stateChanged(StatusClient::State state, const std::string& reason);
  void showLinked(bool linked);

  std::string programFolder_;
  ClientWindowView& view_;
  StatusClient client_;
};

// The view of a headless client: every change of what is shown becomes one
// timestamped line.
class ConsoleClientView final : public ClientWindowView {
 public:
  ConsoleClientView(std::ostream& out, Clock& clock) : out_(out), clock_(clock) {}
  void setText(int controlId, const std::string& text) override;
  std::string text(int controlId) const override;
  void setEnabled(int, bool) override {}
  void setRows(int listId, const std::vector<std::string>& rows) override;
  void showMessage(const std::string& text, const std::string& caption) override;

 private:
  void line(const std::string& text);
  std::ostream& out_;
  Clock& clock_;
  std::string ip_, port_, watchDir_, disposeStatus_, printStatus_;
  std::optional<std::vector<std::string>> disposeRows_, queueRows_;
};

}  // namespace plotdesk
