/*
 * Drives the label printer through the LabelSdk interface. open picks a serial or USB port and
 * initialises it; status and specialStatus poll with retries; prepare sends the layout's format
 * settings; print sends one framed label. lastStatus_ links status to prepare: open resets it to
 * -1, and prepare does nothing until status has stored a 0. Every pause goes through the injected
 * clock.
 */
#include "console/label/label_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/numbers.h"

namespace plotdesk::console {
namespace {

using Ms = Clock::Ms;

// Appends `text` to the status trace; a trace that cannot be written loses
// only the trace.
void appendToFile(const std::string& path, const std::string& text) {
  // An empty path keeps no trace. Open and write failures are ignored, so a status poll never
  // fails because of the trace.
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace

LabelPrinter::LabelPrinter(std::unique_ptr<LabelSdk> sdk, Clock& clock, LabelPrinterSettings settings)
    : sdk_(std::move(sdk)), clock_(clock), settings_(std::move(settings)) {
  // The layout is clamped once here, so prepare and print only ever see clamped values.
  settings_.layout = clampedLayout(settings_.layout);
}

bool LabelPrinter::open() {
  if (!sdk_) return false;
  // Any nonzero printMode selects the serial port. com is zero-based, so com 0 becomes "COM1",
  // which labelPortDevice maps to /dev/ttyS0.
  if (settings_.printMode != 0) {
    sdk_->setPrintPort(labelPortDevice("COM" + formatInt(settings_.com + 1)), kBaud);
  } else {
    sdk_->setUsbPortAuto();
  }
  // Cleared so that prepare stays idle until status() reads a fresh 0 after this open.
  lastStatus_ = -1;
  const int init = sdk_->setInit();
  clock_.sleepFor(Ms(200));
  // Only an init result of 0 counts as open; the 200 ms settle happens either way.
  open_ = init == 0;
  return open_;
}

void LabelPrinter::close() {
  if (sdk_ && open_) sdk_->setClose();
  open_ = false;
}

int LabelPrinter::status() {
  if (!sdk_) return lastStatus_ = -1;
  int code = 0;
  // Takes up to five readings, 300 ms apart. For example, codes 3, 3, 0 append "3" twice and
  // return 0 after 600 ms plus the final 100 ms.
  for (int i = 0; i < 5; ++i) {
    code = sdk_->getStatus();
    if (code == 0) break;
    appendToFile(settings_.statusFile, formatInt(code));
    clock_.sleepFor(Ms(300));
  }
  clock_.sleepFor(Ms(100));
  return lastStatus_ = code;
}

int LabelPrinter::specialStatus() {
  if (!sdk_) return 0;
  int value = 0, zeros = 0, waiting = 0;
  // Stops early after two zero readings or three waiting readings; otherwise all five are taken
  // and only the last one counts.
  for (int i = 0; i < 5; ++i) {
    if (i > 0) clock_.sleepFor(Ms(100));
    value = sdk_->getStatusSpecial();
    if (value == 0 && ++zeros == 2) break;
    if (value == kLabelWaiting && ++waiting == 3) break;
  }
  clock_.sleepFor(Ms(100));
  // Any other value, including error codes, is reported as 0.
  return value == kLabelWaiting ? kLabelWaiting : 0;
}

bool LabelPrinter::ready() {
  if (!sdk_) return false;
  const Bytes request = readyRequest();
  unsigned char answer[64] = {};
  const int n = sdk_->getTransmit(request.data(), static_cast<int>(request.size()), answer, sizeof answer);
  // Ready means the answer had at least one byte and its first byte is 0x60.
  return n >= 1 && answer[0] == 0x60;
}

bool LabelPrinter::transmit(const Bytes& bytes) {
  return sdk_->printTransmit(bytes.data(), static_cast<int>(bytes.size())) >= 0;
}

void LabelPrinter::prepare() {
  // Skipped unless the last status() read 0, which also covers a fresh open that was never
  // checked.
  if (!sdk_ || lastStatus_ != 0) return;
  const LabelLayout& l = settings_.layout;
  sdk_->setClean();
  if (l.underline == 1) {
    transmit({0x1C, 0x21, 0x80});
    clock_.sleepFor(Ms(100));
  }
  switch (l.kind) {
    case LabelKind::Text: {
      sdk_->setLeftMargin(l.offsetX * 8);
      const Bytes size = heightCommands(l.height);
      // The height commands go out as two transmissions, the first three bytes and then the rest,
      // so heightCommands must return at least three bytes.
      transmit(Bytes(size.begin(), size.begin() + 3));
      transmit(Bytes(size.begin() + 3, size.end()));
      break;
    }
    case LabelKind::Barcode: sdk_->setLeftMargin(l.barOffsetX * 8); break;
    case LabelKind::Qr: sdk_->setLeftMargin(l.qrOffsetX * 8); break;
  }
  sdk_->setAlignment(l.align);
  sdk_->setBold(l.bold);
  sdk_->setItalic(l.italic);
  sdk_->setUnderline(l.underline);
  clock_.sleepFor(Ms(100));
}

bool LabelPrinter::print(std::string_view text) {
  if (!sdk_) return false;
  const bool sent = transmit(labelPrintFrame(settings_.layout, text));
  clock_.sleepFor(Ms(200));
  return sent;
}

}  // namespace plotdesk::console
