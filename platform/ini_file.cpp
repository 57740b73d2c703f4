/*
 * Reads and edits profile files as text, using each line's byte range so an edit changes only the
 * lines it touches. splitLines, findSection and keyLine find a section's body and a key's line.
 * The read functions stop there, while iniApplyWrite turns the result into new content. Writes
 * hold a process-wide mutex and a flock on each affected folder while they read the current
 * content, refuse content that iniContentProblem rejects, apply the edits in memory, and replace
 * the file through a temporary and a rename.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/files.h"
#include "platform/unique_fd.h"

namespace plotdesk {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs count as blanks. A trailing CR is also dropped, so a CRLF line trims the
// same as an LF one.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && (isSpace(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string cut(std::string_view v) { return std::string(v.substr(0, kIniValueMax)); }

struct Line {
  size_t begin = 0;    // first byte of the line
  size_t end = 0;      // end of the text, before the line break
  size_t next = 0;     // first byte of the next line
  std::string_view text;
};

// A leading byte-order mark is skipped, and empty content gives no lines. "a=1\r\nb" gives
// {0,3,5,"a=1"} and {5,6,6,"b"}: end stops before the CR and LF, and next is past them.
std::vector<Line> splitLines(std::string_view content) {
  std::vector<Line> lines;
  size_t pos = content.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    size_t end = nl == std::string_view::npos ? content.size() : nl;
    size_t next = nl == std::string_view::npos ? content.size() : nl + 1;
    size_t textEnd = end;
    if (textEnd > pos && content[textEnd - 1] == '\r') --textEnd;
    lines.push_back({pos, textEnd, next, content.substr(pos, textEnd - pos)});
    pos = next;
  }
  return lines;
}

// "[ Plot ] x" gives "Plot"; without a closing bracket, the rest of the line is the name.
std::optional<std::string_view> sectionName(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  t.remove_prefix(1);
  size_t close = t.find(']');
  return trim(close == std::string_view::npos ? t : t.substr(0, close));
}

// Comment lines and lines without '=' are not key lines. "name = 'a b'" gives key "name" and value
// "a b". Only a matching pair of outer quotes is removed, so "'a" keeps its quote.
bool keyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = trim(t.substr(0, eq));
  value = trim(t.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return true;
}

// Index range [first, last) of the lines of the first matching section, body only.
struct SectionSpan {
  bool found = false;
  size_t header = 0, first = 0, last = 0;
};

// The first header that matches regardless of case opens the span, and the next header of any name
// closes it; without a next header the span runs to the last line. Later sections of the same name
// are never looked at.
SectionSpan findSection(const std::vector<Line>& lines, std::string_view section) {
  SectionSpan span;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = sectionName(lines[i].text);
    if (!name) continue;
    if (span.found) {
      span.last = i;
      return span;
    }
    if (equalsNoCase(*name, section)) {
      span = {true, i, i + 1, lines.size()};
    }
  }
  return span;
}

std::string_view lineBreakOf(std::string_view content) {
  size_t nl = content.find('\n');
  if (nl != std::string_view::npos && nl > 0 && content[nl - 1] == '\r') return "\r\n";
  return "\n";
}

std::mutex& writeMutex() {
  static std::mutex m;
  return m;
}

// Serialises writers of one folder across processes for the life of the object.
class FolderLock {
 public:
  // `folder` as folderPart gives it: "" is the current folder.
  explicit FolderLock(const std::string& folder) {
    const std::string& dir = folder;
    fd_.reset(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd_) {
      // flock waits until the lock is free, and an interrupted wait is retried. The lock belongs
      // to this open descriptor, so it lasts until fd_ closes.
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  UniqueFd fd_;  // closing it releases the lock
};

// A CR or LF in a value would start a new line and could add keys or sections, so each one becomes
// a space.
std::string sanitizeValue(std::string_view v) {
  std::string out(v);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// The current content of a file about to be edited; "" when it does not exist.
Result<std::string> contentToEdit(const std::string& path) {
  // A missing file is edited as empty content, so a write creates it.
  if (!fileExists(path)) return std::string();
  auto r = readFile(path);
  if (!r) return fail(r.error());
  if (auto problem = iniContentProblem(*r)) {
    return fail(path + " is not a profile file (" + *problem + "); it is left unchanged");
  }
  return r;
}

template <class Edit>
Status editFile(const std::string& path, Edit edit) {
  // The mutex orders writers in this process and the folder lock orders writers in other
  // processes. Both are held across the read, the edit and the rename, so no update is lost
  // between them.
  std::lock_guard guard(writeMutex());
  FolderLock lock{std::string(folderPart(path))};
  auto current = contentToEdit(path);
  if (!current) return fail(current.error());
  std::string content = std::move(*current);
  std::string updated = edit(content);
  // Nothing is written when the edit changes nothing, unless the file is missing; then the edited
  // content creates it.
  if (updated == content && fileExists(path)) return {};
  return writeFileAtomic(path, updated);
}

std::string errnoText(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// A fresh temporary file beside `path`, holding `content` on disk.
Result<std::string> writeTemporaryBeside(const std::string& path, std::string_view content) {
  // Names are the path plus ".~", the process id and a counter, e.g. "p.ini.~4120.7", so different
  // processes pick different names. A name that already exists is skipped, up to 100 tries.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tmp = path + ".~" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) {
      if (errno == EEXIST) continue;
      return fail(errnoText("cannot create", tmp));
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < content.size()) {
      ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd.get()) == 0;
    std::string error = ok ? "" : errnoText("cannot write", tmp);
    if (!fd.close() && ok) error = errnoText("cannot close", tmp);
    if (!error.empty()) {
      ::unlink(tmp.c_str());
      return fail(error);
    }
    return tmp;
  }
  return fail("cannot create a temporary file beside " + path);
}

void syncFolder(const std::string& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

// Any single header, comment or '=' line anywhere makes the content acceptable. Content of only
// blank lines passes, while a file whose only text is "hello" fails.
std::optional<std::string> iniContentProblem(std::string_view content) {
  if (content.find('\0') != std::string_view::npos) return "binary data";
  bool anyText = false;
  for (const Line& line : splitLines(content)) {
    std::string_view t = trim(line.text);
    if (t.empty()) continue;
    anyText = true;
    if (t.front() == '[' || t.front() == ';' || t.front() == '#' || t.find('=') != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (!anyText) return std::nullopt;
  return "no section, key or comment line";
}

std::string iniLookup(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view fallback) {
  auto lines = splitLines(content);
  SectionSpan span = findSection(lines, section);
  if (span.found) {
    for (size_t i = span.first; i < span.last; ++i) {
      std::string_view k, v;
      if (keyLine(lines[i].text, k, v) && equalsNoCase(k, key)) return cut(v);
    }
  }
  return cut(fallback);
}

std::vector<std::pair<std::string, std::string>> iniSection(std::string_view content,
                                                            std::string_view section) {
  std::vector<std::pair<std::string, std::string>> out;
  auto lines = splitLines(content);
  SectionSpan span = findSection(lines, section);
  if (!span.found) return out;
  for (size_t i = span.first; i < span.last; ++i) {
    std::string_view k, v;
    if (keyLine(lines[i].text, k, v)) out.emplace_back(std::string(k), cut(v));
  }
  return out;
}

std::string iniRead(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view fallback) {
  auto content = readFile(path);
  if (!content) return cut(fallback);
  return iniLookup(*content, section, key, fallback);
}

// There are three cases: the key's line is replaced, the key is added after the section's last
// non-blank line, or the section and the key are appended at the end. The key is written as the
// caller spells it, not as the file spelled it.
std::string iniApplyWrite(std::string_view content, std::string_view section, std::string_view key,
                          std::string_view rawValue) {
  std::string value = sanitizeValue(rawValue);
  std::string_view eol = lineBreakOf(content);
  std::string newLine = std::string(key) + "=" + value;
  auto lines = splitLines(content);
  SectionSpan span = findSection(lines, section);
  std::string out;
  if (!span.found) {
    out.assign(content);
    // Content that ends without a line break gets one first; a bare CR at the end needs only an LF
    // to become CRLF.
    if (!out.empty() && out.back() != '\n') out += out.back() == '\r' ? "\n" : eol;
    out += "[" + std::string(section) + "]";
    out += eol;
    out += newLine;
    out += eol;
    return out;
  }
  for (size_t i = span.first; i < span.last; ++i) {
    std::string_view k, v;
    if (keyLine(lines[i].text, k, v) && equalsNoCase(k, key)) {
      // The bytes from the line's end on, its CR and LF included, are kept, so the line keeps its
      // own break.
      out.assign(content.substr(0, lines[i].begin));
      out += newLine;
      out.append(content.substr(lines[i].end));
      return out;
    }
  }
  // Insert after the last non-blank line of the section.
  size_t after = span.header;
  // In "[A]\nx=1\n\n[B]\n", writing y=2 to A anchors on "x=1" and gives "[A]\nx=1\ny=2\n\n[B]\n",
  // so the blank line stays before the next header. An empty section anchors on its header.
  for (size_t i = span.first; i < span.last; ++i) {
    if (!trim(lines[i].text).empty()) after = i;
  }
  const Line& anchor = lines[after];
  out.assign(content.substr(0, anchor.next));
  // The last line had no line break (a bare CR at the end is half of one).
  const char last = content[anchor.next - 1];  // every line holds at least one byte
  if (last != '\n') out += last == '\r' ? "\n" : eol;
  out += newLine;
  out += eol;
  out.append(content.substr(anchor.next));
  return out;
}

Status iniWrite(const std::string& path, std::string_view section, std::string_view key,
                std::string_view value) {
  return editFile(path, [&](const std::string& content) {
    return iniApplyWrite(content, section, key, value);
  });
}

// Each edit sees the result of the one before, so a key written twice ends with the last value.
std::string iniApplyWrites(std::string_view content, const std::vector<IniEdit>& edits) {
  std::string out(content);
  for (const IniEdit& e : edits) out = iniApplyWrite(out, e.section, e.key, e.value);
  return out;
}

Status iniWriteMany(const std::string& path, const std::vector<IniEdit>& edits) {
  return iniWriteFiles({IniFileEdits{path, edits}});
}

Status iniWriteFiles(const std::vector<IniFileEdits>& files) {
  std::lock_guard guard(writeMutex());
  // One lock per folder, taken in a fixed order so two writers cannot deadlock.
  std::vector<std::string> folders;
  for (const auto& f : files) folders.emplace_back(folderPart(f.path));
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  // The locks are released only when `locks` is destroyed at return, so they cover every read,
  // temporary write and rename below.
  std::vector<std::unique_ptr<FolderLock>> locks;
  for (const auto& folder : folders) locks.push_back(std::make_unique<FolderLock>(folder));

  struct Pending {
    std::string path;
    std::string content;
    std::string tmp;
  };
  std::vector<Pending> pending;
  // Every file is read and edited before any temporary is written, so a file that contentToEdit
  // rejects stops the call with nothing on disk changed. Files the edits leave unchanged drop out.
  for (const auto& f : files) {
    auto current = contentToEdit(f.path);
    if (!current) return fail(current.error());
    std::string updated = iniApplyWrites(*current, f.edits);
    if (updated == *current && fileExists(f.path)) continue;
    pending.push_back({f.path, std::move(updated), {}});
  }
  // Removes the temporaries from index `from` on. Entries not yet written have an empty name and
  // are skipped, and the temporaries before `from` have already been renamed into place.
  auto dropTemporaries = [&](size_t from) {
    for (size_t i = from; i < pending.size(); ++i) {
      if (!pending[i].tmp.empty()) ::unlink(pending[i].tmp.c_str());
    }
  };
  for (auto& p : pending) {
    auto tmp = writeTemporaryBeside(p.path, p.content);
    if (!tmp) {
      dropTemporaries(0);
      return fail(tmp.error());
    }
    p.tmp = std::move(*tmp);
  }
  for (size_t i = 0; i < pending.size(); ++i) {
    if (::rename(pending[i].tmp.c_str(), pending[i].path.c_str()) != 0) {
      std::string error = errnoText("cannot rename into", pending[i].path);
      dropTemporaries(i);
      for (size_t done = 0; done < i; ++done) error += "; already replaced: " + pending[done].path;
      return fail(error);
    }
  }
  for (const auto& folder : folders) syncFolder(folder);
  return {};
}

// The key's whole line is removed, its line break included; a missing section or key leaves the
// content as it was.
Status iniRemoveKey(const std::string& path, std::string_view section, std::string_view key) {
  return editFile(path, [&](const std::string& content) {
    auto lines = splitLines(content);
    SectionSpan span = findSection(lines, section);
    if (!span.found) return content;
    for (size_t i = span.first; i < span.last; ++i) {
      std::string_view k, v;
      if (keyLine(lines[i].text, k, v) && equalsNoCase(k, key)) {
        return content.substr(0, lines[i].begin) + content.substr(lines[i].next);
      }
    }
    return content;
  });
}

}  // namespace plotdesk
