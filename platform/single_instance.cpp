/*
 * Keeps one instance per program by holding an exclusive, non-blocking flock on a lock file under
 * XDG_RUNTIME_DIR (or /tmp when it is unset or empty) for as long as fd_ stays open, and can
 * replace the process with a fresh run.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace plotdesk {

SingleInstance::~SingleInstance() { release(); }

std::string SingleInstance::lockPath(const std::string& programName) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = (runtime && *runtime) ? runtime : "/tmp";
  return dir + "/" + programName + ".lock";
}

Result<bool> SingleInstance::acquire(const std::string& programName) {
  // A second acquire while holding the lock succeeds without reopening.
  if (fd_) return true;
  std::string path = lockPath(programName);
  // The file is created 0600 if absent and left in place.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return fail("cannot open the lock file '" + path + "': " + std::strerror(errno));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    // Another process holds the lock: a plain false, not an error.
    if (err == EWOULDBLOCK) return false;
    return fail("cannot lock '" + path + "': " + std::strerror(err));
  }
  fd_ = std::move(fd);
  return true;
}

void SingleInstance::release() { fd_.reset(); }

Status restartProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers point into `args`, which must outlive the exec; args[0] becomes the new argv[0].
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
  // execv returns only on failure, with errno set.
  return fail(std::string("cannot restart the program: ") + std::strerror(errno));
}

}  // namespace plotdesk
