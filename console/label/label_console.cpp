/*
 * Runs the label console's print: optional labels stuck by a LabelSequence before the cut, then
 * the cut file, then an after-cut check that may draw a receipt on a second machine. The label
 * printer is made once, on first use. Label steps and receipt sends wait through LoopWaiter, so
 * the loop keeps running and Pause and Stop can act on controls_ and run_ meanwhile. The command
 * link is released, disconnected and re-pointed in a set order, and after a receipt its endpoint
 * goes back to the configured Ethernet address.
 */
#include "console/label/label_console.h"

#include <thread>

#include "console/host/move_wait.h"
#include "links/tcp_machine_link.h"
#include "platform/files.h"

namespace plotdesk::console {
namespace {

using Ms = Clock::Ms;

constexpr const char* kBusyText = "Error: The machine is busy, please wait.";
constexpr int kTransferTcp = 4;
constexpr int kQueryTries = 11;

}  // namespace

ReceiptSender tcpReceiptSender() {
  return [](const std::string& path, const std::string& address, int port) {
    // Each send opens its own TCP link to the given address and port, carrying the file path.
    TcpMachineLink link(address, port, path);
    return link.transfer();
  };
}

LabelConsole::LabelConsole(EventLoop& loop, CommandLink& link, LoopWaiter& waiter, ConsoleView& view,
                           std::function<std::unique_ptr<LabelPrinter>()> makePrinter)
    : HostConsole(loop, link, waiter, view, ConsoleKind::Label),
      makePrinter_(std::move(makePrinter)),
      readSettings_([] { return LabelPrintSettings{}; }),
      receiptSender_(tcpReceiptSender()) {}

LabelConsole::~LabelConsole() = default;

LabelPrinter* LabelConsole::printer() {
  // printerMade_ lets the factory run at most once, even when it returns null, so a failed build
  // is not retried.
  if (!printerMade_) {
    printerMade_ = true;
    if (makePrinter_) printer_ = makePrinter_();
  }
  return printer_.get();
}

void LabelConsole::pausePressed() {
  // During a run the pause goes to the sequence; otherwise the button only flips
  // controls_.running. Either way the caption follows running, e.g. true gives Pause.
  if (controls_.running && run_ != nullptr) {
    run_->pause();
  } else {
    controls_.running = !controls_.running;
  }
  pauseCaption_ = controls_.running ? "Pause" : "Continue";
}

void LabelConsole::stopPressed() {
  controls_.stopped = true;
  // Only a printer already made is closed; printer() is not called, so Stop never builds one.
  if (printer_) printer_->close();
}

void LabelConsole::showPart(int part, const std::string&, const std::string& english) {
  // The language key is ignored; only the English text is shown.
  view().showStatus(part, english);
}

void LabelConsole::showPauseCaption(const std::string&, const std::string& english) { pauseCaption_ = english; }

void LabelConsole::showMessage(const std::string&, const std::string& english) {
  MachineConsole::showMessage(english);
}

void LabelConsole::runLabels(const std::vector<LabelEntry>& labels, const LabelPrintSettings& s) {
  LabelPrinter* p = printer();
  if (p == nullptr || !p->available()) {
    MachineConsole::showMessage(kLabelSdkLoadFailed);
    return;
  }
  controls_.stopped = false;
  // The sequence lives in this frame, and run_ points to it only while the loop below runs, so
  // pausePressed can reach it.
  LabelSequence sequence(link(), waiter(), *p, *this, controls_, s.run, labels);
  run_ = &sequence;
  // Each step's wait keeps the loop running, so the buttons act between steps.
  while (const auto next = sequence.advance()) waiter().pause(*next);
  run_ = nullptr;
}

SendResult LabelConsole::sendReceipt(const std::string& path, const LabelPrintSettings& s) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<SendResult>();
  // The blocking send runs on a worker while this thread keeps the loop serviced, checking done at
  // least once a second.
  std::jthread worker([done, result, path, sender = receiptSender_, ip = s.receiptIp, port = s.receiptPort] {
    *result = sender(path, ip, port);
    *done = true;
  });
  while (!done->load()) waiter().waitUntil([&] { return done->load(); }, Ms(1000));
  worker.join();
  return *result;
}

void LabelConsole::printReceipt(const LabelJob& job, const LabelPrintSettings& s) {
  // The points are split into up to two plot files, and both are written before the head moves.
  const ReceiptFiles files = receiptFiles(job, s.receiptLayout);
  const std::string folder = settings().programFolder;
  const std::string paths[2] = {joinPath(folder, kReceiptFileNames[0]), joinPath(folder, kReceiptFileNames[1])};
  // If either write fails, nothing is moved or sent.
  if (!writeFileAtomic(paths[0], files.first) || !writeFileAtomic(paths[1], files.second)) {
    MachineConsole::showMessage("Error: Receipt files cannot be written!");
    return;
  }
  // The cutting head makes way for the receipt (the wait moves it itself).
  waitForMove(link(), waiter(), s.axisXAvoidance, 0.0);
  waiter().pause(Ms(150));
  link().disconnect();
  // From here the link points at the receipt machine, so waitUntilIdle runs against it; the link
  // is left disconnected for the sender's own connection.
  link().setEndpoint(s.receiptIp, s.receiptPort);
  waitUntilIdle();
  link().disconnect();
  bool first = true;
  for (int i : {1, 0}) {  // the second file first
    // An empty file is skipped; with both filled, Receipt2 goes first, then a one-second pause and
    // an idle wait before Receipt1.
    if ((i == 0 ? files.first : files.second).empty()) continue;
    if (!first) {
      waiter().pause(Ms(1000));
      waitUntilIdle();
      link().disconnect();
    }
    first = false;
    const SendResult r = sendReceipt(paths[i], s);
    // A failed send is shown, and the other file is still sent.
    if (!r.ok()) MachineConsole::showMessage(printFailureText(r));
  }
  link().disconnect();
  waiter().pause(Ms(300));
  // The endpoint is restored whatever the sends returned.
  link().setEndpoint(settings().ethernetIp, settings().ethernetPort);
}

bool LabelConsole::afterCut(const LabelJob& job, const LabelPrintSettings& s) {
  link().disconnect();
  if (waitUntilIdle() != 0) return false;
  const auto labelState = queryRetrying(link(), waiter(), cmd::readVr(583), kQueryTries);
  // A non-zero idle result, no answer after the retries, or state 2 fails the print and skips the
  // receipt.
  if (!labelState || static_cast<int>(*labelState) == 2) return false;
  if (s.receipt) printReceipt(job, s);
  link().disconnect();
  waiter().pause(Ms(1000));
  return true;
}

PrintReply LabelConsole::printFile(const std::string& path) {
  // beginPrint refusing means another print is running; every later path ends with endPrint.
  if (!beginPrint()) return PrintReply::None;
  if (!fileExists(path)) {
    MachineConsole::showMessage("Error: Print File isn't Exist!");
    endPrint();
    return PrintReply::None;
  }
  const LabelPrintSettings s = readSettings_();
  const auto text = readFile(path);
  // An unreadable file parses as an empty job, so only the cut is sent.
  const LabelJob job = text ? parseLabelJob(*text) : LabelJob{};
  if (s.labelPrint && !job.labels.empty()) {
    // The labels need the command line; the run closes it again at its end.
    link().release();
    runLabels(job.labels, s);
    link().disconnect();
    // With TCP transfer the command link is held with the busy text while the cut file is sent.
    if (settings().transferType == kTransferTcp) link().hold(kBusyText);
  }
  const SendResult sent = sendNow(path);
  PrintReply reply = PrintReply::Failed;
  if (sent.ok()) {
    // The link is released again before afterCut's queries.
    link().release();
    reply = afterCut(job, s) ? PrintReply::Done : PrintReply::Failed;
  } else {
    MachineConsole::showMessage("Error: Print file to machine fail!");
  }
  endPrint();
  return reply;
}

}  // namespace plotdesk::console
