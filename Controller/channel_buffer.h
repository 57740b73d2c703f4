#pragma once
// One direction of one channel: a 4096-byte ring that holds at most 4095
// bytes, guarded by its own lock, with optional capture of what the
// application puts or gets.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Controller/capture_file.h"
#include "Controller/ticket_lock.h"

namespace plotdesk::controller {

class ChannelBuffer {
 public:
  static constexpr uint32_t kCapacity = 4096;
  static constexpr uint32_t kMask = kCapacity - 1;

  ChannelBuffer() = default;
  void setName(const std::string& name) { name_ = name; }
  const std::string& name() const { return name_; }

  // Copies as many bytes as fit; returns the count taken. A put-capture
  // logs exactly the bytes taken.
  size_t put(const char* data, size_t count);
  // Copies at most `count` bytes out; returns the count. A get-capture logs them.
  size_t get(char* out, size_t count);
  size_t size();
  size_t room();
  bool empty() { return size() == 0; }
  void clear();

  void setPutCapture(CaptureFile* capture) { putCapture_.store(capture); }
  void setGetCapture(CaptureFile* capture) { getCapture_.store(capture); }

 private:
  TicketLock lock_;
  std::array<char, kCapacity> data_{};
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  std::atomic<CaptureFile*> putCapture_{nullptr};
  std::atomic<CaptureFile*> getCapture_{nullptr};
  std::string name_;
};

}  // namespace plotdesk::controller
