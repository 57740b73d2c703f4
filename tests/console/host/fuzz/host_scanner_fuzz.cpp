// Any bytes a host sends scan without a fault, and every command found
// satisfies the scanner's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/host/host_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plotdesk::console;
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  const auto commands = scanHostBlock(block);
  for (size_t i = 0; i < commands.size(); ++i) {
    // Only the last command of a block may end it.
    if (endsBlock(commands[i].kind) && i + 1 != commands.size()) std::abort();
    if (commands[i].kind == HostCommandKind::PF && commands[i].fileName.empty()) std::abort();
  }
  if (commands.size() > kHostBlockSize) std::abort();
  return 0;
}
