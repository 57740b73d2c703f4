#pragma once
// Downloads BASIC programs into the controller's memory: one program file or
// every program a project file lists, over the block protocol on one channel
// (controller ENQ; per program SOH entry ETX crc3 STX, then the data and
// ETX crc3, each answered ACK or NAK; finally EOT).
//
// Threads: the caller waits; a transmit worker is the only writer and a
// receive worker the only reader on the load channel. The flags and the
// error word are atomics changed by read-modify-write only.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Controller/controller.h"

namespace plotdesk::controller {

// The CRC-16 as three printable characters: 0x20|bits 15-12, 0x20+bits 11-6, 0x20+bits 5-0.
std::string crc3(uint16_t crc);

// The first occurrence of `pattern` in a byte stream, fed one byte at a time.
// After a partial match it falls back to the longest prefix that is still a
// suffix of what came, so no start of a match is missed.
class StreamMatcher {
 public:
  explicit StreamMatcher(std::string pattern);
  // True once the whole pattern has been seen.
  bool feed(char byte);
  bool done() const { return matched_ == pattern_.size(); }

 private:
  std::string pattern_;
  std::vector<size_t> fallback_;
  size_t matched_ = 0;
};

// "name" FS "type" as a load entry.
std::string loadEntry(std::string_view name, int type);

struct ProjectEntries {
  std::vector<std::string> entries;
  bool needsKey = false;  // some program has type 1
};
// The programs of a project file: Program00..Program13 of [Programs] in key
// order, empty ones skipped, each with its type from [ProgramType].
ProjectEntries readProjectFile(const std::string& path);

class ProgramLoader {
 public:
  enum Error : uint32_t {
    kCompleted = 0x1,
    kUserAbort = 0x2,
    kControllerAbort = 0x4,
    kFileError = 0x8,
    kCommandRefused = 0x10
  };
  enum Flag : uint32_t { kReady = 0x1, kAcknowledged = 0x2, kProject = 0x4 };

  ProgramLoader(Controller& controller, void* progressWindow);
  int loadProject(const std::string& path);
  int loadProgram(const std::string& path);

  uint32_t errorWord() const { return error_.load(); }

 private:
  struct Entry {
    std::string text;  // name FS type
    std::string file;  // the file to send
  };

  int loadChannel() const;
  // Writes `text` on `channel`, then waits for `reply` (none: a plain write).
  // With `refusable`, the controller's prompt after the echo of the line
  // (the reply up to its first LF) without the whole reply is a refusal.
  bool expect(int channel, std::string_view text, std::string_view reply, bool refusable = false);
  // The PROJECT_KEY dialogue; false when the controller did not take `key`.
  bool giveProjectKey(const std::string& key);
  bool loadCommand();
  // Runs both workers to their end; false when one could not start.
  bool runWorkers();
  void transmit();
  void receive();
  bool sendEntry(const Entry& entry);
  // Waits for an ACK after a block; false on an error.
  bool waitAcknowledged();
  void progress(int percent);
  void write(std::string_view bytes);

  Controller& controller_;
  void* window_;
  std::vector<Entry> entries_;
  std::atomic<uint32_t> error_{0};
  std::atomic<uint32_t> flags_{0};
  std::string currentFile_;
  std::string progressText_;
  std::atomic<bool> stopWorkers_{false};
};

}  // namespace plotdesk::controller
