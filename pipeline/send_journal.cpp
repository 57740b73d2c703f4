/*
 * Keeps a durable record of sent and disposed files: a text file with one tab-separated line per
 * event plus a parsed copy in memory. A line holds the kind, the file's size and modification time
 * in nanoseconds, a time, an outcome and the escaped path. load fills memory from disk, append
 * writes and flushes a line before adding it, and records asks whether a path with the same
 * identity was already handled. Every public member takes mu_, and after pruneAfter_ appends the
 * record is rewritten without entries whose file changed or is gone.
 */
#include "pipeline/send_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/files.h"
#include "platform/unique_fd.h"

namespace plotdesk {
namespace {

bool escaped(char c) { return c == '%' || c == '\t' || c == '\n' || c == '\r'; }

std::string escapePath(std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    if (!escaped(c)) {
      out += c;
      continue;
    }
    auto b = static_cast<unsigned char>(c);
    out += '%';
    out += hex[b >> 4];
    // Tab splits fields and line breaks end lines, so these and % itself become % plus two
    // upper-case hex digits, e.g. a tab gives "%09" and % gives "%25".
    out += hex[b & 15];
  }
  return out;
}

bool unescapePath(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    // A % needs two more characters, so "ab%4" fails here; from_chars then requires both to be hex
    // digits.
    if (i + 2 >= text.size()) return false;
    auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (ec != std::errc() || end != text.data() + i + 3) return false;
    out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

template <typename T>
bool parseNumber(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

template <typename T>
std::string number(T value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

}  // namespace

Result<FileIdentity> identifyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("cannot read the state of '" + path + "': " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("'" + path + "' is not a file");
  // Time is seconds times 10^9 plus nanoseconds, e.g. 2 s and 5 ns give 2000000005, so any change
  // in size or modification time gives a different identity.
  return FileIdentity{static_cast<long long>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::string formatJournalLine(const JournalEntry& e) {
  std::string line = e.kind == JournalKind::Sent ? "sent" : "disposed";
  // Only the path is escaped, so time and outcome must hold no tab or line break or the line will
  // not parse back.
  line += '\t' + number(e.identity.size) + '\t' + number(e.identity.mtimeNs) + '\t' + e.time + '\t' + e.outcome +
          '\t' + escapePath(e.path) + '\n';
  return line;
}

bool parseJournalLine(std::string_view line, JournalEntry& e) {
  std::string_view fields[6];
  for (int i = 0; i < 5; ++i) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  // Everything after the fifth tab is the path; escaped paths hold no raw tab.
  fields[5] = line;
  if (fields[0] == "sent") e.kind = JournalKind::Sent;
  else if (fields[0] == "disposed") e.kind = JournalKind::Disposed;
  else return false;
  if (!parseNumber(fields[1], e.identity.size) || !parseNumber(fields[2], e.identity.mtimeNs)) return false;
  e.time = std::string(fields[3]);
  e.outcome = std::string(fields[4]);
  return unescapePath(fields[5], e.path) && !e.path.empty();
}

Status SendJournal::load() {
  std::lock_guard g(mu_);
  entries_.clear();
  // A missing record file is not an error and leaves memory empty.
  if (!fileExists(file_)) return {};
  auto text = readFile(file_);
  if (!text) return fail(text.error());
  std::string_view rest = *text;
  // Only whole lines count: a line without its end was cut by a crash.
  for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
    JournalEntry e;
    // Lines that do not parse are skipped without failing the load.
    if (parseJournalLine(rest.substr(0, end), e)) entries_.push_back(std::move(e));
  }
  return {};
}

Status SendJournal::append(const JournalEntry& entry) {
  std::lock_guard g(mu_);
  const std::string line = formatJournalLine(entry);
  UniqueFd fd(::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) return fail("cannot open the send record '" + file_ + "': " + std::strerror(errno));
  // A record cut by an earlier crash must not swallow this one.
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    char last = '\n';
    UniqueFd rd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    // The write descriptor cannot read, so a second descriptor checks the last byte; if fstat or
    // this read fails, the newline is simply not added.
    if (rd && ::pread(rd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n') {
      if (::write(fd.get(), "\n", 1) != 1) return fail("cannot write the send record: " + std::string(std::strerror(errno)));
    }
  }
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write the send record '" + file_ + "': " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail("cannot flush the send record '" + file_ + "': " + std::strerror(errno));
  if (!fd.close()) return fail("cannot close the send record '" + file_ + "'");
  // Memory gains the entry only after the line is written, flushed and closed, so any earlier
  // failure leaves entries_ unchanged.
  entries_.push_back(entry);
  // The entry stays in memory even when the prune that follows fails.
  if (++appended_ >= pruneAfter_) return pruneLocked();
  return {};
}

bool SendJournal::records(JournalKind kind, const std::string& path, const FileIdentity& identity) const {
  std::lock_guard g(mu_);
  for (const auto& e : entries_) {
    // All of kind, path and identity must match; a rewritten file under the same path counts as
    // new.
    if (e.kind == kind && e.path == path && e.identity == identity) return true;
  }
  return false;
}

Status SendJournal::prune() {
  std::lock_guard g(mu_);
  return pruneLocked();
}

Status SendJournal::pruneLocked() {
  appended_ = 0;
  std::vector<JournalEntry> kept;
  std::string text;
  for (auto& e : entries_) {
    auto now = identifyFile(e.path);
    // Entries whose file is gone, is no longer a regular file or differs in size or modification
    // time are dropped.
    if (!now || !(*now == e.identity)) continue;
    text += formatJournalLine(e);
    kept.push_back(std::move(e));
  }
  entries_ = std::move(kept);
  if (entries_.empty() && !fileExists(file_)) return {};
  return writeFileAtomic(file_, text);
}

std::vector<JournalEntry> SendJournal::entries() const {
  std::lock_guard g(mu_);
  return entries_;
}

}  // namespace plotdesk
