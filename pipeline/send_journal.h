#pragma once
// The station's durable record of what must never happen twice: a page the
// machine confirmed, and a source whose pages were queued but which could not
// be backed up or deleted. Each line reaches the disk (fsync) before the file
// it names is moved or deleted, so after a crash at any moment a file is
// either untouched or recorded. A file is known by its full path, size and
// modification time: a new file written under an old name is a new job.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/result.h"

namespace plotdesk {

struct FileIdentity {
  long long size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Size and modification time of a regular file.
Result<FileIdentity> identifyFile(const std::string& path);

enum class JournalKind { Sent, Disposed };

struct JournalEntry {
  JournalKind kind = JournalKind::Sent;
  std::string path;  // full path of the page or source
  FileIdentity identity;
  std::string time;     // "YYYY-MM-DD-HH-MM-SS", local time of the record
  std::string outcome;  // "OK" for a page, "queued" for a source
  bool operator==(const JournalEntry&) const = default;
};

// One line: kind, size, mtime, time, outcome, path; tab-separated, the path
// last with '%', tab, CR and LF written as %XX.
std::string formatJournalLine(const JournalEntry& entry);
// False for a line that is not a whole record (a crash can cut the last one).
bool parseJournalLine(std::string_view line, JournalEntry& entry);

// Thread-safe: the dispose and print workers append from their threads.
class SendJournal {
 public:
  explicit SendJournal(std::string file, std::size_t pruneAfter = 4096)
      : file_(std::move(file)), pruneAfter_(pruneAfter) {}
  const std::string& file() const { return file_; }

  // Reads the records; a missing file is an empty journal.
  Status load();
  // Appends one record and flushes it to the disk before returning. Every
  // `pruneAfter` records the file is pruned, so a station that runs for
  // months keeps a short record.
  Status append(const JournalEntry& entry);
  // True when `path` with this identity has a record of this kind.
  bool records(JournalKind kind, const std::string& path, const FileIdentity& identity) const;
  // Keeps only records whose file is still there with the same identity,
  // rewriting the file in one atomic step.
  Status prune();
  std::vector<JournalEntry> entries() const;

 private:
  Status pruneLocked();

  std::string file_;
  std::size_t pruneAfter_;
  mutable std::mutex mu_;
  std::vector<JournalEntry> entries_;
  std::size_t appended_ = 0;  // since the last prune
};

}  // namespace plotdesk
