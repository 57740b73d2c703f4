// Outside input of the network services: the status text a client receives
// and the receives a plot receiver judges.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/plot_receiver.h"
#include "net/status_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto s = plotdesk::parseLastStatusText(in)) {
    // What a client shows goes out again as the same text.
    std::string again = plotdesk::buildStatusText(*s);
    (void)plotdesk::parseLastStatusText(again);
  }
  plotdesk::StatusTextReader reader(512);
  for (size_t at = 0; at < in.size(); at += 7) {
    (void)reader.feed(in.substr(at, 7));
    if (reader.buffered() > 512) __builtin_trap();
  }
  plotdesk::ReceiveKind kind = plotdesk::judgeReceive(in);
  std::string_view stored = plotdesk::receivedData(in);
  if (stored.find('\0') != std::string_view::npos) __builtin_trap();
  if (kind != plotdesk::ReceiveKind::Data && in.size() != 5) __builtin_trap();
  return 0;
}
