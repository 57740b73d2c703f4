#include "platform/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace plotdesk {

int EventLoop::privateTimerId() {
  static std::atomic<int> next{-1};
  return next.fetch_sub(1);
}

HeadlessEventLoop::HeadlessEventLoop(Clock& clock)
    : clock_(clock), eventFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HeadlessEventLoop::~HeadlessEventLoop() = default;

void HeadlessEventLoop::wake() {
  if (!eventFd_) return;
  uint64_t one = 1;
  while (::write(eventFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void HeadlessEventLoop::post(Task task) {
  {
    std::lock_guard g(mu_);
    posted_.push_back(std::move(task));
  }
  wake();
}

void HeadlessEventLoop::startTimer(int id, std::chrono::milliseconds period, Task fn) {
  std::lock_guard g(mu_);
  timers_[id] = Timer{period, clock_.steadyNow() + period, std::move(fn), ++generation_};
}

void HeadlessEventLoop::stopTimer(int id) {
  std::lock_guard g(mu_);
  timers_.erase(id);
}

void HeadlessEventLoop::watchReadable(int fd, Task fn) {
  {
    std::lock_guard g(mu_);
    Watch& w = watches_[fd];
    w.onReadable = std::move(fn);
    w.readSerial = ++watchSerial_;
  }
  wake();  // a loop already waiting in poll must see the new descriptor
}

void HeadlessEventLoop::watchWritable(int fd, Task fn) {
  {
    std::lock_guard g(mu_);
    Watch& w = watches_[fd];
    w.onWritable = std::move(fn);
    w.writeSerial = ++watchSerial_;
  }
  wake();
}

void HeadlessEventLoop::unwatchWritable(int fd) {
  Task dropped;  // destroyed outside the lock: it may own objects that unwatch
  std::lock_guard g(mu_);
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  dropped = std::move(it->second.onWritable);
  it->second.onWritable = nullptr;
  it->second.writeSerial = 0;
  if (it->second.readSerial == 0) watches_.erase(it);
}

void HeadlessEventLoop::unwatch(int fd) {
  Watch dropped;
  std::lock_guard g(mu_);
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  dropped = std::move(it->second);
  watches_.erase(it);
}

void HeadlessEventLoop::quit(int code) {
  exitCode_ = code;
  quit_ = true;
  wake();
}

int HeadlessEventLoop::runPending() {
  int ran = 0;
  // Posted calls first, in order; calls posted while running wait for the next pass.
  std::deque<Task> batch;
  {
    std::lock_guard g(mu_);
    batch.swap(posted_);
  }
  for (auto& t : batch) {
    t();
    ++ran;
  }
  // Due timers, each at most once per pass.
  auto now = clock_.steadyNow();
  std::vector<std::pair<int, unsigned>> due;
  {
    std::lock_guard g(mu_);
    for (auto& [id, timer] : timers_) {
      if (timer.due <= now) due.emplace_back(id, timer.generation);
    }
  }
  for (auto [id, gen] : due) {
    Task fn;
    {
      std::lock_guard g(mu_);
      auto it = timers_.find(id);
      if (it == timers_.end() || it->second.generation != gen) continue;
      // Keep the cadence; after a long stall, fire once and resume from now.
      it->second.due += it->second.period;
      if (it->second.due <= now) it->second.due = now + it->second.period;
      fn = it->second.fn;
    }
    fn();
    ++ran;
  }
  return ran;
}

int HeadlessEventLoop::runOnce(std::chrono::milliseconds maxWait) {
  std::vector<pollfd> fds;
  std::vector<std::pair<unsigned, unsigned>> serials;  // read and write serial per entry
  std::chrono::milliseconds wait = maxWait;
  {
    std::lock_guard g(mu_);
    if (!posted_.empty()) wait = std::chrono::milliseconds(0);
    auto now = clock_.steadyNow();
    for (auto& [id, timer] : timers_) {
      // Rounded up: a wait cut to 0 ms would spin through the last fraction
      // of a millisecond before the timer is due.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(timer.due - now);
      if (left < wait) wait = left < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0) : left;
    }
    fds.push_back({eventFd_.get(), POLLIN, 0});
    serials.emplace_back(0, 0);
    for (auto& [fd, w] : watches_) {
      short events = static_cast<short>((w.readSerial ? POLLIN : 0) | (w.writeSerial ? POLLOUT : 0));
      fds.push_back({fd, events, 0});
      serials.emplace_back(w.readSerial, w.writeSerial);
    }
  }
  int n = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  int ran = 0;
  if (n > 0) {
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      while (::read(eventFd_.get(), &v, sizeof v) > 0) {
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      const short got = fds[i].revents;
      const auto [readSerial, writeSerial] = serials[i];
      if (got & POLLNVAL) {
        // Closed while still watched: drop the watch instead of spinning on it.
        std::lock_guard g(mu_);
        auto it = watches_.find(fds[i].fd);
        if (it != watches_.end() && it->second.readSerial == readSerial &&
            it->second.writeSerial == writeSerial) {
          watches_.erase(it);
        }
        continue;
      }
      if (readSerial && (got & (POLLIN | POLLHUP | POLLERR)) && dispatch(fds[i].fd, false, readSerial)) ++ran;
      if (writeSerial && (got & (POLLOUT | POLLHUP | POLLERR)) && dispatch(fds[i].fd, true, writeSerial)) ++ran;
    }
  }
  return ran + runPending();
}

bool HeadlessEventLoop::dispatch(int fd, bool writable, unsigned serial) {
  Task fn;
  {
    std::lock_guard g(mu_);
    auto it = watches_.find(fd);
    if (it == watches_.end()) return false;
    // A watch removed or replaced by an earlier call of this pass is not
    // called with readiness that belonged to the old one.
    if ((writable ? it->second.writeSerial : it->second.readSerial) != serial) return false;
    // A copy: the call may remove its own watch.
    fn = writable ? it->second.onWritable : it->second.onReadable;
  }
  fn();
  return true;
}

int HeadlessEventLoop::run() {
  while (!quit_) runOnce(std::chrono::milliseconds(1000));
  // Calls posted before quit still run, so no report is lost.
  runPending();
  return exitCode_;
}

}  // namespace plotdesk
