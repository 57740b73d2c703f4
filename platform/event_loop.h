#pragma once
// The toolkit-free event loop that windows, the pipeline, watchers and servers
// run on. Calls posted from any thread run on the loop's thread in FIFO order.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace plotdesk {

class EventLoop {
 public:
  using Task = std::function<void()>;
  virtual ~EventLoop() = default;
  virtual void post(Task task) = 0;  // thread-safe
  // Starts (or restarts) timer `id`; `fn` runs on the loop thread every `period`.
  virtual void startTimer(int id, std::chrono::milliseconds period, Task fn) = 0;
  virtual void stopTimer(int id) = 0;
  // Calls `fn` on the loop thread while `fd` is readable (or hung up / in
  // error). Watching again replaces the call.
  virtual void watchReadable(int fd, Task fn) = 0;
  // Calls `fn` on the loop thread while `fd` is writable (or in error).
  virtual void watchWritable(int fd, Task fn) = 0;
  virtual void unwatchWritable(int fd) = 0;
  // Ends both watches of `fd`. A call may add or remove watches, its own
  // included, and close the descriptor; a removed watch is never called again.
  virtual void unwatch(int fd) = 0;
  virtual void quit(int code = 0) = 0;  // thread-safe
  virtual int run() = 0;

  // A timer id for a component's own timer, distinct from every other one
  // handed out. These are negative; callers choosing fixed ids use 0 and up.
  static int privateTimerId();
};

// poll(2) + eventfd loop with timers measured on an injectable clock.
class HeadlessEventLoop final : public EventLoop {
 public:
  explicit HeadlessEventLoop(Clock& clock = realClock());
  ~HeadlessEventLoop() override;
  HeadlessEventLoop(const HeadlessEventLoop&) = delete;
  HeadlessEventLoop& operator=(const HeadlessEventLoop&) = delete;

  void post(Task task) override;
  void startTimer(int id, std::chrono::milliseconds period, Task fn) override;
  void stopTimer(int id) override;
  void watchReadable(int fd, Task fn) override;
  void watchWritable(int fd, Task fn) override;
  void unwatchWritable(int fd) override;
  void unwatch(int fd) override;
  void quit(int code = 0) override;
  int run() override;

  // Runs posted calls and due timers without waiting; returns how many ran.
  // Tests on a FakeClock advance the clock and call this.
  int runPending();
  // Waits at most `maxWait` for work, then runs what is pending.
  int runOnce(std::chrono::milliseconds maxWait);
  bool quitRequested() const { return quit_.load(); }

 private:
  struct Timer {
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
    Task fn;
    unsigned generation;
  };
  // A watch is told apart from a later one on the same (reused) descriptor
  // by its serial number; 0 means not watched.
  struct Watch {
    Task onReadable, onWritable;
    unsigned readSerial = 0, writeSerial = 0;
  };
  void wake();
  bool dispatch(int fd, bool writable, unsigned serial);

  Clock& clock_;
  UniqueFd eventFd_;
  std::mutex mu_;
  std::deque<Task> posted_;
  std::map<int, Timer> timers_;
  std::map<int, Watch> watches_;
  unsigned generation_ = 0;
  unsigned watchSerial_ = 0;
  std::atomic<bool> quit_{false};
  std::atomic<int> exitCode_{0};
};

}  // namespace plotdesk
