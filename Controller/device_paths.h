#pragma once
// Where the controller device files are. Each is a path pattern holding
// exactly one integer conversion (%d or %i with an optional 0 flag and
// width, e.g. /dev/mc-%03d-mpe); "%%" is a literal percent sign. Patterns
// are formatted here, never handed to printf. The environment overrides the
// built-in patterns (an invalid pattern there is ignored with a trace);
// tests set them directly.
#include <optional>
#include <string>

namespace plotdesk::controller {

enum class Device { UsbMain, UsbRemote, PciMain, PciRemote, PciMemory };

// The environment variable naming `device`'s pattern.
const char* deviceEnvironmentName(Device device);
const char* defaultDevicePattern(Device device);
// The pattern in use: set for tests, else the environment's, else the default.
std::string devicePattern(Device device);
// Sets (or, with an empty pattern, clears) the pattern used before the
// environment's; false for an invalid pattern.
bool setDevicePattern(Device device, const std::string& pattern);
bool isValidDevicePattern(const std::string& pattern);
// `pattern` with `number`; nothing when the pattern is invalid.
std::optional<std::string> formatDevicePath(const std::string& pattern, int number);
std::string devicePath(Device device, int number);

// A serial port name as a device path: "COMn" (any case) is /dev/ttyS{n-1};
// a name beginning with '/' is used as given; another plain name (ttyUSB0)
// is looked up in /dev. Nothing for an empty name, COM0, or a relative
// name holding '/'.
std::optional<std::string> serialDevicePath(const std::string& name);

}  // namespace plotdesk::controller
