/*
 * Writes received files into the watch folder. judgeReceive classifies each chunk. PlotReceiver
 * serves one connection at a time: it collects data chunks in a buffer, and at the end marker it
 * passes the buffer to writeReceivedPlot and answers with a single byte. writeReceivedPlot writes
 * into a hidden temporary file, syncs it, and only then gives it a final name that never
 * overwrites an existing file, trying numbered suffixes.
 */
#include "net/plot_receiver.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace plotdesk {

namespace {

// The chunk must be exactly five copies of c, so a marker that arrives joined to other bytes
// counts as data.
bool isMarker(std::string_view chunk, char c) { return chunk == std::string_view(std::string(5, c)); }

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // Partial writes are continued from where they stopped, and a write interrupted by a signal is
    // retried.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(std::string("write: ") + std::strerror(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Gives `temp` the name `final` unless that exists (EEXIST). A rename, so
// the watcher sees the file appear complete.
int placeExclusively(const std::string& temp, const std::string& final) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  // Any error other than "exclusive rename unsupported" goes back to the caller, and EEXIST there
  // means the name is taken.
  if (err != EINVAL && err != ENOSYS) return err;
  // File systems without an exclusive rename: a hard link never replaces either.
  if (::link(temp.c_str(), final.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

ReceiveKind judgeReceive(std::string_view chunk) {
  if (isMarker(chunk, '\0')) return ReceiveKind::Start;
  if (isMarker(chunk, '\1')) return ReceiveKind::End;
  if (isMarker(chunk, '\2')) return ReceiveKind::Abort;
  return ReceiveKind::Data;
}

// A chunk without a zero byte is kept whole; "AB\0CD" keeps "AB".
std::string_view receivedData(std::string_view chunk) { return chunk.substr(0, chunk.find('\0')); }

Result<std::string> writeReceivedPlot(const std::string& folder, std::string_view data, const LocalTime& t) {
  const std::string base = folder + "/QKNet_TempFile" + timestampName(t);
  // mkostemp replaces XXXXXX with a unique suffix. The leading dot keeps the file out of the watch
  // filter until it is renamed.
  const std::string temp = folder + "/.QKNet_receiving_" + std::to_string(::getpid()) + "_XXXXXX";
  std::string tempPath = temp;
  UniqueFd fd(::mkostemp(tempPath.data(), O_CLOEXEC));
  if (!fd) return fail("cannot create a file in " + folder + ": " + std::strerror(errno));
  Status s = writeAll(fd.get(), data);
  // The data is synced before any final name exists, so the watcher never opens a file that is
  // still being filled.
  if (s && ::fsync(fd.get()) != 0) s = fail(std::string("fsync: ") + std::strerror(errno));
  if (s && !fd.close()) s = fail(std::string("close: ") + std::strerror(errno));
  if (!s) {
    ::unlink(tempPath.c_str());
    return fail("cannot write the received file: " + s.error());
  }
  // Names are tried as base.plt, base_1.plt, up to base_9999.plt, and the temporary file is kept
  // while a taken name is skipped.
  for (int n = 0; n < 10000; ++n) {
    std::string final = base + (n == 0 ? "" : "_" + std::to_string(n)) + ".plt";
    int err = placeExclusively(tempPath, final);
    if (err == EEXIST) continue;
    ::unlink(tempPath.c_str());
    if (err != 0) return fail("cannot name the received file " + final + ": " + std::strerror(err));
    return final;
  }
  ::unlink(tempPath.c_str());
  return fail("no free name for the received file in " + folder);
}

PlotReceiver::PlotReceiver(EventLoop& loop, Clock& clock) : clock_(clock), listener_(loop) {}

PlotReceiver::~PlotReceiver() { close(); }

Status PlotReceiver::open(const std::string& address, int port, std::string watchFolder) {
  // Closing first means reopening with a new port or folder drops the old listener, the old
  // connection and any half-received data.
  close();
  folder_ = std::move(watchFolder);
  return listener_.listen(address, port, [this](std::unique_ptr<TcpConnection> c) { accept(std::move(c)); }, 5);
}

void PlotReceiver::close() {
  listener_.close();
  endConnection();
}

void PlotReceiver::endConnection() {
  if (connection_) connection_->close();
  connection_.reset();
  buffer_.clear();
}

void PlotReceiver::accept(std::unique_ptr<TcpConnection> connection) {
  // One sender at a time: the previous connection is closed, and nothing it
  // sent can end up in the new sender's file.
  endConnection();
  connection_ = std::move(connection);
  TcpConnection* c = connection_.get();
  c->start([this](std::string_view bytes) { receive(bytes); },
           [this, c](const std::string&) {
             if (connection_.get() == c) endConnection();
           });
}

void PlotReceiver::receive(std::string_view chunk) {
  // Chunks that arrive after the connection was ended are ignored.
  if (!connection_) return;
  switch (judgeReceive(chunk)) {
    case ReceiveKind::Data:
      // Data is kept even without a preceding start marker.
      buffer_.append(receivedData(chunk));
      return;
    case ReceiveKind::Start:
      buffer_.clear();
      connection_->send(std::string_view("\1", 1));
      return;
    case ReceiveKind::Abort:
      buffer_.clear();
      connection_->send(std::string_view("\1", 1));
      connection_->closeWhenSent();
      return;
    case ReceiveKind::End: {
      bool ok = false;
      // An empty buffer writes nothing and is answered with 00.
      if (!buffer_.empty()) {
        if (folderSource_) folder_ = folderSource_();
        Result<std::string> path = writeReceivedPlot(folder_, buffer_, clock_.localNow());
        ok = path.ok();
        if (ok) {
          ++written_;
        } else {
          // lastError_ keeps the most recent failure; a later success does not clear it.
          lastError_ = path.error();
        }
      }
      // Written once: a later end marker must never write this job again.
      buffer_.clear();
      connection_->send(ok ? std::string_view("\1", 1) : std::string_view("\0", 1));
      // The connection closes only after the answer byte has gone out, so the sender still
      // receives it.
      connection_->closeWhenSent();
      return;
    }
  }
}

}  // namespace plotdesk
