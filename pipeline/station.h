#pragma once
// The station: it owns the job pipeline and its three queues of typed jobs.
// Plot files move from the watcher list through the dispose engine into the
// print queue, through an output link into the printed list, and end in the
// backup folder or are deleted. The station's own timer decides what runs;
// windows, the console and network services only observe it and send it
// commands.
//
// Everything here runs on the event loop's thread except the two workers,
// which do only the slow parts (waits, engine, link, file moves) and post
// their reports back in order. The busy flags and the outcome of a send
// change in one posted "finished" step, so a tick never sees half a job.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/job.h"
#include "pipeline/pipeline_settings.h"
#include "pipeline/send_journal.h"
#include "pipeline/services.h"
#include "platform/clock.h"
#include "platform/coalesced_progress.h"
#include "platform/event_loop.h"
#include "watcher/directory_watcher.h"

namespace plotdesk {

// Which commands the window enables, recomputed on every tick.
struct PipelineEnabling {
  bool chooseWatchFolder = false;  // "..." button and "Watcher Dir" menu item
  bool settings = false;           // "Setting" menu item
  bool watcherDeleteClear = false; // watcher "Delete" and "Clear"
  bool operator==(const PipelineEnabling&) const = default;
};

struct StationServices {
  DisposeFactory& dispose;
  LinkFactory& links;
  PreviewSink* preview = nullptr;  // none in headless runs
};

// What the print worker does after a send, decided by the outcome alone.
struct SendDecision {
  bool recordOk = false;    // printed list "OK", file backed up or deleted
  bool requeue = false;     // back on top of the print queue
  bool pauseQueue = false;  // the print queue pauses (the port or machine could not be opened)
  bool operator==(const SendDecision&) const = default;
};
SendDecision decideAfterSend(SendOutcome outcome);

class Station final {
 public:
  static constexpr std::chrono::milliseconds kTickPeriod{300};
  static constexpr int kTickTimer = 1;

  Station(EventLoop& loop, Clock& clock, PipelineSettings settings, StationServices services);
  ~Station();  // shuts down
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Observers are told about status texts, progress and pauses, in the order
  // they were added; they must outlive the station or be removed first.
  void addObserver(StationObserver& observer);
  void removeObserver(StationObserver& observer);

  JobQueue& watcherList() { return watcherList_; }
  JobQueue& printQueue() { return printQueue_; }
  JobQueue& printedList() { return printedList_; }
  JobQueue& list(PipelineList which);
  // The preview the print worker shows files in (before start()); null: none.
  void setPreview(PreviewSink* preview) { services_.preview = preview; }

  const PipelineSettings& settings() const { return settings_; }
  // Settings copied again; workers already running keep the copy they took.
  void setSettings(PipelineSettings settings);

  // ---- Opening, in this order --------------------------------------------
  // Dispose folder: a dispose that was committed but not finished is
  // finished, unfinished staging is removed (its source is still waiting),
  // pages the send record shows as sent are backed up or deleted, the rest
  // queued with Print_Unfinished 1. Backup folder. Watch folder: scanned;
  // sources the record shows as disposed stay as held rows. With
  // Print_Unfinished 0 the leftovers of both folders are moved into
  // Unfinished_Folder/<timestamp>/ instead: nothing is deleted.
  void openFolders();
  // Watches the watch folder when live and Watcher_Enabled allow it. When
  // the folder cannot be watched, or later goes away, the dispose status
  // line reads "Watcher Dir Fail!" and the folder is looked for every
  // second; when it is back, it is scanned and watched again.
  WatchStatus startWatching();
  void stopWatching();
  bool isWatching() const;
  // Moves the continue folder's files into the watch folder (continuous printing).
  void restoreContinueFiles();
  // The operator chose another watch folder (the caller stores Watcher_Dir).
  WatchStatus changeWatchFolder(const std::string& folder);

  // ---- Timer ---------------------------------------------------------------
  // Starts the station's timer: every kTickPeriod, observers' beforeTick(),
  // then tick().
  void start();
  // One pipeline step: start a dispose, start a send.
  void tick();

  // ---- Commands --------------------------------------------------------------
  bool toggleWatcherPause();  // returns the new state
  // Pauses the queue and stops a running send together: a send stopped
  // here never reaches the machine after the pause is shown.
  bool togglePrintPause();
  // Deletes the row's file and the row (watcher list or print queue).
  void deleteRow(PipelineList which, int row);
  // Deletes every row's file from the top; stops at the first failure.
  void clearList(PipelineList which);
  // Moves a waiting job within its list (watcher list or print queue).
  bool moveJob(PipelineList which, int from, int to);
  // Forgets the send records ("Clear Record").
  void clearPrinted();

  // Stops starting work, stops a running send and dispose and waits for both workers.
  // Nothing is lost: an interrupted job stays in its folder.
  void shutdown();

  // ---- State -----------------------------------------------------------------
  bool watcherPaused() const { return watcherPaused_; }
  bool printPaused() const { return printPaused_; }
  bool disposing() const { return disposing_; }
  bool printing() const { return printing_; }
  bool lastSendSucceeded() const { return lastSendSucceeded_; }
  bool retryingWatch() const { return watchRetrying_; }
  const SendJournal& sendRecord() const { return journal_; }
  bool markerWritten() const { return markerWritten_; }
  bool watcherEnabled() const { return settings_.watcherEnabled && watchFolderUsable_; }
  bool savesPrintedFiles() const { return settings_.savePrintedFile && backupUsable_; }
  PipelineEnabling enabling() const;
  const std::string& currentSource() const { return currentSource_; }
  const std::string& currentPrintFile() const { return currentPrintFile_; }

 private:
  struct DisposeTask;
  struct DisposeReport;
  struct PrintTask;
  struct PrintRecord;
  class PrintOwner;

  struct SourceOutcome;

  PipelineSettings effectiveSettings() const;
  std::string programFolder() const;
  std::string stagingFolder() const;
  void log(const std::string& text);  // status bar part 3, which the headless log shows
  int firstDisposableRow() const;
  void recoverCommits();
  void settleSentPages(std::vector<std::string>& entries);
  int putAside(const std::string& folder, const std::vector<std::string>& entries, const std::string& into);
  void watchLost(int code);
  void startWatchRetry();
  void retryWatch();
  std::string folderOf(PipelineList which) const;
  void post(std::function<void()> step);  // runs on the loop thread while this object lives
  template <typename F>
  void notify(F&& call) {
    auto copy = observers_;  // an observer may remove itself
    for (StationObserver* o : copy) call(*o);
  }

  void runDispose(std::stop_token stop, DisposeTask task);
  DisposeReport finishDispose(const DisposeTask& task, const std::string& timestamp,
                              const std::vector<std::string>& outputs, std::stop_token stop);
  void applyDisposeReport(const DisposeTask& task, const DisposeReport& report);

  void runPrint(std::stop_token stop, PrintTask task);
  SendResult runLink(const PrintTask& task, long long size, PrintOwner& owner);
  void applyPrintRecord(const PrintTask& task, const PrintRecord& record);
  void pausePrintQueue();
  bool writeMarker(const PipelineSettings& s, std::stop_token stop);
  bool moveToBackup(const PipelineSettings& s, const std::string& path, std::string name, std::stop_token stop);
  // Moves the pages of a committed dispose into the dispose folder (or the
  // backup folder when only disposed files are saved), then backs up or
  // deletes the source; a source that stays is recorded as disposed.
  SourceOutcome completeCommit(const PipelineSettings& s, bool backupFallback, const std::string& commitFolder,
                               std::vector<std::string>& barTexts, std::vector<std::string>& pages,
                               std::stop_token stop);
  void moveFolderFiles(const std::string& from, const std::string& to);

  EventLoop& loop_;
  Clock& clock_;
  PipelineSettings settings_;
  StationServices services_;
  std::vector<StationObserver*> observers_;
  JobQueue watcherList_;
  JobQueue printQueue_;
  JobQueue printedList_;
  bool timerStarted_ = false;

  std::atomic<bool> watcherPaused_{false};
  std::atomic<bool> disposing_{false};
  std::atomic<bool> printPaused_{false};
  std::atomic<bool> printing_{false};
  std::atomic<bool> lastSendSucceeded_{false};
  std::atomic<bool> markerWritten_{true};
  std::atomic<bool> stopping_{false};
  bool watchFolderUsable_ = true;
  bool watchRetrying_ = false;
  const int watchRetryTimer_ = EventLoop::privateTimerId();
  SendJournal journal_;
  bool backupUsable_ = true;
  std::string currentSource_;
  std::string currentPrintFile_;

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::shared_ptr<CoalescedProgress> disposeProgress_;
  std::shared_ptr<CoalescedProgress> printProgress_;
  std::unique_ptr<DirectoryWatcher> watcher_;
  std::string watchedFolder_;
  std::jthread disposeWorker_;
  std::jthread printWorker_;
};

}  // namespace plotdesk
