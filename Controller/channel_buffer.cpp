/*
 * A ring buffer whose read and write indices are kept reduced by kMask, so the used count is
 * (write - read) & kMask. One slot always stays empty, which tells a full ring from an empty one.
 * Each operation holds the ticket lock. put and get write to their capture before releasing it, so
 * the capture order matches the buffer order.
 */
#include "Controller/channel_buffer.h"

#include <algorithm>
#include <cstring>

namespace plotdesk::controller {

size_t ChannelBuffer::put(const char* data, size_t count) {
  lock_.acquire();
  // Example: read 4090 and write 5 give used (5 - 4090) & 4095 = 11, and room for 4095 - 11 = 4084
  // more bytes.
  uint32_t used = (write_ - read_) & kMask;
  size_t n = std::min<size_t>(count, kMask - used);
  for (size_t i = 0; i < n; ++i) data_[(write_ + i) & kMask] = data[i];
  write_ = (write_ + static_cast<uint32_t>(n)) & kMask;
  // Only the n bytes actually stored are logged, not the full count offered.
  if (CaptureFile* capture = putCapture_.load()) capture->block("Put " + name_ + ": ", data, n, false);
  lock_.release();
  return n;
}

size_t ChannelBuffer::get(char* out, size_t count) {
  lock_.acquire();
  uint32_t used = (write_ - read_) & kMask;
  size_t n = std::min<size_t>(count, used);
  for (size_t i = 0; i < n; ++i) out[i] = data_[(read_ + i) & kMask];
  read_ = (read_ + static_cast<uint32_t>(n)) & kMask;
  if (CaptureFile* capture = getCapture_.load()) capture->block("Get " + name_ + ": ", out, n, false);
  lock_.release();
  return n;
}

size_t ChannelBuffer::size() {
  lock_.acquire();
  size_t n = (write_ - read_) & kMask;
  lock_.release();
  return n;
}

// kMask, not kCapacity, is the limit, because one slot always stays empty.
size_t ChannelBuffer::room() { return kMask - size(); }

void ChannelBuffer::clear() {
  lock_.acquire();
  read_ = write_ = 0;
  lock_.release();
}

}  // namespace plotdesk::controller
