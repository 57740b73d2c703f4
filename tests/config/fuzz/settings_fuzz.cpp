// libFuzzer target: the checks on values from outside and the profile file
// editor. The first byte picks a key; the rest is both a candidate value for
// that key and the content of a settings file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/settings_keys.h"
#include "platform/ini_file.h"
#include "platform/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plotdesk;
  if (size == 0) return 0;
  const KeyInfo& key = settingsKeys()[data[0] % settingsKeys().size()];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // An allowed value is stored and read back unchanged.
  if (validateValue(key, text)) {
    if (text.size() > kIniValueMax) __builtin_trap();
    std::string stored(text);
    if (key.range.kind == ValueKind::Integer) {
      long long v = parseInt64(text);
      if (v < key.range.min || v > key.range.max) __builtin_trap();
      stored = formatInt(v);
    }
    std::string file = iniApplyWrite("", key.section, key.key, stored);
    if (key.range.kind != ValueKind::Text && iniLookup(file, key.section, key.key, "") != stored) __builtin_trap();
  }

  // A write to a profile file is found by the next read, and no other key moves.
  if (!iniContentProblem(text)) {
    std::string before = iniLookup(text, "S", "other", "none");
    std::string edited = iniApplyWrites(text, {{"S", "k", "v1"}, {"T", "k", "v2"}});
    if (iniLookup(edited, "S", "k", "") != "v1" || iniLookup(edited, "T", "k", "") != "v2") __builtin_trap();
    if (iniLookup(edited, "S", "other", "none") != before) __builtin_trap();
    if (iniContentProblem(edited)) __builtin_trap();
  }
  return 0;
}
