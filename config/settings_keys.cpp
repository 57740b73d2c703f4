/*
 * Holds the table of every settings key, built at compile time from settings_keys.def, and checks
 * whether a text may be stored as a key's value. Each PD_KEY line of the definitions becomes one
 * KeyInfo in order. keyInfo finds an entry by the numeric value of its KeyId, while findKey
 * searches by section and key name. validateValue runs the check for the key's value kind and, on
 * refusal, describes the allowed values in words.
 */
#include "config/settings_keys.h"

#include <cmath>
#include <limits>

#include "platform/ini_file.h"
#include "platform/numbers.h"

namespace plotdesk {
namespace {

// The two overloads let a definition give a default either as a bare string, which gets a false
// flag, or as a ready spec made by PD_NONE or PD_HOME.
constexpr DefaultSpec toSpec(const char* text) { return {text, false}; }
constexpr DefaultSpec toSpec(DefaultSpec spec) { return spec; }
#define PD_NONE (DefaultSpec{nullptr, false})
#define PD_HOME(x) (DefaultSpec{x, true})
#define PD_INT_MAX std::numeric_limits<int>::max()
#define PD_INT(lo, hi) (ValueRange{ValueKind::Integer, lo, hi})
#define PD_FLAG PD_INT(0, 1)
#define PD_REAL (ValueRange{ValueKind::Real, 0, 0})
#define PD_ADDRESS (ValueRange{ValueKind::Address, 0, 0})
#define PD_TEXT (ValueRange{ValueKind::Text, 0, 0})

// G and S come from the definitions as numbers and are stored as bools; keyInfo relies on the
// entries being in the order of KeyId.
constexpr std::array<KeyInfo, kSettingsKeyCount> kKeys = {{
#define PD_KEY(Id, File, Section, Key, Type, Read, Created, G, S, Allowed) \
  {#Id, SettingsFile::File, Section, Key, KeyType::Type, toSpec(Read), toSpec(Created), G != 0, S != 0, Allowed},
#include "config/settings_keys.def"
#undef PD_KEY
}};

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters fold, so every other byte must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool wholeNumberInRange(std::string_view t, const ValueRange& r) {
  std::string_view digits = t;
  // A minus sign is refused outright when the range starts at zero or above, so "-0" fails there;
  // leading zeros, as in "007", pass.
  if (!digits.empty() && digits.front() == '-') {
    if (r.min >= 0) return false;
    digits.remove_prefix(1);
  }
  if (!allDigits(digits)) return false;
  long long v = parseInt64(t);  // clamps, so a huge number stays out of range
  return v >= r.min && v <= r.max;
}

bool plainDecimal(std::string_view t, KeyType type) {
  std::string_view body = t;
  // Accepts forms such as "+1.5", ".5" and "5.", but not "1e3", "." or a lone sign, since at least
  // one digit and at most one point are required.
  if (!body.empty() && (body.front() == '-' || body.front() == '+')) body.remove_prefix(1);
  bool digit = false;
  int points = 0;
  for (char c : body) {
    if (isDigit(c)) {
      digit = true;
    } else if (c == '.') {
      if (++points > 1) return false;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  double v = parseReal(t);
  // The stored text must come back whole from a read.
  return std::isfinite(v) && formatFixed(v, type == KeyType::REAL2 ? 2 : 6).size() <= kIniValueMax;
}

bool ipv4Address(std::string_view t) {
  int parts = 0;
  while (true) {
    size_t dot = t.find('.');
    std::string_view part = t.substr(0, dot);
    if (!allDigits(part) || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
    if (parseInt(part) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    t.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool hostName(std::string_view t) {
  if (t.empty() || t.size() > 253) return false;
  while (true) {
    size_t dot = t.find('.');
    std::string_view label = t.substr(0, dot);
    // A trailing dot leaves an empty last label and is refused.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!isLetter(c) && !isDigit(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    t.remove_prefix(dot + 1);
  }
}

bool address(std::string_view t) {
  // Only digits and dots is meant as an IPv4 address, never as a host name.
  bool numeric = !t.empty() && t.find_first_not_of("0123456789.") == std::string_view::npos;
  return numeric ? ipv4Address(t) : hostName(t);
}

bool allowed(const KeyInfo& key, std::string_view t) {
  if (t.size() > kIniValueMax) return false;  // nothing longer comes back from a read
  switch (key.range.kind) {
    case ValueKind::Integer: return wholeNumberInRange(t, key.range);
    case ValueKind::Real: return plainDecimal(t, key.type);
    case ValueKind::Address: return address(t);
    case ValueKind::Text: return true;
  }
  // Reached only for a kind outside the listed enumerators.
  return false;
}

}  // namespace

const std::array<KeyInfo, kSettingsKeyCount>& settingsKeys() { return kKeys; }
const KeyInfo& keyInfo(KeyId id) { return kKeys[static_cast<size_t>(id)]; }

// Scans the table linearly and returns the first entry whose section and key match regardless of
// case.
const KeyInfo* findKey(std::string_view section, std::string_view key) {
  for (const auto& k : kKeys) {
    if (equalsNoCase(k.section, section) && equalsNoCase(k.key, key)) return &k;
  }
  return nullptr;
}

std::string allowedValuesText(const KeyInfo& key) {
  const ValueRange& r = key.range;
  switch (r.kind) {
    case ValueKind::Integer:
      if (r.min == 0 && r.max == 1) return "0 or 1";
      // A maximum of INT_MAX, as PD_INT_MAX gives, reads as an open upper end.
      if (r.max == std::numeric_limits<int>::max()) return "a whole number from " + formatInt(r.min) + " up";
      return "a whole number from " + formatInt(r.min) + " to " + formatInt(r.max);
    case ValueKind::Real: return "a decimal number such as 12.5, without exponent";
    case ValueKind::Address: return "an IPv4 address such as 192.168.1.100, or a host name";
    case ValueKind::Text: break;
  }
  return "a text of at most " + std::to_string(kIniValueMax) + " bytes";
}

Status validateValue(const KeyInfo& key, std::string_view text) {
  if (allowed(key, text)) return {};
  return fail("\"" + std::string(text) + "\" is not allowed (" + allowedValuesText(key) + ")");
}

}  // namespace plotdesk
