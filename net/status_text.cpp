/*
 * Encodes a StationStatus as one text delimited by '<' and '>', and decodes such texts from a byte
 * stream. buildStatusText joins the watch folder and two parts with '|'. Each part is its rows,
 * each followed by '*', then its status, and rows and status are cut to what follows their last
 * path separator. parseLastStatusText takes the last complete text in a chunk, splits it at its
 * first and last '|', and hands each part to splitPart. StatusTextReader::feed accumulates
 * received bytes, parses the newest complete text and keeps only an unfinished tail that starts
 * with '<'.
 */
#include "net/status_text.h"

namespace plotdesk {

namespace {

void appendPart(std::string& out, const std::vector<std::string>& rows, const std::string& status) {
  for (const std::string& row : rows) {
    // For example, "C:\plots\a.plt" is sent as "a.plt".
    out += afterLastSeparator(row);
    out += '*';
  }
  out += afterLastSeparator(status);
}

// "a*b*status" -> rows a, b and the status; no '*': all status.
void splitPart(std::string_view part, std::vector<std::string>& rows, std::string& status) {
  rows.clear();
  // The last '*' separates the status from the rows, so a status containing no '*' is recovered
  // whole; "a*b*done" yields rows a and b with status done.
  size_t star = part.rfind('*');
  if (star == std::string_view::npos) {
    status = std::string(part);
    return;
  }
  status = std::string(part.substr(star + 1));
  std::string_view list = part.substr(0, star);
  // Each '*' ends one row; the part "*x" yields a single empty row, which is what appendPart
  // writes for one empty row with status x.
  for (;;) {
    size_t next = list.find('*');
    rows.emplace_back(list.substr(0, next));
    if (next == std::string_view::npos) break;
    list.remove_prefix(next + 1);
  }
}

}  // namespace

std::string_view afterLastSeparator(std::string_view text) {
  // Both forward and back slashes count as separators.
  size_t cut = text.find_last_of("/\\");
  return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

std::string buildStatusText(const StationStatus& s) {
  std::string out = "<";
  out += s.watchFolder;
  out += '|';
  appendPart(out, s.watcherRows, s.disposeStatus);
  out += '|';
  appendPart(out, s.queueRows, s.printStatus);
  out += '>';
  return out;
}

std::optional<StationStatus> parseLastStatusText(std::string_view chunk) {
  size_t close = chunk.rfind('>');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view text = chunk.substr(0, close);
  // Without a '<', the text runs from the start of the chunk.
  if (size_t open = text.rfind('<'); open != std::string_view::npos) text.remove_prefix(open + 1);
  StationStatus s;
  size_t first = text.find('|');
  size_t last = text.rfind('|');
  // The watch folder is everything before the first '|'.
  s.watchFolder = std::string(text.substr(0, first));
  // A text without '|' carries only the watch folder.
  if (first == std::string_view::npos) return s;
  // With a single '|', the watcher part is empty and everything after the bar is the queue part.
  std::string_view watcher = first == last ? std::string_view{} : text.substr(first + 1, last - first - 1);
  splitPart(watcher, s.watcherRows, s.disposeStatus);
  splitPart(text.substr(last + 1), s.queueRows, s.printStatus);
  return s;
}

std::optional<StationStatus> StatusTextReader::feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::optional<StationStatus> shown;
  size_t close = buffer_.rfind('>');
  if (close != std::string::npos) {
    shown = parseLastStatusText(std::string_view(buffer_).substr(0, close + 1));
    // Everything up to and including the parsed '>' is consumed.
    buffer_.erase(0, close + 1);
  }
  // Keep only the start of the next text; a server that never closes its
  // text cannot make the buffer grow without bound.
  if (size_t open = buffer_.rfind('<'); open == std::string::npos) {
    // With no '<' left, no text can be in progress, so everything is dropped.
    buffer_.clear();
  } else if (open > 0) {
    // Bytes before the newest '<' belong to no complete text.
    buffer_.erase(0, open);
  }
  // An unfinished text longer than the limit is discarded whole; the default limit is 1 MiB.
  if (buffer_.size() > limit_) buffer_.clear();
  return shown;
}

}  // namespace plotdesk
