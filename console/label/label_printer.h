#pragma once
// The label printer driver over the SDK: open, close, status, ready,
// prepare and print. Its short waits go through the clock.
#include <memory>
#include <string>
#include <string_view>

#include "console/label/label_frames.h"
#include "console/label/label_sdk.h"
#include "platform/clock.h"

namespace plotdesk::console {

struct LabelPrinterSettings {
  LabelLayout layout;
  int printMode = 1;       // 1 serial port, 0 USB
  int com = 0;             // 0: COM1
  std::string statusFile;  // labelStatusInfo.txt in the program folder
};

class LabelPrinter {
 public:
  static constexpr int kBaud = 115200;
  static constexpr int kMustReopen = 1;
  static constexpr int kLabelWaiting = 8;

  // `sdk` may be null (loading failed): every operation then fails.
  LabelPrinter(std::unique_ptr<LabelSdk> sdk, Clock& clock, LabelPrinterSettings settings);

  bool available() const { return sdk_ != nullptr; }
  bool open();
  void close();
  bool isOpen() const { return open_; }
  // Up to five readings until one is 0; each other code is appended to the
  // status file. The last code; -1 without an SDK.
  int status();
  // 8 when a printed label waits, else 0.
  int specialStatus();
  bool ready();
  // Sets the text format; nothing when the last status was not 0.
  void prepare();
  bool print(std::string_view text);
  int lastStatus() const { return lastStatus_; }
  const LabelPrinterSettings& settings() const { return settings_; }

 private:
  bool transmit(const Bytes& bytes);

  std::unique_ptr<LabelSdk> sdk_;
  Clock& clock_;
  LabelPrinterSettings settings_;
  int lastStatus_ = -1;
  bool open_ = false;
};

}  // namespace plotdesk::console
