/*
 * Wraps POSIX calls in Status and Result helpers that check, create, read, replace, move, delete
 * and list files and folders, plus string helpers that split and join paths. writeFileAtomic and
 * copyFile never write the target directly. They fill a temporary beside it, flush and close it,
 * then rename it over the target, so a reader sees either the old file or the whole new one.
 * moveReplace falls back on copyFile across file systems.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/unique_fd.h"

namespace plotdesk {
namespace {

std::string sysError(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The temporary is a hidden file in the target's own folder, so the later rename stays on one file
// system. For "out/plot.ini" it is "out/.plot.ini.tmp" plus six hex digits from 24 random bits.
std::string tempNameBeside(const std::string& path) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp%06x", static_cast<unsigned>(rng() & 0xffffff));
  std::string dir(folderPart(path));
  std::string name(fileNamePart(path));
  // Keep the temporary name within the 255-byte name limit.
  if (name.size() > 200) name.resize(200);
  return dir + "." + name + suffix;
}

Status fsyncFolderOf(const std::string& path) {
  std::string dir(folderPart(path));
  if (dir.empty()) dir = ".";
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(sysError("cannot open folder", dir));
  ::fsync(fd.get());
  return {};
}

}  // namespace

bool folderExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates each prefix that ends before a slash, then the whole path: "a/b/c" tries "a", "a/b",
// "a/b/c". The search starts one past the last slash, so "/x/y" tries "/x" then "/x/y", and a bare
// root is skipped.
Status createFolder(const std::string& path) {
  if (path.empty()) return fail("cannot create a folder with an empty name");
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = path.find('/', pos + 1);
    partial = path.substr(0, next);
    pos = next;
    if (partial.empty() || partial == "/") continue;
    // An existing entry passes here even if it is a file; the check after the loop catches that.
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      return fail(sysError("cannot create folder", partial));
    }
  }
  if (!folderExists(path)) return fail("cannot create folder '" + path + "': a file is in the way");
  return {};
}

Result<std::string> readFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(sysError("cannot open", path));
  std::string out;
  struct stat st{};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sysError("cannot read", path));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The data is flushed before the rename, so after a crash the target is old or complete. The
// folder is synced after the rename so the rename itself lasts. Any failure before the rename
// removes the temporary and leaves the target as it was.
Status writeFileAtomic(const std::string& path, std::string_view content) {
  std::string tmp = tempNameBeside(path);
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return fail(sysError("cannot create", tmp));
  bool ok = writeAll(fd.get(), content.data(), content.size()) && ::fsync(fd.get()) == 0;
  std::string msg = ok ? "" : sysError("cannot write", tmp);
  if (!fd.close() && ok) {
    ok = false;
    msg = sysError("cannot close", tmp);
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    msg = sysError("cannot rename into", path);
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return fail(msg);
  }
  return fsyncFolderOf(path);
}

// Follows the same temporary-then-rename steps as writeFileAtomic but does not sync the folder;
// moveReplace does that. The copy gets mode 0666 less the umask, not the source's mode.
Status copyFile(const std::string& from, const std::string& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return fail(sysError("cannot open", from));
  std::string tmp = tempNameBeside(to);
  UniqueFd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out) return fail(sysError("cannot create", tmp));
  bool ok = true;
  std::string msg;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { ok = false; msg = sysError("cannot read", from); break; }
    if (n == 0) break;
    if (!writeAll(out.get(), buf, static_cast<size_t>(n))) { ok = false; msg = sysError("cannot write", tmp); break; }
  }
  in.reset();
  if (ok && ::fsync(out.get()) != 0) { ok = false; msg = sysError("cannot flush", tmp); }
  if (!out.close() && ok) { ok = false; msg = sysError("cannot close", tmp); }
  if (ok && ::rename(tmp.c_str(), to.c_str()) != 0) { ok = false; msg = sysError("cannot rename into", to); }
  if (!ok) {
    ::unlink(tmp.c_str());
    return fail(msg);
  }
  return {};
}

// Within one file system the rename replaces the target in one step. Only EXDEV switches to copy,
// folder sync, then unlink, so the source goes last.
Status moveReplace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return fail(sysError("cannot move '" + from + "' to", to));
  // Another file system: the source goes only after the copy is safe.
  Status copied = copyFile(from, to);
  if (!copied) return copied;
  if (Status s = fsyncFolderOf(to); !s) return s;
  if (::unlink(from.c_str()) != 0) return fail(sysError("moved, but cannot remove the source", from));
  return {};
}

Status deleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fail(sysError("cannot delete", path));
  return {};
}

// lstat does not follow links, so a link to a folder is removed as a link and its target is left
// alone. Folders are emptied depth-first, and the first failure stops the walk.
Status deleteTree(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return fail(sysError("cannot find", path));
  if (S_ISDIR(st.st_mode)) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return fail(sysError("cannot open folder", path));
    while (dirent* e = ::readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      if (Status s = deleteTree(joinPath(path, e->d_name)); !s) {
        ::closedir(d);
        return s;
      }
    }
    ::closedir(d);
    if (::rmdir(path.c_str()) != 0) return fail(sysError("cannot remove folder", path));
    return {};
  }
  return deleteFile(path);
}

Result<long long> fileSize(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(sysError("cannot read size of", path));
  return static_cast<long long>(st.st_size);
}

namespace {
// Names are collected and the folder is closed before recursing, so only one folder handle is open
// at a time. Each folder's entries are sorted, and each subfolder is followed by its contents,
// giving a depth-first walk in name order.
Status scanInto(const std::string& folder, const std::string& prefix, bool recursive,
                std::vector<FolderEntry>& out) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return fail(sysError("cannot open folder", folder));
  std::vector<std::pair<std::string, bool>> names;
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    names.emplace_back(e->d_name, folderExists(joinPath(folder, e->d_name)));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (auto& [name, isFolder] : names) {
    // Paths are relative to the scanned folder and start with a slash: scanning "docs" that holds
    // "a/b.txt" gives "/a" then "/a/b.txt".
    out.push_back({prefix + "/" + name, isFolder});
    if (isFolder && recursive) {
      if (Status s = scanInto(joinPath(folder, name), prefix + "/" + name, true, out); !s) return s;
    }
  }
  return {};
}
}  // namespace

Result<std::vector<FolderEntry>> scanFolder(const std::string& folder, bool recursive) {
  std::vector<FolderEntry> out;
  if (Status s = scanInto(folder, "", recursive, out); !s) return fail(s.error());
  return out;
}

// Drops the folder's trailing slashes, keeping a lone "/", and the name's leading ones, then joins
// them with one slash: ("a//", "/b") gives "a/b", and ("/", "b") gives "/b".
std::string joinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (!out.empty() && out.back() == '/' && out.size() > 1) out.pop_back();
  size_t skip = 0;
  while (skip < name.size() && name[skip] == '/') ++skip;
  if (out != "/") out += '/';
  out.append(name.substr(skip));
  return out;
}

std::string withTrailingSlash(std::string_view folder) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string_view fileNamePart(std::string_view path) {
  size_t p = path.rfind('/');
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

// Keeps the trailing slash, so folderPart plus fileNamePart gives back the path: "a/b.txt" gives
// "a/", and a path with no slash gives "".
std::string_view folderPart(std::string_view path) {
  size_t p = path.rfind('/');
  return p == std::string_view::npos ? std::string_view{} : path.substr(0, p + 1);
}

// Looks only at the file name: "x.d/readme" has no extension, and "a.tar.gz" gives "gz".
std::string_view extensionOf(std::string_view path) {
  std::string_view name = fileNamePart(path);
  size_t p = name.rfind('.');
  return p == std::string_view::npos ? std::string_view{} : name.substr(p + 1);
}

}  // namespace plotdesk
