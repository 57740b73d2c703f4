#pragma once
// The label console: the host console that sticks a printed label on the
// material for each label of a job before cutting it, and can draw a receipt
// on a second machine afterwards.
#include <functional>
#include <memory>
#include <string>

#include "console/host/host_console.h"
#include "console/label/label_job_file.h"
#include "console/label/label_printer.h"
#include "console/label/label_sequence.h"

namespace plotdesk::console {

// The label and receipt settings, read at each print (QM_LabelSet, QR_ReceiptSet).
struct LabelPrintSettings {
  bool labelPrint = false;  // chkLabelPrint
  bool receipt = false;     // chkReceipt
  ReceiptSettings receiptLayout;
  double axisXAvoidance = 2000.0;
  std::string receiptIp = "192.168.1.200";
  int receiptPort = 23;
  LabelRunSettings run;
};

// Sends a receipt file to the receipt machine; blocking, run beside the loop.
using ReceiptSender = std::function<SendResult(const std::string& path, const std::string& address, int port)>;
// The TCP machine link to `address`:`port`.
ReceiptSender tcpReceiptSender();

class LabelConsole final : public HostConsole, private LabelRunView {
 public:
  // `makePrinter` builds the one label printer on first use.
  LabelConsole(EventLoop& loop, CommandLink& link, LoopWaiter& waiter, ConsoleView& view,
               std::function<std::unique_ptr<LabelPrinter>()> makePrinter);
  ~LabelConsole() override;

  void setPrintSettings(std::function<LabelPrintSettings()> read) { readSettings_ = std::move(read); }
  void setReceiptSender(ReceiptSender sender) { receiptSender_ = std::move(sender); }

  // The Pause/Continue button, the Stop button and the Step box. Pause during
  // a label run also recovers the label printer (see LabelSequence::pause).
  void pausePressed();
  void stopPressed();
  void setStep(bool on) { controls_.step = on; }
  const LabelControls& controls() const { return controls_; }
  const std::string& pauseCaption() const { return pauseCaption_; }

  // The label console's print: labels, the cut, then the after-cut step.
  PrintReply printFile(const std::string& path) override;

 private:
  // LabelRunView.
  void showPart(int part, const std::string& key, const std::string& english) override;
  void showPauseCaption(const std::string& key, const std::string& english) override;
  void showMessage(const std::string& key, const std::string& english) override;

  LabelPrinter* printer();
  void runLabels(const std::vector<LabelEntry>& labels, const LabelPrintSettings& s);
  bool afterCut(const LabelJob& job, const LabelPrintSettings& s);
  void printReceipt(const LabelJob& job, const LabelPrintSettings& s);
  SendResult sendReceipt(const std::string& path, const LabelPrintSettings& s);

  std::function<std::unique_ptr<LabelPrinter>()> makePrinter_;
  std::unique_ptr<LabelPrinter> printer_;
  bool printerMade_ = false;
  std::function<LabelPrintSettings()> readSettings_;
  ReceiptSender receiptSender_;
  LabelControls controls_;  // starts paused
  LabelSequence* run_ = nullptr;  // the label run in progress
  std::string pauseCaption_ = "Continue";
};

}  // namespace plotdesk::console
