#pragma once
// The try-lock of every channel buffer and of both service passes: a
// non-reentrant test-and-test-and-set lock with acquire/release order.
#include <atomic>
#include <thread>

namespace plotdesk::controller {

class TicketLock {
 public:
  // Sequentially consistent, so a thread that fails here after publishing
  // work and a holder that re-checks that work after release() never both
  // miss each other.
  bool tryAcquire() {
    return !held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_seq_cst);
  }
  void acquire() {
    for (int spins = 0; !tryAcquire(); ++spins) {
      if (spins > 64) std::this_thread::yield();
    }
  }
  void release() { held_.store(false, std::memory_order_seq_cst); }

 private:
  std::atomic<bool> held_{false};
};

}  // namespace plotdesk::controller
