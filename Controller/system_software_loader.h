#pragma once
// Replaces the controller's system software with the sections of a COFF
// file: "LOADSYSTEM" and "Y" on the command line, a fixed 6 s wait for the
// restart, then in transparent mode each section as size, address and words
// (most significant byte first), every byte echoed and checked, and a zero
// size at the end. One worker does the traffic; the log text with its
// progress marks goes to the host as 0x502 messages.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Controller/coff_image.h"
#include "Controller/controller.h"

namespace plotdesk::controller {

class SystemSoftwareLoader {
 public:
  SystemSoftwareLoader(Controller& controller, std::string path, void* progressWindow);
  // Runs the load on a worker and waits for it: 1 once the worker has ended
  // (the outcome is in the log), 0 when it could not start.
  int run();
  const std::string& log() const { return log_; }
  uint32_t checksum() const { return checksum_; }

 private:
  void work();
  // Writes `bytes` on channel 0 and, when `reply` is given, waits up to 600 s for exactly it.
  bool exchange(const std::string& bytes, const std::string& reply);
  bool exchangeWord(uint32_t value);
  bool running() const { return running_.load() != 0 && controller_.cancel() == 0; }
  // One echo byte of the current section: 1 matched, 0 none waiting, -1 wrong.
  int readEcho(const CoffSection& section, uint64_t k);
  void addToChecksum(size_t sectionIndex, const CoffSection& section, uint32_t j);
  void publish(std::string& text);
  // One turn of the word phase of section `i`; returns the next state.
  int sendWord(size_t& i, uint32_t& j, uint64_t& k, int window, std::string& text);
  uint8_t imageByte(const CoffSection& section, uint64_t k) const { return image_->sentByte(section, k); }

  Controller& controller_;
  std::string path_;
  void* window_;
  std::atomic<int> running_{0};
  std::string log_;
  uint32_t checksum_ = 0;
  uint64_t wordsSent_ = 0, totalWords_ = 0;
  std::unique_ptr<CoffImage> image_;
};

// "D:HH:MM:SS" of a duration in whole seconds, days first.
std::string formatDaysDuration(long long seconds);

}  // namespace plotdesk::controller
