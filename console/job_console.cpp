/*
 * Runs the job console: a numbered job list kept in a file, printing of a selected row, and the
 * register answers for a PLC server. Every list edit goes through JobList, and its save status
 * reaches listChanged, which shows a save error, redraws the list view and refreshes the buttons.
 * Printing disposes the row into a fixed output file in the program folder on the calling thread.
 * It then hands that file to a jthread worker that sends it and posts endPrint back to the loop.
 * The worker is stopped and joined on close and on destruction.
 */
#include "console/job_console.h"

#include "console/plc_register_server.h"
#include "engine/plot_disposer.h"
#include "platform/files.h"

#include <system_error>

namespace plotdesk::console {

// Each job reads the settings afresh through `settings()`, so a change made between prints applies
// to the next dispose; a new PlotDisposer is built per job.
ConsoleDisposer engineDisposer(std::function<engine::DisposeSettings()> settings) {
  return [settings = std::move(settings)](const engine::ConsoleJob& job) {
    engine::PlotDisposer disposer(settings());
    return disposer.disposeConsoleJob(job);
  };
}

JobConsole::JobConsole(EventLoop& loop, CommandLink& link, LoopWaiter& waiter, ConsoleView& view,
                       JobListView* listView)
    : MachineConsole(ConsoleKind::Job, loop, link, waiter, view), listView_(listView), jobs_("") {
  // The register server is handed this console, which answers it through the PlcRegisters
  // overrides below.
  setServer(std::make_unique<PlcRegisterServer>(loop, *this));
}

JobConsole::~JobConsole() {
  // Requesting stop first fires the worker's stop callback, which forwards the request to the link
  // owner before join waits.
  if (printWorker_.joinable()) {
    printWorker_.request_stop();
    printWorker_.join();
  }
}

void JobConsole::onStart() {
  // The list file path depends on the program folder, so the list is rebuilt here; the constructor
  // starts it with an empty path.
  jobs_ = JobList(settings().programFolder + kJobListFileName);
  jobs_.load();
  // An empty Status counts as success, so this only redraws the view and the buttons.
  listChanged({});
}

void JobConsole::onClose() {
  if (printWorker_.joinable()) {
    printWorker_.request_stop();
    printWorker_.join();
  }
}

void JobConsole::listChanged(const Status& saved) {
  if (!saved) showMessage("Error: " + saved.error());
  if (listView_) listView_->showJobs(jobs_);
  updateControls();
}

void JobConsole::updateOwnButtons(bool) {
  // Add is always enabled; Modify, Delete, Clear and Print need any row; Up and Down need a
  // selection with a row above or below it. The machine flag is ignored.
  const JobList::Enabling e = jobs_.enabling();
  setButton(ConsoleButton::Add, true);
  setButton(ConsoleButton::Modify, e.modify);
  setButton(ConsoleButton::Delete, e.remove);
  setButton(ConsoleButton::Clear, e.clear);
  setButton(ConsoleButton::Print, e.print);
  setButton(ConsoleButton::Up, e.up);
  setButton(ConsoleButton::Down, e.down);
}

void JobConsole::addJob(const std::string& path, const std::array<double, 5>& x) {
  JobRow row;
  // For "/a/b/c.plt" the name is c.plt and the folder /a/b; a folder of just "/" keeps its slash.
  row.name = std::string(fileNamePart(path));
  std::string folder(folderPart(path));
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  row.folder = folder;
  // Values pass through float, as in JobList::modify, so added and modified rows show the same
  // text.
  for (size_t k = 0; k < 5; ++k) row.x[k] = jobValueText(static_cast<float>(x[k]));
  listChanged(jobs_.add(std::move(row)));
}

void JobConsole::modifyJob(size_t row, const std::array<double, 5>& x) { listChanged(jobs_.modify(row, x)); }

void JobConsole::deleteJob() {
  if (auto sel = jobs_.selection()) listChanged(jobs_.remove(*sel));
}

void JobConsole::clearJobs() { listChanged(jobs_.clear()); }

void JobConsole::moveUp() {
  // Checking the bounds here keeps a move at the top from reaching JobList::moveUp and showing its
  // failure as an error.
  if (auto sel = jobs_.selection(); sel && *sel > 0) listChanged(jobs_.moveUp(*sel));
}

void JobConsole::moveDown() {
  if (auto sel = jobs_.selection(); sel && *sel + 1 < jobs_.size()) listChanged(jobs_.moveDown(*sel));
}

void JobConsole::selectJob(std::optional<size_t> row) {
  jobs_.select(row);
  listChanged({});
}

void JobConsole::clicked(ConsoleButton button) {
  // Clicks on disabled buttons are ignored; Add, Modify and any other button not listed go to
  // MachineConsole::clicked.
  if (!buttonEnabled(button)) return;
  switch (button) {
    case ConsoleButton::Delete: deleteJob(); break;
    case ConsoleButton::Clear: clearJobs(); break;
    case ConsoleButton::Up: moveUp(); break;
    case ConsoleButton::Down: moveDown(); break;
    case ConsoleButton::Print:
      if (auto sel = jobs_.selection()) printRow(static_cast<int>(*sel));
      break;
    default: MachineConsole::clicked(button); break;
  }
}

void JobConsole::printRow(int row) {
  // row is 0-based; printJob passes the PLC's job number less one, so job number 0 arrives as -1
  // and gets this message.
  if (row < 0 || static_cast<size_t>(row) >= jobs_.size()) {
    showMessage("Error: this 'ID' file is not Exist.");
    return;
  }
  // While a print is running the request is dropped without a message.
  if (MachineConsole::busy()) return;
  const JobRow& r = jobs_.rows()[static_cast<size_t>(row)];
  engine::ConsoleJob job;
  job.source = r.path();
  job.output = settings().programFolder + kConsoleJobFileName;
  job.x = r.values();
  // The job number is the 1-based list position, e.g. row 2 prints as job 3.
  job.number = row + 1;
  // A file left from the previous job must never be cut again.
  if (fileExists(job.output) && !deleteFile(job.output)) {
    showMessage("Error: Dispose File Fail!");
    return;
  }
  // Without a disposer the job fails like a failed dispose; the output must also exist afterwards,
  // as a success status alone is not taken as proof.
  Status disposed = disposer_ ? disposer_(job) : Status(fail("no engine"));
  if (!disposed || !fileExists(job.output)) {
    showMessage("Error: Dispose File Fail!");
    return;
  }
  startPrinting(job.output);
}

void JobConsole::startPrinting(const std::string& path) {
  // beginPrint refusing ends the request; an old worker is joined before the jthread is
  // reassigned.
  if (!beginPrint()) return;
  if (printWorker_.joinable()) printWorker_.join();
  const int type = settings().transferType;
  FileSender send = sender();
  Clock& clock = waiter().clock();
  // The owner is shared by the worker and its stop callback and passes send progress to the view.
  auto owner = std::make_shared<LoopLinkOwner>(loop(), [this](int p) { view().setProgress(p); });
  // The path, type and sender are copied in, so the worker does not read settings; the clock is
  // captured by reference.
  auto work = [this, path, type, send, owner, &clock](std::stop_token stop) {
    std::stop_callback forward(stop, [owner] { owner->requestStop(); });
    if (!fileExists(path)) {
      showMessage("Error: Print File isn't Exist!");
    } else if (cancelFlag().exchange(false)) {
      showMessage("Error: Print Cancel By User.");
    } else {
      SendResult r = makeSendResult(SendOutcome::Failed, "");
      // A transfer type outside the parallel-to-TCP range, or no sender, leaves the preset
      // failure.
      if (type >= kTransferParallel && type <= kTransferTcp && send) r = send(path, type, *owner);
      if (r.ok()) {
        showStatus(kStatusPrintOk);
      } else {
        showMessage(printFailureText(r));
      }
    }
    // The pause can be cut short by a stop request; endPrint is posted to run on the loop thread.
    clock.sleepFor(Clock::Ms(200), stop);
    postToLoop([this] { endPrint(); });
  };
  try {
    printWorker_ = std::jthread(std::move(work));
  } catch (const std::system_error&) {
    showMessage("Error: Creating Transfer thread failed!");
    endPrint();
  }
}

void JobConsole::waitForPrint() {
  if (printWorker_.joinable()) printWorker_.join();
}

std::optional<int> JobConsole::machineValue() {
  std::optional<double> v = link().query(cmd::readVr(614));
  // A query without a value gives no result; a value is truncated toward zero.
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

int JobConsole::statusWord() {
  // A running print reports 64 alone and a closed link 0; otherwise each matching register adds
  // its bit, e.g. only 605=1 and 610=0 give 1 + 4 = 5. A failed query counts as no match.
  if (MachineConsole::busy()) return 64;
  if (!link().connected()) return 0;
  auto is = [this](int vr, int want) {
    std::optional<double> v = link().query(cmd::readVr(vr));
    return v && static_cast<int>(*v) == want;
  };
  int word = 0;
  if (is(605, 1)) word += 1;
  if (is(608, 1)) word += 2;
  if (is(610, 0)) word += 4;
  if (is(613, 1)) word += 8;
  if (is(612, 1)) word += 16;
  if (is(607, 1)) word += 32;
  return word;
}

void JobConsole::setOutput122(bool on) { sendLine(cmd::output(122, on ? 1 : 0)); }

}  // namespace plotdesk::console
