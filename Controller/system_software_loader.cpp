/*
 * Loads a COFF image into the controller from one worker thread, run as a state machine. work()
 * runs one state per turn, and publish() appends that turn's text to the log and reports percent
 * progress to the host window. Commands and section header words go through exchange(), which
 * writes and then waits for an exact echo. sendWord() streams the section words while their echoes
 * trail behind, within the transport's load block size.
 */
#include "Controller/system_software_loader.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "Controller/hooks.h"

namespace plotdesk::controller {
namespace {

using std::chrono::milliseconds;

const char kWarning[] = "LOADSYSTEM\r\nWARNING: This will stop the controller\r\nContinue [Y/N] ? ";
const char kShutDown[] = "Y\b\r\nSystem will shut down in 5 seconds.";
constexpr auto kExchangeLimit = std::chrono::seconds(600);

std::string printed(const char* format, auto... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// Most significant byte first: 0x12345678 becomes the bytes 0x12, 0x34, 0x56, 0x78.
std::string bigEndian(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
  return out;
}

enum State : int { kFinal = 99 };

}  // namespace

// Negative input counts as zero; 90061 s is 1 day, 1 h, 1 min and 1 s, printed as 01:01:01:01.
std::string formatDaysDuration(long long seconds) {
  if (seconds < 0) seconds = 0;
  return printed("%02lld:%02lld:%02lld:%02lld", seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60,
                 seconds % 60);
}

SystemSoftwareLoader::SystemSoftwareLoader(Controller& controller, std::string path, void* progressWindow)
    : controller_(controller), path_(std::move(path)), window_(progressWindow) {}

int SystemSoftwareLoader::run() {
  running_.store(1);
  controller_.setCancel(0);
  try {
    // The jthread joins when it leaves this scope, so run() returns only after work() has
    // finished.
    std::jthread worker([this] { work(); });
  } catch (...) {
    showMessageBox("Error creating the load thread");
    return 0;
  }
  return 1;
}

bool SystemSoftwareLoader::exchange(const std::string& bytes, const std::string& reply) {
  if (controller_.write(0, bytes.data(), static_cast<int>(bytes.size())) != 1) return false;
  Clock& clock = controller_.clock();
  const auto began = clock.steadyNow();
  // Matches the reply byte by byte as it arrives. The first wrong byte fails, an empty reply
  // succeeds right after the write, and the 600 s limit counts from after the write.
  size_t matched = 0;
  while (matched < reply.size()) {
    if (!running() || clock.steadyNow() - began >= kExchangeLimit) return false;
    char byte = 0;
    int length = 1;
    controller_.read(0, &byte, &length);
    if (length == 0) {
      clock.sleepFor(milliseconds(1));
      continue;
    }
    if (byte != reply[matched]) return false;
    ++matched;
  }
  return true;
}

bool SystemSoftwareLoader::exchangeWord(uint32_t value) {
  const std::string bytes = bigEndian(value);
  return exchange(bytes, bytes);
}

int SystemSoftwareLoader::readEcho(const CoffSection& section, uint64_t k) {
  char byte = 0;
  int length = 1;
  controller_.read(0, &byte, &length);
  if (length == 0) return 0;
  // Only bytes sent so far can be echoed.
  return static_cast<uint8_t>(byte) == imageByte(section, k) ? 1 : -1;
}

// With a first section of 10 words, only j = 8 and 9 are added; every word of a later section is
// added.
void SystemSoftwareLoader::addToChecksum(size_t sectionIndex, const CoffSection& section, uint32_t j) {
  // Of the first section only the last two words count.
  if (sectionIndex == 0 && static_cast<uint64_t>(j) + 2 < section.words) return;
  checksum_ += image_->word(section, j);
}

void SystemSoftwareLoader::publish(std::string& text) {
  if (text.empty()) return;
  log_ += text;
  text.clear();
  // Sent words over the words of all sent sections; 50 of 200 gives 25, and a zero total gives 0.
  const long percent = totalWords_ == 0 ? 0 : static_cast<long>(wordsSent_ * 100 / totalWords_);
  (void)sendHostMessage(window_, HostMessage::Progress, percent, &log_);
}

void SystemSoftwareLoader::work() {
  Clock& clock = controller_.clock();
  const auto start = clock.steadyNow();
  // States run in order: 1 loads the image, 2 and 3 exchange the commands, 4 to 9 wait one second
  // each, 10 switches to transparent mode, 11 picks a section, 12 and 13 send its size and
  // address, and 14 sends its words; i, j and k carry the section, word and echo byte between
  // turns.
  int state = 1;
  size_t i = 0;
  uint32_t j = 0;
  uint64_t k = 0;
  std::string text;
  const int window = controller_.transportLoadBlockSize();
  while (running()) {
    switch (state) {
      case 1:
        image_ = CoffImage::load(path_, stderr);
        if (!image_) {
          text = "Error loading COFF file " + path_ + "\r\n";
          state = kFinal;
          break;
        }
        image_->printListing(path_, stdout);
        std::fflush(stdout);
        text = "COFF file " + path_ + " opened\r\n";
        totalWords_ = 0;
        for (const CoffSection& s : image_->sections()) {
          if (s.sent()) totalWords_ += s.words;
        }
        i = 0;
        state = 2;
        break;
      case 2:
        controller_.setChannelMode(kNormalMode, 0);
        // A prompt still waiting would spoil the echo of the command.
        (void)controller_.flush(0);
        if (exchange("LOADSYSTEM\r", kWarning)) {
          text = kWarning;
          state = 3;
        } else {
          (void)exchange("N\r", "");
          text = "Error sending LOAD_SYSTEM command\r\n";
          state = kFinal;
        }
        break;
      case 3:
        if (exchange("Y\r", kShutDown)) {
          text = std::string(kShutDown) + "\r\nWait ";
          state = 4;
        } else {
          text = "Error confirming LOAD_SYSTEM command\r\n";
          state = kFinal;
        }
        break;
      case 4: case 5: case 6: case 7: case 8: case 9:
        text = state == 9 ? ".\r\n" : ".";
        clock.sleepFor(milliseconds(1000));
        ++state;
        break;
      case 10:
        controller_.setChannelMode(kTransparentMode, 0);
        state = 11;
        break;
      case 11: {
        const auto& sections = image_->sections();
        while (i < sections.size() && !sections[i].sent()) ++i;
        if (i < sections.size()) {
          const CoffSection& s = sections[i];
          text = printed("load section %s [0x%lx:0x%lx] ", s.name.c_str(), static_cast<unsigned long>(s.address),
                         static_cast<unsigned long>(s.words));
          state = 12;
        } else {
          // A zero size word marks the end of the load; if its echo fails, only the error text is
          // added before the summary.
          if (!exchangeWord(0)) text = "Error sending end of load\r\n";
          state = kFinal;
        }
        break;
      }
      case 12:
        if (exchangeWord(image_->sections()[i].words)) {
          state = 13;
        } else {
          text = "Error sending section size\r\n";
          state = kFinal;
        }
        break;
      case 13:
        if (exchangeWord(image_->sections()[i].address)) {
          j = 0;
          k = 0;
          state = 14;
        } else {
          text = "Error sending section address\r\n";
          state = kFinal;
        }
        break;
      case 14:
        state = sendWord(i, j, k, window, text);
        break;
      case kFinal:
      default: {
        const long long seconds =
            std::chrono::duration_cast<std::chrono::seconds>(clock.steadyNow() - start).count();
        text += printed("Done [duration = %s;checksum = 0x%08x]\r\n", formatDaysDuration(seconds).c_str(),
                        checksum_);
        // Zero ends the while loop once this turn's text has been published.
        running_.store(0);
        break;
      }
    }
    publish(text);
  }
  // Reached after the final state or on cancel; a cancelled load writes no Done line.
  controller_.setChannelMode(kNormalMode, 0);
  image_.reset();
}

int SystemSoftwareLoader::sendWord(size_t& i, uint32_t& j, uint64_t& k, int window, std::string& text) {
  const CoffSection& section = image_->sections()[i];
  const uint32_t n = section.words;
  auto wrongEcho = [&](uint64_t at) {
    text = printed("Error sending data address %li\r\n", static_cast<long>(at));
    return static_cast<int>(kFinal);
  };
  // The first word goes out as a full blocking exchange, so k starts at 4 with its echo already
  // checked.
  if (j < n && j == 0) {
    addToChecksum(i, section, 0);
    if (!exchangeWord(image_->word(section, 0))) return wrongEcho(0);
    k = 4;
    ++wordsSent_;
    j = 1;
    text = "|";
    return 14;
  }
  if (j < n) {
    addToChecksum(i, section, j);
    const std::string bytes = bigEndian(image_->word(section, j));
    (void)controller_.write(0, bytes.data(), 4);
    // Bytes written so far in this section: 4j + 4 after word j.
    const uint64_t sent = 4 * static_cast<uint64_t>(j) + 4;
    while (running() && k < sent) {
      const int echo = readEcho(section, k);
      if (echo < 0) return wrongEcho(k);
      if (echo > 0) {
        ++k;
      } else if (4 * static_cast<uint64_t>(j) - k < static_cast<uint64_t>(window - 4)) {
        break;  // the echo window still has room
      } else {
        controller_.clock().sleepFor(milliseconds(2));
      }
    }
    ++wordsSent_;
    ++j;
    const uint32_t m = n / 16;
    // Sixteen marks per section: with n = 160, m = 10, so every tenth word adds a mark, a bar at
    // 40, 80 and 120 and a dot otherwise; a section under 16 words gets no marks in between.
    if (m != 0 && j % m == 0 && j / m >= 1 && j / m <= 15) {
      const uint32_t q = j / m;
      text = (q == 4 || q == 8 || q == 12) ? "|" : ".";
    }
    if (j < n) return 14;
  }
  // The rest of the echo, then the section is done.
  const uint64_t all = 4 * static_cast<uint64_t>(n);
  // Drains the echo of all 4n bytes, yielding while none is waiting.
  while (running() && k < all) {
    const int echo = readEcho(section, k);
    if (echo < 0) return wrongEcho(k);
    if (echo > 0) {
      ++k;
    } else {
      std::this_thread::yield();
    }
  }
  text += "|\r\n";
  ++i;
  return 11;
}

}  // namespace plotdesk::controller
