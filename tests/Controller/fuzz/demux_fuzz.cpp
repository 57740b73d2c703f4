// libFuzzer target: the controller's input demultiplexer and the
// simulator's frame parser over arbitrary bytes and read sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Controller/controller.h"
#include "tests/Controller/fake_port.h"
#include "tools/controller_sim/controller_sim.h"

using namespace plotdesk::controller;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Bit 0 of the first byte chooses multiplexed mode and bit 1 adds a failing read. The second
  // byte gives a block size from 1 to 200.
  const bool multiplexed = data[0] & 1;
  const int blockSize = 1 + data[1] % 200;
  std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  test::FakePort::State state;
  state.blockSize = blockSize;
  const bool failures = data[0] & 2;  // one read fails after the first chunk
  // The payload is served in 97-byte chunks, so selectors and ESC bytes land across read
  // boundaries.
  for (size_t at = 0; at < bytes.size(); at += 97) {
    state.reads.push_back(bytes.substr(at, 97));
    if (failures && at == 0) state.reads.push_back(std::nullopt);
  }
  Controller controller;
  controller.openWith(std::make_unique<test::FakePort>(state, kMainLine), [](Port&) { return 1; }, "fuzz");
  if (multiplexed) controller.setChannelMode(kMultiplexedMode, 0);
  std::string all;
  // At most 1000 rounds over every channel. The loop stops once a round reads nothing and the
  // script is empty. A failed read or a length outside the buffer aborts.
  for (int round = 0; round < 1000; ++round) {
    bool any = false;
    for (int channel : {0, 5, 6, 7, 8, 9, -1, 98}) {
      char buffer[300];
      int length = sizeof buffer;
      if (controller.read(channel, buffer, &length) != 1) std::abort();
      if (length < 0 || length > static_cast<int>(sizeof buffer)) std::abort();
      any = any || length > 0;
      all.append(buffer, static_cast<size_t>(length));
    }
    if (!any && state.reads.empty()) break;
  }
  // Outside multiplexed mode everything arrives on channel 0 unchanged.
  if (!multiplexed && !failures && all != bytes) std::abort();
  if (all.size() > bytes.size() + 1) std::abort();

  plotdesk::SimController sim;
  plotdesk::ControllerSimOptions options;
  // The same bytes go through the simulator's frame parser. Only a crash matters, so the answer is
  // dropped.
  std::string answer = sim.receive(bytes, options);
  (void)answer;
  return 0;
}
