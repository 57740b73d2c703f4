#pragma once
// The one table of persistent settings keys (settings_keys.def) and the rule
// for what each key may hold.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plotdesk {

enum class SettingsFile { PRG, DATA };
enum class KeyType { INT, REAL, REAL2, TEXT };

struct DefaultSpec {
  const char* text = nullptr;  // nullptr: none
  bool home = false;           // the program folder comes first
};

enum class ValueKind { Integer, Real, Address, Text };

// What a value from outside (command line, settings dialog) may be.
struct ValueRange {
  ValueKind kind = ValueKind::Text;
  long long min = 0;  // Integer: inclusive bounds
  long long max = 0;
};

struct KeyInfo {
  const char* id;
  SettingsFile file;
  const char* section;
  const char* key;
  KeyType type;
  DefaultSpec readDefault;
  DefaultSpec createdAs;
  bool hasGetter;
  bool hasSetter;
  ValueRange range;
};

enum class KeyId : int {
#define PD_KEY(Id, ...) Id,
#include "config/settings_keys.def"
#undef PD_KEY
};

inline constexpr size_t kSettingsKeyCount = static_cast<size_t>(KeyId::AxisXAvoidance) + 1;

const std::array<KeyInfo, kSettingsKeyCount>& settingsKeys();
const KeyInfo& keyInfo(KeyId id);
// Case-insensitive lookup by INI section and key; nullptr when unknown.
const KeyInfo* findKey(std::string_view section, std::string_view key);

// Whether `text` is allowed for `key`; never more than 259 bytes:
//  - Integer: a whole decimal number (a '-' only where the range allows
//    negatives; no blanks, '+' or trailing text) within the range;
//  - Real: a plain finite decimal number: an optional sign, digits and at most
//    one '.', no exponent, no "nan"/"inf", no ',' (stored text fits one read);
//  - Address: a dotted IPv4 address (four parts 0-255, no leading zeros) or a
//    host name (labels of letters, digits and inner '-', at most 63 bytes each,
//    253 in all);
//  - Text: at most 259 bytes (a line break is stored as a blank).
// The error reads: "VALUE" is not allowed (WHAT IS ALLOWED).
Status validateValue(const KeyInfo& key, std::string_view text);
// What is allowed, e.g. "a whole number from 0 to 65535".
std::string allowedValuesText(const KeyInfo& key);

}  // namespace plotdesk
