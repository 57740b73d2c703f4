#pragma once
// The status text a server station broadcasts to its watching desks:
//   <folder|row*row*...*dispose status|row*row*...*print status>
// plain 8-bit text, no length and no line end; "<" and ">" delimit it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotdesk {

struct StationStatus {
  std::string watchFolder;
  std::vector<std::string> watcherRows;  // file names, in list order
  std::string disposeStatus;
  std::vector<std::string> queueRows;
  std::string printStatus;
  bool operator==(const StationStatus&) const = default;
};

// The part of a path or status text after its last '/' or '\'.
std::string_view afterLastSeparator(std::string_view text);

// Builds the text; rows and status lines are cut after their last separator,
// the watch folder is sent whole.
std::string buildStatusText(const StationStatus& status);

// The last complete text of `chunk`: cut before its last '>', keep what
// follows the last '<' before it. Nullopt when the chunk has no '>'.
std::optional<StationStatus> parseLastStatusText(std::string_view chunk);

// A client's receive side: keeps a bounded buffer across receives, so a text
// split over several receives or longer than one receive is shown whole.
class StatusTextReader {
 public:
  static constexpr size_t kDefaultLimit = size_t{1} << 20;
  explicit StatusTextReader(size_t limit = kDefaultLimit) : limit_(limit) {}
  // Adds received bytes; the newest complete text when one ended in them.
  std::optional<StationStatus> feed(std::string_view bytes);
  void reset() { buffer_.clear(); }
  size_t buffered() const { return buffer_.size(); }

 private:
  size_t limit_;
  std::string buffer_;
};

}  // namespace plotdesk
