#pragma once
// Receives plot files from other stations and writes each as a new file in
// the watch folder, where the watcher picks it up like any other job.
//
// A sender frames the file with 5-byte markers; each receive is judged on
// its own: exactly 00 00 00 00 00 starts (buffer emptied, answer 01),
// exactly 01 01 01 01 01 ends (file written: answer 01, else 00; then the
// connection is shut), exactly 02 02 02 02 02 aborts (answer 01, shut);
// anything else is data, kept up to its first zero byte.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/result.h"
#include "platform/tcp_connection.h"
#include "platform/tcp_listener.h"

namespace plotdesk {

enum class ReceiveKind { Start, End, Abort, Data };

ReceiveKind judgeReceive(std::string_view chunk);
// The stored part of a data receive: the bytes before its first zero byte.
std::string_view receivedData(std::string_view chunk);

// Writes `data` as "QKNet_TempFile<timestamp>.plt" in `folder` ("_1", "_2"
// ... before ".plt" when that name exists). The file is written under a
// hidden name the watch filter does not match and appears under its final
// name only complete; returns the final path.
Result<std::string> writeReceivedPlot(const std::string& folder, std::string_view data, const LocalTime& time);

class PlotReceiver {
 public:
  PlotReceiver(EventLoop& loop, Clock& clock);
  ~PlotReceiver();
  PlotReceiver(const PlotReceiver&) = delete;
  PlotReceiver& operator=(const PlotReceiver&) = delete;

  // Listens on `address`:`port` (port 0: any free port) and writes into `watchFolder`.
  Status open(const std::string& address, int port, std::string watchFolder);
  // Closes the listener and the connection being served.
  void close();
  bool isOpen() const { return listener_.isListening(); }
  int port() const { return listener_.port(); }
  void setWatchFolder(std::string folder) { folder_ = std::move(folder); }
  // Asked for the folder at each received file, so a watch folder the
  // operator changes meanwhile is followed.
  void setWatchFolderSource(std::function<std::string()> source) { folderSource_ = std::move(source); }
  // Files written so far (for the log and tests).
  int filesWritten() const { return written_; }
  const std::string& lastError() const { return lastError_; }

 private:
  void accept(std::unique_ptr<TcpConnection> connection);
  void receive(std::string_view chunk);
  void endConnection();

  Clock& clock_;
  TcpListener listener_;
  std::unique_ptr<TcpConnection> connection_;
  std::string folder_;
  std::function<std::string()> folderSource_;
  std::string buffer_;
  int written_ = 0;
  std::string lastError_;
};

}  // namespace plotdesk
