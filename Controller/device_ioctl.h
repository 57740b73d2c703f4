#pragma once
// The control codes of the controller device drivers, as ioctl numbers of
// our own. Layouts are fixed-size so 32- and 64-bit hosts agree.
#include <sys/ioctl.h>

#include <cstdint>

namespace plotdesk::controller {

struct McVrRead {
  int32_t index;
  int32_t indexAgain;  // the same index; the driver reads one VR
  float value;         // out
};

struct McVrWrite {
  int32_t index;
  float value;
};

// Reads window entries first..last (inclusive) into `values`.
struct McTableRead {
  int32_t first;
  int32_t last;
  uint64_t values;  // address of (last - first + 1) floats
};

struct McTablePair {
  int32_t entry;
  float value;
};

struct McTableWrite {
  uint32_t count;
  uint32_t reserved;
  uint64_t pairs;  // address of `count` McTablePair
};

constexpr char kMcIoctlType = 'M';
// USB, every line after opening: enable it (argument: one 32-bit 1).
inline const unsigned long kMcEnableLine = _IOW(kMcIoctlType, 0x05, uint32_t);
inline const unsigned long kMcReadVr = _IOWR(kMcIoctlType, 0x09, McVrRead);
inline const unsigned long kMcWriteVr = _IOW(kMcIoctlType, 0x0A, McVrWrite);
inline const unsigned long kMcReadTable = _IOW(kMcIoctlType, 0x0B, McTableRead);
inline const unsigned long kMcWriteTable = _IOW(kMcIoctlType, 0x0C, McTableWrite);

}  // namespace plotdesk::controller
