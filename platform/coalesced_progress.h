#pragma once
// Delivers progress from a worker to a sink on an event loop, coalesced:
// however fast a worker reports, at most one delivery is pending and it
// carries the latest value. The shared state outlives this object, so a
// delivery already posted stays safe; a sink that may outlive its owner
// guards itself.
#include <atomic>
#include <functional>
#include <memory>

#include "platform/event_loop.h"

namespace plotdesk {

class CoalescedProgress {
 public:
  CoalescedProgress(EventLoop& loop, std::function<void(int)> sink)
      : loop_(loop), shared_(std::make_shared<Shared>()) {
    shared_->sink = std::move(sink);
  }
  void set(int percent) {  // any thread
    shared_->latest.store(percent);
    if (shared_->pending.exchange(true)) return;  // the pending delivery will carry it
    loop_.post([s = shared_] {
      s->pending.store(false);
      if (s->sink) s->sink(s->latest.load());
    });
  }

 private:
  struct Shared {
    std::atomic<int> latest{0};
    std::atomic<bool> pending{false};
    std::function<void(int)> sink;
  };
  EventLoop& loop_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace plotdesk
