/*
 * Downloads programs to the controller: readProjectFile and loadEntry turn a project file or one
 * file name into "name FS type" entries, and loadProject or loadProgram issue LOAD_PROJECT through
 * expect before runWorkers starts a transmitter and a receiver. The two workers meet only in the
 * atomic flags_ and error_ words: the receiver sets kReady on ENQ, kAcknowledged on ACK and
 * kControllerAbort on NAK. The transmitter waits for kReady, sends each entry as a header block
 * and a data block that each wait for an ACK, then EOT, and marks kCompleted only if no error bit
 * was set.
 */
#include "Controller/program_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "Controller/hooks.h"
#include "platform/crc.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/numbers.h"
#include "platform/unique_fd.h"

namespace plotdesk::controller {
namespace {

constexpr char kSoh = 1, kStx = 2, kEtx = 3, kEot = 4, kEnq = 5, kAck = 6, kNak = 21, kFs = 28;
constexpr size_t kNameMax = 100;
constexpr std::string_view kPrompt = ">>";

// Types without a listed extension give an empty one, so the entry's file is the bare name.
const char* extensionOfType(int type) {
  switch (type) {
    case 0: return ".bas";
    case 1: return ".enc";
    case 2: return ".gco";
    case 3: return ".txt";
    default: return "";
  }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Example: 0xABCD gives 0x2A, 0x20+0x2F and 0x20+0x0D, that is "*O-"; every character lies between
// 0x20 and 0x5F.
std::string crc3(uint16_t crc) {
  std::string out(3, ' ');
  out[0] = static_cast<char>(0x20 | ((crc >> 12) & 0x0F));
  out[1] = static_cast<char>(0x20 + ((crc >> 6) & 0x3F));
  out[2] = static_cast<char>(0x20 + (crc & 0x3F));
  return out;
}

// fallback_[i] is the length of the longest proper prefix of the pattern that ends at position i;
// for "aab" it is 0, 1, 0.
StreamMatcher::StreamMatcher(std::string pattern) : pattern_(std::move(pattern)), fallback_(pattern_.size(), 0) {
  for (size_t i = 1, k = 0; i < pattern_.size(); ++i) {
    while (k > 0 && pattern_[i] != pattern_[k]) k = fallback_[k - 1];
    if (pattern_[i] == pattern_[k]) ++k;
    fallback_[i] = k;
  }
}

// Example with pattern "aab" and stream "aaab": 1, 2, then the third 'a' falls back to 1 and
// matches to 2, and 'b' completes it.
bool StreamMatcher::feed(char byte) {
  if (done()) return true;
  while (matched_ > 0 && byte != pattern_[matched_]) matched_ = fallback_[matched_ - 1];
  if (byte == pattern_[matched_]) ++matched_;
  return done();
}

std::string loadEntry(std::string_view name, int type) {
  std::string entry(name);
  entry += kFs;
  entry += std::to_string(type);
  return entry;
}

ProjectEntries readProjectFile(const std::string& path) {
  ProjectEntries out;
  Result<std::string> content = readFile(path);
  if (!content) return out;
  // Only keys Program00 to Program13 are read; an unreadable file gives an empty result.
  for (int i = 0; i <= 13; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "Program%02d", i);
    std::string name = iniLookup(*content, "Programs", key, "");
    if (name.size() > kNameMax) name.resize(kNameMax);
    if (name.empty()) continue;
    // A program without a [ProgramType] entry counts as type 0.
    const int type = parseInt(iniLookup(*content, "ProgramType", name, "0"));
    if (type == 1) out.needsKey = true;
    out.entries.push_back(loadEntry(name, type));
  }
  return out;
}

ProgramLoader::ProgramLoader(Controller& controller, void* progressWindow)
    : controller_(controller), window_(progressWindow) {}

// Multiplexed mode loads on channel -1, any other mode on channel 0.
int ProgramLoader::loadChannel() const {
  return controller_.channelMode() == kMultiplexedMode ? -1 : 0;
}

void ProgramLoader::write(std::string_view bytes) {
  (void)controller_.write(loadChannel(), bytes.data(), static_cast<int>(bytes.size()));
}

bool ProgramLoader::expect(int channel, std::string_view text, std::string_view reply, bool refusable) {
  if (controller_.write(channel, text.data(), static_cast<int>(text.size())) != 1) return false;
  if (reply.empty()) return true;
  StreamMatcher matcher{std::string(reply)};
  // Without this a controller that answers with an error and its prompt
  // would keep the caller waiting for ever.
  StreamMatcher echo{std::string(reply.substr(0, reply.find('\n') + 1))};
  StreamMatcher prompt{std::string(kPrompt)};
  for (;;) {
    if (controller_.cancel() != 0) return false;
    char byte = 0;
    int length = 1;
    controller_.read(channel, &byte, &length);
    // Nothing waiting: yield and poll again, so only the full reply, a refusal or a cancel ends
    // the wait.
    if (length == 0) {
      std::this_thread::yield();
      continue;
    }
    if (matcher.feed(byte)) return true;
    if (!refusable) continue;
    // The prompt is only watched for after the echo, so a ">>" that comes before the echoed line
    // is not taken as a refusal.
    if (echo.done()) {
      if (prompt.feed(byte)) return false;
    } else {
      (void)echo.feed(byte);
    }
  }
}

bool ProgramLoader::giveProjectKey(const std::string& key) {
  // A line break inside the key would end the controller's line early.
  if (key.find_first_of("\r\n") != std::string::npos) return false;
  // The controller is expected to echo the key and a line feed and then show its prompt.
  const std::string line = key + "\r";
  return expect(0, "PROJECT_KEY\r", "PROJECT_KEY\r\nEnter project key: ", true) &&
         expect(0, line, line + "\n" + std::string(kPrompt), true);
}

bool ProgramLoader::loadCommand() {
  error_.store(0);
  controller_.setCancel(0);
  // Multiplexed mode sends on channel 8 and expects the echo followed by kDc4; any other mode uses
  // channel 0 and expects the echo with CR LF.
  const bool ok = controller_.channelMode() == kMultiplexedMode
                      ? expect(8, "LOAD_PROJECT(1)\r", std::string("LOAD_PROJECT(1)\n") + kDc4)
                      : expect(0, "LOAD_PROJECT(0)\r", "LOAD_PROJECT(0)\r\n");
  if (ok) return true;
  showMessageBox("Error executing command LOAD_PROJECT");
  error_.store(kCommandRefused);
  return false;
}

void ProgramLoader::progress(int percent) {
  (void)sendHostMessage(window_, HostMessage::Progress, percent, &progressText_);
}

// On return the jthreads are destroyed, receiver first, and each joins, so this returns only after
// both workers have ended.
bool ProgramLoader::runWorkers() {
  std::jthread transmitter, receiver;
  try {
    transmitter = std::jthread([this] { transmit(); });
  } catch (...) {
    showMessageBox("Could not start the transmit thread");
    return false;
  }
  try {
    receiver = std::jthread([this] { receive(); });
  } catch (...) {
    // The transmitter must end before this loader goes away.
    error_.fetch_or(kUserAbort);
    // The abort bit also makes the transmitter leave its wait for kReady, so the join at return
    // can finish.
    showMessageBox("Could not start the receive thread");
    return false;
  }
  return true;  // both joined at the end of their scopes
}

void ProgramLoader::receive() {
  // The loop runs until any error bit is set, including kCompleted from the transmitter.
  while (error_.load() == 0) {
    if (controller_.cancel() != 0) {
      error_.fetch_or(kUserAbort);
      break;
    }
    char byte = 0;
    int length = 1;
    controller_.read(loadChannel(), &byte, &length);
    if (length == 0) {
      std::this_thread::yield();
      continue;
    }
    // Before the ENQ every other byte is dropped; after it, bytes other than NAK and ACK are
    // ignored.
    if ((flags_.load() & kReady) == 0) {
      if (byte == kEnq) flags_.fetch_or(kReady);
    } else if (byte == kNak) {
      error_.fetch_or(kControllerAbort);
    } else if (byte == kAck) {
      flags_.fetch_or(kAcknowledged);
    }
  }
}

bool ProgramLoader::waitAcknowledged() {
  while ((flags_.load() & kAcknowledged) == 0) {
    if (error_.load() != 0) return false;
    std::this_thread::yield();
  }
  // An error that comes together with the ACK still makes this false.
  return error_.load() == 0;
}

bool ProgramLoader::sendEntry(const Entry& entry) {
  currentFile_ = entry.file;
  progressText_ += std::string(fileNamePart(entry.file)) + "\n";
  progress(0);

  UniqueFd fd(::open(entry.file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    error_.fetch_or(kFileError);
    return false;
  }
  const long long length = st.st_size;

  CrcEngine crc(kCrc16);
  crc.update(entry.text);
  // Header block: SOH, the entry text, ETX, the CRC of the text as crc3, then STX.
  std::string header;
  header += kSoh;
  header += entry.text;
  header += kEtx;
  header += crc3(static_cast<uint16_t>(crc.value()));
  header += kStx;
  // The ACK bit is cleared before each block is written, so an ACK for the previous block is not
  // taken for this one.
  flags_.fetch_and(~static_cast<uint32_t>(kAcknowledged));
  write(header);
  if (!waitAcknowledged()) return false;

  // The trailer's CRC covers only the data bytes sent, not the header.
  crc.reset();
  // The chunk size is capped at 256, the size of the buffer.
  const size_t block = static_cast<size_t>(std::min(controller_.transportBlockSize(), 256));
  char buffer[256];
  long long position = 0;
  while (error_.load() == 0) {
    ssize_t n = ::read(fd.get(), buffer, block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    position += n;
    std::string data;
    data.reserve(static_cast<size_t>(n));
    // Line feeds are dropped before the CRC and the write, so the CRC covers exactly the bytes
    // sent.
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') data += buffer[i];
    }
    // Progress counts file bytes read, dropped line feeds included; a 1000-byte file reports 16
    // after 160 bytes, and an empty file reports 100.
    progress(length > 0 ? static_cast<int>(position * 100 / length) : 100);
    crc.update(data);
    if (!data.empty()) write(data);
  }
  fd.reset();
  if (error_.load() != 0) return false;
  std::string trailer;
  trailer += kEtx;
  trailer += crc3(static_cast<uint16_t>(crc.value()));
  flags_.fetch_and(~static_cast<uint32_t>(kAcknowledged));
  write(trailer);
  return waitAcknowledged();
}

void ProgramLoader::transmit() {
  // Polls every millisecond on the controller's clock; an error before ENQ returns without sending
  // EOT.
  while ((flags_.load() & kReady) == 0) {
    if (error_.load() != 0) return;
    controller_.clock().sleepFor(std::chrono::milliseconds(1));
  }
  // Project loads send a single 0x08 byte before the first entry.
  if (flags_.load() & kProject) write(std::string(1, '\x08'));
  for (const Entry& entry : entries_) {
    if (error_.load() != 0 || !sendEntry(entry)) break;
  }
  // EOT is sent after the last entry even when an entry failed.
  write(std::string(1, kEot));
  uint32_t none = 0;
  (void)error_.compare_exchange_strong(none, kCompleted);
}

int ProgramLoader::loadProject(const std::string& path) {
  ProjectEntries project = readProjectFile(path);
  entries_.clear();
  for (const std::string& text : project.entries) {
    const size_t fs = text.find(kFs);
    // Each entry's file is the program name plus the extension of its type, opened relative to the
    // working directory.
    entries_.push_back({text, text.substr(0, fs) + extensionOfType(parseInt(text.substr(fs + 1)))});
  }
  (void)expect(0, "\r", {});
  controller_.clock().sleepFor(std::chrono::milliseconds(500));
  if (project.needsKey) {
    std::string key;
    // A 0 from the host ends the load with result 0 before anything is sent.
    if (sendHostMessage(window_, HostMessage::ProjectKey, 0, &key) == 0) return 0;
    if (!giveProjectKey(key)) {
      showMessageBox("Error setting project key");
      return 0;
    }
  }
  // Storing the flags, rather than setting a bit, also clears kReady and kAcknowledged left over
  // from an earlier load.
  flags_.store(kProject);
  if (!loadCommand()) return 0;
  if (!runWorkers()) return 0;
  const uint32_t error = error_.load();
  // The result is 1 only with kCompleted; at most one message is shown, checked in the order user
  // abort, controller abort, file error.
  const int result = (error & kCompleted) ? 1 : 0;
  if (error & kUserAbort) {
    showMessageBox("Operation aborted by user");
  } else if (error & kControllerAbort) {
    showMessageBox("Operation aborted by motion controller");
  } else if (error & kFileError) {
    showMessageBox("Error accessing file " + std::string(fileNamePart(currentFile_)));
  }
  return result;
}

// Only .gco, .bas and .txt are accepted, in any case; "Demo.BAS" becomes the entry "Demo" FS "0"
// and sends the path as given.
int ProgramLoader::loadProgram(const std::string& path) {
  const std::string_view fileName = fileNamePart(path);
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) {
    showMessageBox("Invalid file type");
    return 0;
  }
  const std::string_view extension = fileName.substr(dot);
  int type = -1;
  if (equalsIgnoringCase(extension, ".gco")) type = 2;
  if (equalsIgnoringCase(extension, ".bas")) type = 0;
  if (equalsIgnoringCase(extension, ".txt")) type = 3;
  if (type < 0) {
    showMessageBox("Invalid file type");
    return 0;
  }
  std::string_view name = fileName.substr(0, dot);
  if (name.size() > kNameMax) name = name.substr(0, kNameMax);
  entries_ = {{loadEntry(name, type), path}};
  // No kProject here, so no 0x08 byte precedes the entry.
  flags_.store(0);
  if (!loadCommand()) return 0;
  if (!runWorkers()) return 0;
  return (error_.load() & kCompleted) ? 1 : 0;
}

}  // namespace plotdesk::controller
