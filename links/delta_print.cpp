/*
 * Copies a plot file into a target folder so that the folder's reader never sees a partial file.
 * Bytes go to a hidden temporary file beside the destination, are synced to disk, then renamed to
 * the final name. The result is 1 on success and 0 on any failure, and the temporary file is
 * removed whenever it was created.
 */
#include "links/delta_print.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The descriptor is closed whatever happens.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies until end of file, retrying reads and writes interrupted by signals and looping over
// partial writes; a write that returns 0 counts as failure.
bool copyAll(int from, int to) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

}  // namespace

QKDelta_Print::QKDelta_Print() = default;
QKDelta_Print::~QKDelta_Print() = default;

int QKDelta_Print::CopyFileToPath(std::string filePath, std::string targetDir) {
  if (filePath.empty() || targetDir.empty()) return 0;
  size_t slash = filePath.find_last_of('/');
  std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
  if (name.empty()) return 0;
  while (targetDir.size() > 1 && targetDir.back() == '/') targetDir.pop_back();
  const std::string finalPath = targetDir + "/" + name;
  // The temporary file sits in the target folder itself, so the rename stays on one filesystem.
  std::string temp = targetDir + "/." + name + ".XXXXXX";

  Fd in{::open(filePath.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return 0;
  Fd out{::mkostemp(temp.data(), O_CLOEXEC)};
  if (out.fd < 0) return 0;
  bool ok = copyAll(in.fd, out.fd) && ::fchmod(out.fd, 0644) == 0 && ::fsync(out.fd) == 0;
  int fd = out.fd;
  // The descriptor is closed by hand so that a failed close fails the copy; clearing the field
  // keeps the destructor from closing it a second time.
  out.fd = -1;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), finalPath.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return 0;
  }
  return 1;
}
