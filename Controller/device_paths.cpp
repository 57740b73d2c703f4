/*
 * Works out the device file paths for the USB and PCI lines, and turns serial port names into
 * device paths. Each Device indexes a table that gives its environment variable and its built-in
 * pattern. devicePattern picks, in order, a pattern set in process under a mutex, a valid
 * environment value, then the default. parsePattern checks that a pattern has exactly one integer
 * conversion and splits it into text before and after plus padding. formatDevicePath then builds
 * the number text itself, so a pattern is never interpreted by printf.
 */
#include "Controller/device_paths.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "Controller/hooks.h"

namespace plotdesk::controller {
namespace {

struct DeviceInfo {
  const char* env;
  const char* pattern;
};

// Indexed by static_cast<size_t>(Device), so the rows must stay in the enum's order: UsbMain,
// UsbRemote, PciMain, PciRemote, PciMemory.
constexpr std::array<DeviceInfo, 5> kDevices{{
    {"PLOTDESK_CONTROLLER_USB_MPE", "/dev/mc-%03d-mpe"},
    {"PLOTDESK_CONTROLLER_USB_REMOTE", "/dev/mc-%03d-remote"},
    {"PLOTDESK_CONTROLLER_PCI_MPE", "/dev/mcpci-%03d-mpe"},
    {"PLOTDESK_CONTROLLER_PCI_REMOTE", "/dev/mcpci-%03d-remote"},
    {"PLOTDESK_CONTROLLER_PCI_MEMORY", "/dev/mcpci-%03d-memory"},
}};

std::mutex& overridesMutex() {
  static std::mutex mu;
  return mu;
}

// One slot per Device; an empty string means no pattern is set for that device.
std::array<std::string, 5>& overrides() {
  static std::array<std::string, 5> values;
  return values;
}

// prefix and suffix already have "%%" reduced to "%". A width of 0 means no padding.
struct Conversion {
  std::string prefix, suffix;
  bool zeroPad = false;
  int width = 0;
};

// Copies each character and skips the one that follows a '%', so "a%%b" becomes "a%b". It is only
// given text that parsePattern has checked, where every '%' outside the conversion is doubled.
std::string unescapePercent(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%') ++i;  // "%%"
  }
  return out;
}

// Trace of "/dev/mc-%03d-mpe": the '%' is at 8, '0' sets zeroPad, the digit "3" gives width 3, and
// 'd' is at 11. So start is 8 and end is 12, the prefix is "/dev/mc-" and the suffix is "-mpe". A
// lone trailing '%', "%x" and "%ld" all fail the check for 'd' or 'i'.
std::optional<Conversion> parsePattern(const std::string& pattern) {
  std::optional<size_t> start, end;
  bool zeroPad = false;
  int width = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    if (start) return std::nullopt;  // a second conversion
    size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '0') {
      zeroPad = true;
      ++j;
    }
    size_t digits = j;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
    // At most two width digits are allowed, so "%123d" is refused, and from_chars below can never
    // overflow an int.
    if (j - digits > 2) return std::nullopt;
    if (j > digits) std::from_chars(pattern.data() + digits, pattern.data() + j, width);
    if (j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'i')) return std::nullopt;
    start = i;
    end = j + 1;
    i = j;
  }
  // A pattern with only literal text, such as "/dev/mc-mpe", has no conversion and is invalid.
  if (!start) return std::nullopt;
  Conversion c;
  c.prefix = unescapePercent(pattern.substr(0, *start));
  c.suffix = unescapePercent(pattern.substr(*end));
  c.zeroPad = zeroPad;
  c.width = width;
  return c;
}

}  // namespace

const char* deviceEnvironmentName(Device device) { return kDevices[static_cast<size_t>(device)].env; }
const char* defaultDevicePattern(Device device) { return kDevices[static_cast<size_t>(device)].pattern; }

bool isValidDevicePattern(const std::string& pattern) { return parsePattern(pattern).has_value(); }

// The environment is read on every call. An empty variable counts as unset, and an invalid one is
// traced and skipped in favour of the default.
std::string devicePattern(Device device) {
  {
    std::lock_guard lock(overridesMutex());
    const std::string& set = overrides()[static_cast<size_t>(device)];
    if (!set.empty()) return set;
  }
  if (const char* env = std::getenv(deviceEnvironmentName(device)); env && *env) {
    if (isValidDevicePattern(env)) return env;
    trace(std::string(deviceEnvironmentName(device)) + " ignored: it needs exactly one %d\n");
  }
  return defaultDevicePattern(device);
}

// Validation happens before locking; an empty pattern clears the slot, so the environment or the
// default applies again.
bool setDevicePattern(Device device, const std::string& pattern) {
  if (!pattern.empty() && !isValidDevicePattern(pattern)) return false;
  std::lock_guard lock(overridesMutex());
  overrides()[static_cast<size_t>(device)] = pattern;
  return true;
}

// The width counts the sign. Zero padding goes between the sign and the digits; space padding goes
// before the sign. With "%03d", 7 gives "007" and -7 gives "-07"; with "%3d", -7 gives " -7".
// Negating as long keeps the magnitude out of int arithmetic.
std::optional<std::string> formatDevicePath(const std::string& pattern, int number) {
  std::optional<Conversion> c = parsePattern(pattern);
  if (!c) return std::nullopt;
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number < 0 ? -static_cast<long>(number) : number);
  (void)ec;
  std::string body(digits, end);
  std::string sign = number < 0 ? "-" : "";
  int pad = c->width - static_cast<int>(body.size() + sign.size());
  std::string text = pad > 0 ? (c->zeroPad ? sign + std::string(pad, '0') + body : std::string(pad, ' ') + sign + body)
                             : sign + body;
  return c->prefix + text + c->suffix;
}

// devicePattern only returns a pattern that was validated when set, a validated environment value,
// or a default. The fallback formats the default, and each default holds one "%03d".
std::string devicePath(Device device, int number) {
  std::optional<std::string> path = formatDevicePath(devicePattern(device), number);
  return path ? *path : *formatDevicePath(defaultDevicePattern(device), number);
}

// "COM1" gives /dev/ttyS0 and "com256" gives /dev/ttyS255. "COM0", "COM257" and "COM1x" give
// nothing. A bare "COM" is not longer than three characters, so it falls through as a plain name
// and becomes "/dev/COM". Rejecting '/', "." and ".." keeps plain names directly inside /dev.
std::optional<std::string> serialDevicePath(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name[0] == '/') return name;
  if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm')) {
    int n = 0;
    auto [end, ec] = std::from_chars(name.data() + 3, name.data() + name.size(), n);
    if (ec == std::errc() && end == name.data() + name.size() && n >= 1 && n <= 256) {
      return "/dev/ttyS" + std::to_string(n - 1);
    }
    return std::nullopt;
  }
  if (name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  return "/dev/" + name;
}

}  // namespace plotdesk::controller
