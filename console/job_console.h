#pragma once
// The job console: the numbered job list, printing a job (the engine's
// console job into "CtlPrtTmpFile.tmp", then a link on a worker thread) and
// the PLC register server that reads the machine's state and starts jobs.
#include <functional>
#include <thread>

#include "console/job_list.h"
#include "console/machine_console.h"
#include "console/plc_frames.h"
#include "engine/console_job.h"

namespace plotdesk::console {

inline constexpr const char* kConsoleJobFileName = "CtlPrtTmpFile.tmp";

// Disposes one job into job.output.
using ConsoleDisposer = std::function<Status(const engine::ConsoleJob& job)>;
// The engine's console job with the dispose settings `settings()` reads.
ConsoleDisposer engineDisposer(std::function<engine::DisposeSettings()> settings);

// What a job console view shows beyond the shared controls.
class JobListView {
 public:
  virtual ~JobListView() = default;
  virtual void showJobs(const JobList& jobs) = 0;
};

class JobConsole final : public MachineConsole, public PlcRegisters {
 public:
  JobConsole(EventLoop& loop, CommandLink& link, LoopWaiter& waiter, ConsoleView& view, JobListView* listView = nullptr);
  ~JobConsole() override;

  void setDisposer(ConsoleDisposer disposer) { disposer_ = std::move(disposer); }
  JobList& jobs() { return jobs_; }

  // Job list operations (the view's dialogs supply the values).
  void addJob(const std::string& path, const std::array<double, 5>& x = {});
  void modifyJob(size_t row, const std::array<double, 5>& x);
  void deleteJob();
  void clearJobs();
  void moveUp();
  void moveDown();
  void selectJob(std::optional<size_t> row);

  // Prints row `row` (0-based): dispose, then send on the print worker.
  void printRow(int row);
  // Waits for the print worker to end (tests, shut-down).
  void waitForPrint();

  // PlcRegisters.
  bool busy() override { return MachineConsole::busy(); }
  std::optional<int> machineValue() override;
  int statusWord() override;
  void printJob(int number) override { printRow(number - 1); }
  void setOutput122(bool on) override;
  void showRequest(const std::string& hex) override { showMessage(hex); }

  void clicked(ConsoleButton button) override;

 protected:
  void onStart() override;
  void onClose() override;
  void updateOwnButtons(bool machineEnabled) override;

 private:
  void listChanged(const Status& saved);
  void startPrinting(const std::string& path);

  JobListView* listView_;
  JobList jobs_;
  ConsoleDisposer disposer_;
  std::jthread printWorker_;
};

}  // namespace plotdesk::console
