/*
 * Exercises HeadlessEventLoop: calls posted from other threads, timers driven by an injected
 * FakeClock, and readable and writable descriptor watches served by run and runOnce. The tests pin
 * down per-thread FIFO order of posted calls and the value run returns after quit. They also
 * require that a writable watch can be removed apart from a readable one on the same descriptor.
 * Watch changes made by a callback must take effect within the same dispatch pass, and a watch on
 * a closed descriptor must be dropped rather than busy-looped on.
 */
#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace plotdesk {
namespace {

TEST(EventLoop, PostedCallsRunOnTheLoopThreadInOrder) {
  HeadlessEventLoop loop;
  std::vector<int> seen;  // touched only on the loop thread
  std::thread::id loopThread;
  constexpr int kPerThread = 200;
  // The runner records its own thread id before running the loop, so every posted call can check
  // it runs there.
  std::jthread runner([&] {
    loopThread = std::this_thread::get_id();
    loop.run();
  });
  {
    // The posters are joined when this block ends, so all 400 calls are queued before the quit
    // call posted below, which therefore runs last.
    std::vector<std::jthread> posters;
    for (int t = 0; t < 2; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          loop.post([&, t, i] {
            EXPECT_EQ(std::this_thread::get_id(), loopThread);
            // Encodes poster and sequence number in one int: poster 1, call 5 becomes 100005,
            // decoded again below by division and remainder.
            seen.push_back(t * 100000 + i);
          });
        }
      });
    }
  }
  // The quit code is not checked here; the test only needs run to return so the runner can be
  // joined.
  loop.post([&] { loop.quit(7); });
  runner.join();
  ASSERT_EQ(seen.size(), 2u * kPerThread);
  // FIFO per posting thread.
  int last[2] = {-1, -1};
  for (int v : seen) {
    int t = v / 100000, i = v % 100000;
    EXPECT_GT(i, last[t]);
    last[t] = i;
  }
}

TEST(EventLoop, TimersFollowTheInjectedClock) {
  FakeClock clock;
  HeadlessEventLoop loop(clock);
  int ticks = 0, other = 0;
  loop.startTimer(1, std::chrono::milliseconds(300), [&] { ++ticks; });
  loop.startTimer(2, std::chrono::milliseconds(1000), [&] { ++other; });
  // Nothing has elapsed on the fake clock yet, so no timer is due.
  loop.runPending();
  EXPECT_EQ(ticks, 0);
  for (int i = 0; i < 10; ++i) {
    clock.advance(std::chrono::milliseconds(300));
    loop.runPending();
  }
  EXPECT_EQ(ticks, 10);
  // Three firings of the 1000 ms timer by a fake time of 3000 ms mean each next deadline is
  // counted from the previous deadline. Counting from the firing times 1200 and 2200 would push
  // the third firing to 3400 and give 2.
  EXPECT_EQ(other, 3);
  // Timers are stopped by the id given to startTimer.
  loop.stopTimer(1);
  clock.advance(std::chrono::milliseconds(300));
  loop.runPending();
  EXPECT_EQ(ticks, 10);
}

TEST(EventLoop, ReadableDescriptorsAndQuitFromAnotherThread) {
  HeadlessEventLoop loop;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string got;
  loop.watchReadable(fds[0], [&] {
    char buf[16];
    ssize_t n = read(fds[0], buf, sizeof buf);
    // The bytes may arrive in more than one read, so they are appended until the whole word is
    // there.
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (got == "ping") loop.quit(0);
  });
  std::jthread writer([&] { (void)!write(fds[1], "ping", 4); });
  // run returns the code passed to quit from inside the callback.
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(got, "ping");
  close(fds[0]);
  close(fds[1]);
}

// A socket pair: both ends writable at once, readable once the other end wrote.
struct SocketPair {
  // -1 marks an end that was never opened, so the destructor closes only real descriptors.
  int a = -1, b = -1;
  SocketPair() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) a = sv[0], b = sv[1];
  }
  ~SocketPair() {
    if (a >= 0) close(a);
    if (b >= 0) close(b);
  }
};

TEST(EventLoop, WritableWatchesComeAndGoApartFromReadableOnes) {
  HeadlessEventLoop loop;
  SocketPair p;
  ASSERT_GE(p.a, 0);
  int readable = 0, writable = 0;
  loop.watchReadable(p.a, [&] {
    char c;
    while (recv(p.a, &c, 1, MSG_DONTWAIT) == 1) ++readable;
  });
  loop.watchWritable(p.a, [&] { ++writable; });
  // A fresh socket end is writable at once but has nothing to read, so only the writable call
  // runs.
  loop.runOnce(std::chrono::milliseconds(100));
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(readable, 0);

  loop.unwatchWritable(p.a);  // the readable watch stays
  ASSERT_EQ(write(p.b, "x", 1), 1);
  loop.runOnce(std::chrono::milliseconds(100));
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(readable, 1);

  loop.watchWritable(p.a, [&] { ++writable; });
  // A single unwatch removes both the newly added writable watch and the older readable one.
  loop.unwatch(p.a);  // ends both
  ASSERT_EQ(write(p.b, "y", 1), 1);
  // With no watch left, runOnce waits out its timeout and the test expects 0 back.
  EXPECT_EQ(loop.runOnce(std::chrono::milliseconds(20)), 0);
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(readable, 1);
}

TEST(EventLoop, CallsMayRemoveAndReplaceWatchesDuringDispatch) {
  HeadlessEventLoop loop;
  // The test relies on lower descriptor numbers being served first within one pass.
  SocketPair first, second;  // `first` has the lower numbers, so it is called first
  ASSERT_GE(second.a, 0);
  ASSERT_LT(first.a, second.a);
  ASSERT_EQ(write(first.b, "x", 1), 1);
  ASSERT_EQ(write(second.b, "x", 1), 1);
  int secondCalls = 0, replacementCalls = 0, selfCalls = 0;
  int reused = -1;
  const int oldNumber = second.a;
  loop.watchReadable(second.a, [&] { ++secondCalls; });
  loop.watchWritable(second.a, [&] { ++secondCalls; });
  loop.watchReadable(first.a, [&] {
    // Removes and closes the other descriptor, then watches a new one that
    // gets its number: the readiness found for the old one must not reach it.
    loop.unwatch(second.a);
    close(second.a);
    // dup returns the lowest free number, which is the one just closed; the check below confirms
    // the replacement reuses it.
    reused = dup(first.b);
    // Cleared so the SocketPair destructor does not close the number now held by reused.
    second.a = -1;
    loop.watchReadable(reused, [&] { ++replacementCalls; });
    loop.watchWritable(reused, [&] { ++replacementCalls; });
  });
  loop.watchWritable(first.a, [&] {
    ++selfCalls;
    // The callback removes its own watch while running; it must still finish and never be called
    // again.
    loop.unwatchWritable(first.a);  // removes itself while running
  });
  loop.runOnce(std::chrono::milliseconds(100));
  EXPECT_EQ(reused, oldNumber);
  EXPECT_EQ(secondCalls, 0);
  // Readiness found for the old descriptor in this pass must not be delivered to the new watch on
  // the same number.
  EXPECT_EQ(replacementCalls, 0);
  EXPECT_EQ(selfCalls, 1);
  loop.runOnce(std::chrono::milliseconds(100));
  EXPECT_EQ(selfCalls, 1);
  // reused is a copy of a writable socket end, so its writable watch is served on the next pass.
  EXPECT_GE(replacementCalls, 1);  // a later pass serves the new watch
  loop.unwatch(first.a);
  loop.unwatch(reused);
  close(reused);
}

TEST(EventLoop, AWatchOnAClosedDescriptorIsDroppedInsteadOfSpinning) {
  HeadlessEventLoop loop;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int calls = 0;
  loop.watchReadable(fds[0], [&] { ++calls; });
  // Closing a watched descriptor leaves the loop holding a number that no longer names an open
  // file.
  close(fds[0]);  // a caller's fault: closed while still watched
  loop.runOnce(std::chrono::milliseconds(50));
  auto start = std::chrono::steady_clock::now();
  // The second pass must block for its timeout, allowing 10 ms of slack, instead of returning at
  // once, and the callback must never have run.
  EXPECT_EQ(loop.runOnce(std::chrono::milliseconds(50)), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_EQ(calls, 0);
  close(fds[1]);
}

}  // namespace
}  // namespace plotdesk
