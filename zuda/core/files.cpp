/*
 * POSIX file helpers for the library. readWholeFile loads regular files only. replaceFile writes a
 * ".tmp" beside the target and renames it into place. makePrivateFolder and removeFolder create
 * and clear the scratch folder. Reads and writes retry when interrupted by a signal.
 */
#include "zuda/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zuda {

std::optional<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Directories and other non-regular files are refused.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  // The reserve uses the size reported by fstat; reading still continues until end of file.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool replaceFile(const std::string& path, std::string_view content) {
  if (path.empty()) return false;
  std::string temp = path + ".tmp";
  // The temporary file is created with mode 0600, and any leftover ".tmp" is truncated.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* p = content.data();
  std::size_t left = content.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes also counts as failure, so the loop cannot spin.
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  // rename replaces path in one step. On any failure the temporary file is removed and path keeps
  // its old content.
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

std::string makePrivateFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zuda-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp fills in the XXXXXX and creates the folder with mode 0700.
  if (::mkdtemp(buf.data()) == nullptr) return {};
  return std::string(buf.data());
}

void removeFolder(const std::string& folder, std::initializer_list<const char*> names) {
  if (folder.empty()) return;
  // Leftover ".tmp" files are removed too. rmdir fails quietly if other files remain.
  for (const char* name : names) {
    ::unlink((folder + "/" + name).c_str());
    ::unlink((folder + "/" + name + ".tmp").c_str());
  }
  ::rmdir(folder.c_str());
}

}  // namespace zuda
