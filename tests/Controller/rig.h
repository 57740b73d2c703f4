/*
 * Test fixture that builds a Controller on a FakePort and a FakeClock, so tests can drive channel
 * writes and reads and inspect what the fake port recorded in its shared State.
 */
#pragma once
// A controller on a FakePort and a FakeClock.
#include <memory>
#include <string>

#include "Controller/controller.h"
#include "platform/clock.h"
#include "tests/Controller/fake_port.h"

namespace plotdesk::controller::test {

struct Rig {
  // The block size goes into the shared state before the FakePort that reads it is built.
  // Ownership of the port moves into the controller, so only the raw pointer is kept.
  explicit Rig(int lines = kMainLine, int blockSize = 64) {
    state.blockSize = blockSize;
    auto fake = std::make_unique<FakePort>(state, lines, controller.portEnv());
    port = fake.get();
    controller.openWith(std::move(fake), [](Port&) { return 1; }, "fake");
  }
  bool write(int channel, const std::string& bytes) {
    return controller.write(channel, bytes.data(), static_cast<int>(bytes.size())) == 1;
  }
  // Keeps reading until a read reports zero bytes, and returns everything read as one string.
  std::string read(int channel) {
    std::string all;
    for (;;) {
      char buffer[512];
      int length = sizeof buffer;
      controller.read(channel, buffer, &length);
      if (length == 0) return all;
      all.append(buffer, static_cast<size_t>(length));
    }
  }
  // Clears the recorded writes under the state's mutex, so a test sees only the writes made after
  // the switch.
  void multiplexed() {
    controller.setChannelMode(kMultiplexedMode, 0);
    std::lock_guard lock(state.mu);
    state.writes.clear();
  }

  // Declaration order matters: the clock and the state must exist before the controller that uses
  // them, and they are destroyed after it.
  FakeClock clock;
  FakePort::State state;
  Controller controller{clock};
  FakePort* port = nullptr;
};

}  // namespace plotdesk::controller::test
