// What the console reads from outside: PLC frames and command-line replies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/command_link.h"
#include "console/plc_frames.h"

namespace {

struct Registers final : plotdesk::console::PlcRegisters {
  bool busy() override { return busyFlag; }
  std::optional<int> machineValue() override { return 0x7fff; }
  int statusWord() override { return 45; }
  void printJob(int) override {}
  void setOutput122(bool) override {}
  void showRequest(const std::string&) override {}
  bool busyFlag = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Registers r;
  r.busyFlag = size > 0 && (data[0] & 1);
  for (const std::string& reply : plotdesk::console::answerPlcBytes(bytes, r)) {
    // A read reply never exceeds its header, function, count and 125 values.
    if (reply.size() > 9 + 2 * plotdesk::console::kPlcMaxQuantity && reply.size() > size) __builtin_trap();
  }
  const size_t cut = size ? data[0] % (size + 1) : 0;
  (void)plotdesk::console::parseReply(bytes.substr(0, cut), bytes.substr(cut));
  return 0;
}
