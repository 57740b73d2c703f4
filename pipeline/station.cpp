/*
 * Runs the plot station on one event loop with two worker threads. A timer tick takes the first
 * source in the watch list that is not held and the head of the print queue, and starts at most
 * one dispose (runDispose) and one send (runPrint) at a time. Each worker reports back only
 * through post, which does nothing once the station is destroyed. A dispose writes its pages into
 * a staging folder and commits them with one rename. completeCommit then moves the pages into the
 * dispose folder and backs up or deletes the source, journaling a source it cannot remove. A send
 * journals the page at acceptance, then backs it up or deletes it, and openFolders uses the same
 * journal at start to settle whatever a crash left behind.
 */
#include "pipeline/station.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "pipeline/job_files.h"
#include "pipeline/pipeline_texts.h"
#include "pipeline/watch_list_handler.h"
#include "links/link_registry.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace plotdesk {

namespace txt = pipeline_text;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The link's owner for one send: the send's own stop token (Pause and
// shut-down request stop on it) and the print progress bar.
class Station::PrintOwner final : public LinkOwner {
 public:
  // `accepted` is the step that journals the send; the owner decides only how often it runs.
  PrintOwner(std::stop_token stop, std::shared_ptr<CoalescedProgress> progress, std::function<void()> accepted)
      : stop_(std::move(stop)), progress_(std::move(progress)), accepted_(std::move(accepted)) {}
  std::stop_token stopToken() const override { return stop_; }
  void setProgress(int percent) override { progress_->set(percent); }
  // Once per send, from the link at the machine's confirmation or from the
  // station when the link reports success.
  void jobAccepted() override {
    // exchange makes the callback run at most once: the link may call this at the machine's
    // confirmation and runLink calls it again after an Ok transfer, and the second call finds true
    // and does nothing.
    if (!recorded_.exchange(true)) accepted_();
  }

 private:
  std::stop_token stop_;
  std::shared_ptr<CoalescedProgress> progress_;
  std::function<void()> accepted_;
  // Set by the first jobAccepted and never reset, since each owner serves exactly one send.
  std::atomic<bool> recorded_{false};
};

// Built in tick and moved into the dispose thread, with its own copy of the settings, so
// setSettings on the loop thread cannot change a dispose already running.
struct Station::DisposeTask {
  std::string entry;   // "/part.plt", put back on failure
  std::string source;  // full path
  PipelineSettings settings;
  // Set in tick from savePrintedFile and backupUsable_; completeCommit then deletes the source
  // instead of backing it up, and shows a different bar text.
  bool backupFallback = false;  // backups asked for, but the backup folder is unusable
};

// Filled on the dispose worker and applied on the loop thread by applyDisposeReport.
struct Station::DisposeReport {
  bool ok = false;
  std::string cause;                    // failure text
  std::vector<Job> queued;              // print queue jobs, page order
  std::vector<std::string> barTexts;    // status bar part 3, in order
  bool held = false;                    // the source stays in place, recorded as disposed
};

// committed is true only when the note file was read and parsed as a whole journal line; held is
// true when the source could be neither backed up nor deleted and was journaled instead.
struct Station::SourceOutcome {
  bool committed = false;  // the commit folder could be read
  bool held = false;
};

struct Station::PrintTask {
  std::string entry;     // "/part_20110405_134501_001.plt"
  std::string file;      // full path in the dispose folder
  std::string sizeText;  // "%.2f * %.2f" in mm
  std::string source;    // the plot file it came from
  PipelineSettings settings;
  bool backupFallback = false;
};

// Built on the print worker and applied on the loop thread by applyPrintRecord.
struct Station::PrintRecord {
  bool ok = false;
  std::string cause;  // the file's result on success, the message on failure
  // When true, applyPrintRecord does not put the job back on top of the print queue.
  bool drop = false;  // failure without putting the job back
  std::string peer;   // the machine a failed send could not reach
};

// Maps a link outcome to what runPrint does next. Only Ok counts as sent. OpenFailed differs from
// Failed and Cancelled only in its third field, and any outcome not listed falls through to the
// final return.
SendDecision decideAfterSend(SendOutcome outcome) {
  switch (outcome) {
    case SendOutcome::Ok: return {true, false, false};
    case SendOutcome::OpenFailed: return {false, true, true};
    case SendOutcome::Failed:
    case SendOutcome::Cancelled: break;
  }
  return {false, true, false};
}

namespace {

// "/name" and size text from an engine output item "path;size".
std::pair<std::string, std::string> splitOutputItem(const std::string& item) {
  // The last ';' splits, so a path that contains ';' keeps it: "a;b.plt;10.00 * 20.00" gives path
  // "a;b.plt" and size "10.00 * 20.00". With no ';' the whole item is the path and the size is
  // empty.
  size_t semi = item.rfind(';');
  std::string path = semi == std::string::npos ? item : item.substr(0, semi);
  std::string size = semi == std::string::npos ? std::string() : item.substr(semi + 1);
  return {nameWithSlash(path), size};
}


// Zero-padded to the journal's time format, so month 4 is written "04" and second 1 is written
// "01".
std::string recordTime(const LocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// Collects the engine's output items for runDispose to read after dispose returns. stopRequested
// reads the dispose worker's stop token, so shutdown can end an engine early.
class OutputCollector final : public DisposeOwner {
 public:
  OutputCollector(std::function<void(int)> progress, std::stop_token stop)
      : progress_(std::move(progress)), stop_(std::move(stop)) {}
  void setProgress(int percent) override { progress_(percent); }
  void addOutput(std::string item) override { items.push_back(std::move(item)); }
  bool stopRequested() const override { return stop_.stop_requested(); }
  std::vector<std::string> items;

 private:
  std::function<void(int)> progress_;
  std::stop_token stop_;
};

}  // namespace

// The journal lives in the program folder, which defaults to the dispose folder's parent.
Station::Station(EventLoop& loop, Clock& clock, PipelineSettings settings, StationServices services)
    : loop_(loop),
      clock_(clock),
      settings_(std::move(settings)),
      services_(services),
      journal_(programFolder() + txt::kSendRecordFile) {
  // Deliveries may still be posted when this object is gone: they check.
  auto guarded = [this, alive = std::weak_ptr<int>(alive_)](void (StationObserver::*sink)(int)) {
    // alive is a weak pointer; once the destructor resets alive_, a progress delivery still queued
    // on the loop does nothing.
    return [this, alive, sink](int p) {
      if (alive.lock()) notify([&](StationObserver& o) { (o.*sink)(p); });
    };
  };
  // Both progress bars go through the same guard, each bound to its own observer method.
  disposeProgress_ = std::make_shared<CoalescedProgress>(loop_, guarded(&StationObserver::disposeProgress));
  printProgress_ = std::make_shared<CoalescedProgress>(loop_, guarded(&StationObserver::printProgress));
}

// shutdown joins both workers first, so nothing new can be posted. Resetting alive_ afterwards
// turns any steps already queued on the loop into no-ops.
Station::~Station() {
  shutdown();
  alive_.reset();
}

// An explicit program folder gets a trailing slash; otherwise the folder part of the dispose
// folder is used.
std::string Station::programFolder() const {
  if (!settings_.programFolder.empty()) return withTrailingSlash(settings_.programFolder);
  return std::string(folderPart(settings_.disposeFolder));
}

std::string Station::stagingFolder() const { return settings_.disposeFolder + "/" + txt::kStagingFolder; }

void Station::log(const std::string& text) {
  notify([&](StationObserver& o) { o.setStatusBar(3, text); });
}

// Held rows are skipped. Returns -1 when the list is empty or holds only held sources, which stops
// both tick and enabling from seeing work to do.
int Station::firstDisposableRow() const {
  for (int i = 0; i < watcherList_.size(); ++i) {
    if (watcherList_.at(i).state != JobState::Held) return i;
  }
  return -1;
}

void Station::addObserver(StationObserver& observer) { observers_.push_back(&observer); }

// std::erase removes every copy of the pointer, so an observer added twice is gone after one
// removal.
void Station::removeObserver(StationObserver& observer) { std::erase(observers_, &observer); }

JobQueue& Station::list(PipelineList which) {
  switch (which) {
    case PipelineList::Watcher: return watcherList_;
    case PipelineList::PrintQueue: return printQueue_;
    // Printed is the only remaining value.
    default: return printedList_;
  }
}

void Station::setSettings(PipelineSettings settings) { settings_ = std::move(settings); }

// The copy handed to each worker: settings_ with savePrintedFile and watcherEnabled replaced by
// what savesPrintedFiles() and watcherEnabled() return at this moment.
PipelineSettings Station::effectiveSettings() const {
  PipelineSettings s = settings_;
  s.savePrintedFile = savesPrintedFiles();
  s.watcherEnabled = watcherEnabled();
  return s;
}

// Watch-list entries live in the watch folder; print-queue and printed entries live in the dispose
// folder.
std::string Station::folderOf(PipelineList which) const {
  return which == PipelineList::Watcher ? settings_.watchFolder : settings_.disposeFolder;
}

// Every step a worker sends to the loop goes through here; the weak pointer makes it a no-op after
// the station is destroyed.
void Station::post(std::function<void()> step) {
  loop_.post([alive = std::weak_ptr<int>(alive_), step = std::move(step)] {
    if (alive.lock()) step();
  });
}

// ---- Opening -----------------------------------------------------------------

void Station::openFolders() {
  const PipelineSettings& s = settings_;
  // Loaded first, because settleSentPages and the held check on watch-folder files both read it.
  // An unreadable journal is only logged, and start-up goes on with whatever it holds.
  if (Status loaded = journal_.load(); !loaded.ok()) log("Send record unreadable: " + loaded.error());
  const bool disposeUsable = folderExists(s.disposeFolder) || createFolder(s.disposeFolder).ok();
  // Known before leftovers are settled: they may need the backup folder.
  if (!folderExists(s.backupFolder) && s.live && !createFolder(s.backupFolder).ok()) {
    backupUsable_ = false;
    if (s.savePrintedFile) {
      log("Backup Dir Fail: cannot create '" + s.backupFolder + "'; printed and disposed files are deleted instead");
    }
  }
  // A folder of its own for each start, even two in one second.
  std::string aside = programFolder() + txt::kUnfinishedFolder + "/" + timestampName(clock_.localNow());
  // Tries "_2", "_3" and so on until the name is free. The time is read again each round, so the
  // time part may also move on.
  for (int n = 2; folderExists(aside); ++n) {
    aside = programFolder() + txt::kUnfinishedFolder + "/" + timestampName(clock_.localNow()) + "_" + std::to_string(n);
  }
  int putAsideCount = 0;
  if (disposeUsable) {
    // Commit folders hold whole sets of pages and are finished first; staging holds only a partial
    // dispose, and its source is still waiting in the watch folder.
    recoverCommits();
    // Pages of a dispose that never committed: their source is still waiting.
    if (folderExists(stagingFolder())) (void)deleteTree(stagingFolder());
    auto pages = scanJobs(s.disposeFolder, s.watcherFilter, s.watchSubFolders);
    // Removes already-sent pages from `pages`, so they are neither put aside nor queued again.
    settleSentPages(pages);
    if (!s.printUnfinished) {
      putAsideCount += putAside(s.disposeFolder, pages, aside + "/DisposeFile_Folder");
    } else if (s.live) {
      // Queued with an empty size text. When printUnfinished is set but the station is not live,
      // the pages stay on disk without being listed.
      for (auto& entry : pages) printQueue_.append(queuedJob(entry, "", s.disposeFolder + entry));
      notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::PrintQueue); });
    }
  }
  if (folderExists(s.watchFolder)) {
    if (!s.printUnfinished) {
      // Only what the scan would take goes; other files and folders stay.
      putAsideCount += putAside(s.watchFolder, scanJobs(s.watchFolder, s.watcherFilter, s.watchSubFolders),
                                aside + "/Watcher_Dir");
    }
    // After a put-aside this scan finds only the files that could not be moved; otherwise it finds
    // them all.
    for (auto& entry : scanJobs(s.watchFolder, s.watcherFilter, s.watchSubFolders)) {
      Job job = waitingJob(entry, s.watchFolder + entry);
      auto id = identifyFile(job.source);
      // A source journaled as disposed, with the same size and time, already has its pages queued.
      // It is listed as held so it is shown but never disposed again. A rewritten file has a new
      // identity and is listed as a normal job.
      if (id && journal_.records(JournalKind::Disposed, job.source, *id)) {
        job.state = JobState::Held;
        job.message = txt::kBackupFail;
        log(entry + txt::kDisposedBefore);
      }
      watcherList_.append(std::move(job));
    }
    notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::Watcher); });
  } else if (!createFolder(s.watchFolder).ok()) {
    watchFolderUsable_ = false;
  }
  if (putAsideCount > 0) {
    log(std::to_string(putAsideCount) + " unfinished file" + (putAsideCount == 1 ? "" : "s") + " put aside in " +
        aside);
  }
  // Pruned last, once every leftover has been moved or deleted, so records of files now gone drop
  // out of the rewritten journal.
  if (Status pruned = journal_.prune(); !pruned.ok()) log("Send record not pruned: " + pruned.error());
}

// Each top-level folder whose name starts with the commit prefix was renamed into place, but the
// station stopped before completeCommit finished it. The rfind at position 0 is a starts-with test
// on "/" plus the prefix.
void Station::recoverCommits() {
  const PipelineSettings& s = settings_;
  auto entries = scanFolder(s.disposeFolder, false);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (!e.isFolder || e.relative.rfind(std::string("/") + txt::kCommitPrefix, 0) != 0) continue;
    std::vector<std::string> bar, pages;
    // The default stop token never stops, so the backup pauses run in full during start-up.
    completeCommit(s, s.savePrintedFile && !backupUsable_, s.disposeFolder + e.relative, bar, pages, {});
    log("Finished an interrupted dispose: " + std::to_string(pages.size()) + " page(s)");
    for (const auto& text : bar) log(text);
  }
}

// A page that is still in the dispose folder and has a Sent record with the same identity was
// taken by the machine before a crash. It is backed up or deleted and removed from `entries`. A
// page with a different identity is kept as new work.
void Station::settleSentPages(std::vector<std::string>& entries) {
  const PipelineSettings& s = settings_;
  std::erase_if(entries, [&](const std::string& entry) {
    const std::string path = s.disposeFolder + entry;
    auto id = identifyFile(path);
    if (!id || !journal_.records(JournalKind::Sent, path, *id)) return false;
    // Cut already: finish what its send began instead of cutting it again.
    std::string result;
    if (savesPrintedFiles()) {
      result = moveToBackup(s, path, "", {}) ? txt::kRecordBackupOk : txt::kBackupFail;
    } else {
      result = deleteFile(path).ok() ? txt::kRecordDeleteOk : txt::kRecordDeleteFail;
    }
    log(entry + txt::kSentBefore + result);
    return true;
  });
}

// Keeps sub-folders: entry "/sub/a.plt" goes to into + "/sub/a.plt". folderPart ends in a slash,
// which pop_back removes before the folder is made. A file that fails to move stays where it is,
// is logged, and is not counted.
int Station::putAside(const std::string& folder, const std::vector<std::string>& entries, const std::string& into) {
  int moved = 0;
  for (const auto& entry : entries) {
    const std::string to = into + entry;
    std::string parent(folderPart(to));
    parent.pop_back();
    if (!createFolder(parent).ok() || !moveReplace(folder + entry, to).ok()) {
      log("Cannot put aside " + folder + entry);
      continue;
    }
    ++moved;
  }
  return moved;
}

WatchStatus Station::startWatching() {
  // At most one folder is watched; any retry timer is also cancelled here.
  stopWatching();
  if (!settings_.live || !settings_.watcherEnabled) return {};
  // With no usable folder the call returns a default status and leaves the retry timer to find the
  // folder.
  if (!watchFolderUsable_) {
    // Nothing to watch is no failure of the call, but the operator must see it.
    notify([&](StationObserver& o) { o.setStatusLine(StatusLine::Dispose, txt::kWatcherDirFail); });
    log(std::string(txt::kWatcherDirFail) + " '" + settings_.watchFolder + "' is not a usable folder");
    startWatchRetry();
    return {};
  }
  // Made once and reused across folder changes.
  if (!watcher_) watcher_ = std::make_unique<DirectoryWatcher>(loop_, clock_);
  watcher_->setMode(settings_.watchMode);
  // The handler keeps the list itself: no start or stop notices, no patterns.
  // A new file is listed once its writer has closed it.
  watcher_->setFilterFlags(filter_flag::FileNameOnly | filter_flag::NeverAskHandler |
                           filter_flag::NoStartedNotice | filter_flag::NoStoppedNotice | filter_flag::AddOnClose);
  // The handler appends new files to watcherList_ itself and writes its notes to the status bar
  // through the observers.
  auto handler = std::make_shared<WatchListHandler>(
      watcherList_, [this](int part, const std::string& text) {
        notify([&](StationObserver& o) { o.setStatusBar(part, text); });
      },
      settings_.watchFolder, settings_.watcherFilter);
  const std::string folder = settings_.watchFolder;
  // The folder is captured so that a loss reported for a folder no longer watched, after
  // changeWatchFolder, is ignored.
  handler->onWatchLost([this, alive = std::weak_ptr<int>(alive_), folder](int code) {
    if (alive.lock() && folder == watchedFolder_) watchLost(code);
  });
  WatchStatus status = watcher_->watch(settings_.watchFolder, notify::All, handler, settings_.watchSubFolders);
  // watchedFolder_ is set only on success; stopWatching and isWatching rely on it being empty
  // otherwise.
  if (status.ok()) {
    watchedFolder_ = settings_.watchFolder;
  } else {
    notify([&](StationObserver& o) { o.setStatusLine(StatusLine::Dispose, txt::kWatcherDirFail); });
    log(std::string(txt::kWatcherDirFail) + " " + status.message);
    startWatchRetry();
  }
  return status;
}

// The watch is already gone, so watchedFolder_ is cleared and stopWatching will not try to unwatch
// it. `code` is an errno value, shown through strerror.
void Station::watchLost(int code) {
  watchedFolder_.clear();
  notify([&](StationObserver& o) { o.setStatusLine(StatusLine::Dispose, txt::kWatcherDirFail); });
  log(std::string(txt::kWatcherDirFail) + " '" + settings_.watchFolder + "' is no longer watched: " +
      std::strerror(code));
  startWatchRetry();
}

void Station::startWatchRetry() {
  // The flag keeps a second timer from being started while one runs, and no retry begins once
  // shut-down has started.
  if (watchRetrying_ || stopping_) return;
  watchRetrying_ = true;
  loop_.startTimer(watchRetryTimer_, std::chrono::seconds(1), [this] { retryWatch(); });
}

// Each one-second tick returns at once until the folder exists; the first tick that finds it stops
// the timer and takes over.
void Station::retryWatch() {
  if (!folderExists(settings_.watchFolder)) return;
  loop_.stopTimer(watchRetryTimer_);
  watchRetrying_ = false;
  watchFolderUsable_ = true;
  // Files that arrived while nobody watched.
  for (auto& entry : scanJobs(settings_.watchFolder, settings_.watcherFilter, settings_.watchSubFolders)) {
    // find skips entries already listed, held ones included, so nothing appears twice.
    if (!watcherList_.find(entry)) watcherList_.append(waitingJob(entry, settings_.watchFolder + entry));
  }
  notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::Watcher); });
  // startWatching may fail and start a new retry; the status line is cleared only when it did not.
  if (startWatching().ok() && !watchRetrying_) {
    notify([&](StationObserver& o) { o.setStatusLine(StatusLine::Dispose, ""); });
    log(txt::kWatchStarted);
  }
}

void Station::stopWatching() {
  if (watcher_ && !watchedFolder_.empty()) watcher_->unwatch(watchedFolder_);
  watchedFolder_.clear();
  if (watchRetrying_) {
    loop_.stopTimer(watchRetryTimer_);
    watchRetrying_ = false;
  }
}

bool Station::isWatching() const { return watcher_ && !watchedFolder_.empty() && watcher_->isWatching(watchedFolder_); }

// The continue folder is made whether or not continuePrinting is set. Its files go back to the
// watch folder only on a live station that continues printing.
void Station::restoreContinueFiles() {
  const PipelineSettings& s = settings_;
  if (!folderExists(s.continueFolder) && !createFolder(s.continueFolder).ok()) return;
  if (s.live && s.continuePrinting) moveFolderFiles(s.continueFolder, s.watchFolder);
}

WatchStatus Station::changeWatchFolder(const std::string& folder) {
  if (!settings_.live) return {};
  stopWatching();
  settings_.watchFolder = folder;
  while (settings_.watchFolder.size() > 1 && settings_.watchFolder.back() == '/') settings_.watchFolder.pop_back();
  watchFolderUsable_ = folderExists(settings_.watchFolder);
  // The list is rebuilt from the new folder's contents before watching starts.
  watcherList_.clear();
  for (auto& entry : scanJobs(settings_.watchFolder, settings_.watcherFilter, settings_.watchSubFolders)) {
    watcherList_.append(waitingJob(entry, settings_.watchFolder + entry));
  }
  notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::Watcher); });
  return startWatching();
}

// Moves only the top level's files; sub-folders stay, and a failed move is ignored.
void Station::moveFolderFiles(const std::string& from, const std::string& to) {
  auto entries = scanFolder(from, false);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (!e.isFolder) (void)moveReplace(from + e.relative, to + e.relative);
  }
}

// ---- Tick --------------------------------------------------------------------

void Station::tick() {
  if (stopping_) return;
  // A source is taken off the list before its worker starts. putBack or a failure report puts it
  // back.
  const int row = firstDisposableRow();  // held sources are never disposed again
  if (!watcherPaused_ && row >= 0 && !disposing_) {
    disposing_ = true;
    std::string entry = watcherList_.at(row).entry;
    currentSource_ = settings_.watchFolder + entry;
    watcherList_.remove(row);
    notify([&](StationObserver& o) { o.setStatusLine(StatusLine::Dispose, currentSource_ + txt::kIsDisposing); });
    try {
      // Waits for a worker that has posted its last step but not yet returned, so the assignment
      // below never stops a running thread.
      if (disposeWorker_.joinable()) disposeWorker_.join();
      DisposeTask task{entry, currentSource_, effectiveSettings(), settings_.savePrintedFile && !backupUsable_};
      disposeWorker_ = std::jthread([this, task = std::move(task)](
                                       std::stop_token st) { runDispose(st, task); });
    } catch (const std::system_error&) {
      // The source has already left the list; clearing disposing_ lets the next tick take the next
      // row.
      notify([&](StationObserver& o) { o.showMessage(txt::kDisposeThreadFailId, txt::kPromptCaptionId); });
      disposing_ = false;
    }
  }
  // The transfer marker is written by the print worker at the end of a
  // successful send, before its finished step, so no tick waits on it.
  if (!printPaused_ && !printQueue_.empty() && !printing_) {
    printing_ = true;
    // Reset for each send; only the finished step of this send sets it again.
    markerWritten_ = false;
    Job job = printQueue_.at(0);
    std::string entry = job.entry;
    std::string sizeText = job.sizeText;
    currentPrintFile_ = settings_.disposeFolder + entry;
    printQueue_.remove(0);
    notify([&](StationObserver& o) { o.setStatusLine(StatusLine::Print, entry + txt::kIsPrinting); });
    // Any earlier printed row for the same name goes, so a file shows at most one row after it is
    // resent.
    if (auto row = printedList_.find(nameWithSlash(entry))) printedList_.remove(*row);
    try {
      if (printWorker_.joinable()) printWorker_.join();
      // A new thread is a new stop source: this send's, and no other's.
      PrintTask task{entry, currentPrintFile_, sizeText, job.source, effectiveSettings(),
                     settings_.savePrintedFile && !backupUsable_};
      printWorker_ = std::jthread([this, task = std::move(task)](
                                     std::stop_token st) { runPrint(st, task); });
    } catch (const std::system_error&) {
      notify([&](StationObserver& o) { o.showMessage(txt::kPrintThreadFailId, txt::kPromptCaptionId); });
      printing_ = false;
    }
  }
}

// ---- Dispose worker ----------------------------------------------------------

void Station::runDispose(std::stop_token stop, DisposeTask task) {
  const PipelineSettings& s = task.settings;
  // finished is true when this report ends the dispose. Reports sent with false are followed by a
  // one-second pause and a separate step that clears disposing_.
  auto report = [this, task](DisposeReport r, bool finished) {
    post([this, task, r = std::move(r), finished] {
      applyDisposeReport(task, r);
      if (finished) disposing_ = false;
    });
  };
  // Back in its place in the list, untouched and without a cause.
  auto putBack = [this, &task] {
    // Inserted at the top only if the watch handler has not listed the entry again in the
    // meantime.
    post([this, entry = task.entry] {
      if (!watcherList_.find(entry)) watcherList_.insert(0, waitingJob(entry, settings_.watchFolder + entry));
      notify([&](StationObserver& o) { o.setStatusLine(StatusLine::Dispose, ""); });
      disposing_ = false;
    });
  };
  // Gives the producer time to finish writing the file. A file still being
  // written changes its size or time within a second, so the wait is never
  // shorter; on a polled share this is the only sign of a finished file.
  const auto before = identifyFile(task.source);
  if (!clock_.sleepFor(std::max<std::chrono::seconds>(seconds(s.disposeDelaySeconds), seconds(1)), stop)) {
    // sleepFor returns false when the stop token fires.
    return putBack();  // shutting down: the file stays where it is
  }
  const auto after = identifyFile(task.source);
  // A source gone after the wait is reported as failed, with the file-missing text, rather than
  // put back.
  if (!after) return report({false, txt::kFileMissing, {}, {}}, true);
  if (!before || !(*before == *after)) return putBack();
  if (s.fileCodeConversion && !services_.dispose.convertFileCode(task.source)) {
    return report({false, txt::kConversionFail, {}, {}}, true);
  }
  // The pages are written where no scan looks, and join the dispose folder
  // only once the engine has succeeded: a crash leaves no partial job.
  const std::string staging = s.disposeFolder + "/" + txt::kStagingFolder;
  // Staging left by an earlier failed dispose is removed, so the engine starts with an empty
  // folder.
  if (folderExists(staging)) (void)deleteTree(staging);
  if (!createFolder(staging).ok()) return report({false, txt::kDisposeFail, {}, {}}, true);
  const std::string timestamp = timestampName(clock_.localNow());
  OutputCollector outputs([p = disposeProgress_](int percent) { p->set(percent); }, stop);
  bool ok = false;
  // A factory that returns no engine leaves ok false, which ends as a dispose failure.
  if (auto engine = services_.dispose.create(s.splitAlignType)) {
    ok = engine->dispose({task.source, staging, timestamp}, outputs);
  }
  DisposeReport r;
  if (ok) r = finishDispose(task, timestamp, outputs.items, stop);
  // Any failure, including one inside finishDispose before its rename, removes the staging folder
  // and reports the generic dispose failure.
  if (!r.ok) {
    (void)deleteTree(staging);
    r = {false, txt::kDisposeFail, {}, {}};
  }
  report(std::move(r), false);
  // Keeps disposing_ set for a further second after each finished dispose, so the next one waits
  // at least that long.
  clock_.sleepFor(milliseconds(1000), stop);
  post([this] { disposing_ = false; });
}

Station::DisposeReport Station::finishDispose(const DisposeTask& task, const std::string& timestamp,
                                                const std::vector<std::string>& outputs, std::stop_token stop) {
  const PipelineSettings& s = task.settings;
  const std::string staging = s.disposeFolder + "/" + txt::kStagingFolder;
  DisposeReport r;
  // The commit: the pages and a note naming their source become one folder
  // in one rename. Finished now, or at the next start after a crash.
  auto identity = identifyFile(task.source);
  // A source that vanished after the engine ran fails the dispose with an empty report.
  if (!identity) return r;
  // Records the source's size and time at commit; completeCommit acts on the source only if it
  // still matches.
  JournalEntry note{JournalKind::Disposed, task.source, *identity, timestamp, "queued"};
  const std::string commit = s.disposeFolder + "/" + txt::kCommitPrefix + timestamp;
  // A leftover commit folder with the same timestamp is removed first, so the rename can succeed.
  if (folderExists(commit)) (void)deleteTree(commit);
  // The note is written before the rename, so a commit folder found at start always carries its
  // note.
  if (!writeFileAtomic(staging + "/" + txt::kCommitNote, formatJournalLine(note)).ok() ||
      ::rename(staging.c_str(), commit.c_str()) != 0) {
    return r;
  }
  r.ok = true;
  if (s.continuePrinting) {
    if (folderExists(s.continueFolder) || createFolder(s.continueFolder).ok()) {
      (void)copyFile(task.source, s.continueFolder + nameWithSlash(task.source));
    }
  }
  std::vector<std::string> pages;
  r.held = completeCommit(s, task.backupFallback, commit, r.barTexts, pages, stop).held;
  if (s.saveDisposedFile) return r;  // only the disposed files are kept; nothing is queued
  for (const auto& item : outputs) {
    auto [name, size] = splitOutputItem(item);
    // Only pages that reached the dispose folder are queued, in the engine's order, matched by
    // their "/name".
    if (std::find(pages.begin(), pages.end(), name) != pages.end()) r.queued.push_back(queuedJob(name, size, task.source));
  }
  return r;
}

// Shared by a live dispose and by start-up recovery, and working only from what the commit folder
// holds. Pages are moved out, or backed up when disposed files are saved, and then the source is
// settled. The folder is removed at the end in every case.
Station::SourceOutcome Station::completeCommit(const PipelineSettings& s, bool backupFallback,
                                               const std::string& commitFolder, std::vector<std::string>& barTexts,
                                               std::vector<std::string>& pages, std::stop_token stop) {
  SourceOutcome out;
  JournalEntry note;
  auto text = readFile(commitFolder + "/" + txt::kCommitNote);
  std::string line = text ? *text : std::string();
  // A single trailing newline is stripped before parsing.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  out.committed = text && parseJournalLine(line, note);
  if (auto entries = scanFolder(commitFolder, false)) {
    for (const auto& e : *entries) {  // in name order, which is page order
      if (e.isFolder || e.relative == std::string("/") + txt::kCommitNote) continue;
      if (s.saveDisposedFile) {
        bool saved = moveToBackup(s, commitFolder + e.relative, e.relative, stop);
        barTexts.push_back(saved ? txt::kSavedDisposedOk : txt::kSavedDisposedFail);
      } else if (moveReplace(commitFolder + e.relative, s.disposeFolder + e.relative).ok()) {
        pages.push_back(e.relative);
      }
    }
  }
  if (out.committed) {
    // The source's identity now is compared with the identity in the note.
    auto now = identifyFile(note.path);
    // A different file under the same name is a new job, not this one.
    if (now && *now == note.identity) {
      // The source is backed up only when printed files are saved, the backup folder is usable,
      // fileType is not 5 and disposed files are not saved; in every other case it is deleted.
      const bool backup = s.savePrintedFile && !backupFallback && s.fileType != 5 && !s.saveDisposedFile;
      bool done;
      if (backup) {
        done = moveToBackup(s, note.path, backupSourceName(note.path, note.time), stop);
      } else {
        done = deleteFile(note.path).ok();
      }
      const bool fallback = backupFallback && s.fileType != 5 && !s.saveDisposedFile;
      // For example, savePrintedFile set with an unusable backup folder: the source is deleted and
      // the bar shows the backup-folder failure text; a failed delete or move shows the backup
      // failure.
      barTexts.push_back(!done ? txt::kBackupFail : fallback ? txt::kBackupDirFailDeleted : txt::kBackupOk);
      if (!done) {
        // Its pages are queued: it must never be disposed again.
        if (Status st = journal_.append(note); !st.ok()) barTexts.push_back(st.error());
        out.held = true;
      }
    }
  }
  (void)deleteTree(commitFolder);
  return out;
}

// Runs on the loop thread; a failure clears the dispose status line and puts the source back on
// top.
void Station::applyDisposeReport(const DisposeTask& task, const DisposeReport& r) {
  notify([&](StationObserver& o) { o.setStatusLine(StatusLine::Dispose, ""); });
  if (!r.ok) {
    // Back on top under its own entry name, sub-folder included.
    Job failed = waitingJob(task.entry, task.source);
    failed.state = JobState::DisposeFailed;
    failed.message = r.cause;
    // The watch handler may have listed the entry again; updating that row avoids a second one.
    if (auto row = watcherList_.find(task.entry)) {
      watcherList_.update(*row, std::move(failed));
    } else {
      watcherList_.insert(0, std::move(failed));
    }
    notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::Watcher); });
    return;
  }
  for (const Job& job : r.queued) printQueue_.append(job);
  for (const auto& text : r.barTexts) notify([&](StationObserver& o) { o.setStatusBar(3, text); });
  // The held source is still on disk and may already be listed by the handler; it is added only
  // when it is not.
  if (r.held && !watcherList_.find(task.entry)) {
    // Shown to the operator, never disposed again.
    Job held = waitingJob(task.entry, task.source);
    held.state = JobState::Held;
    held.message = txt::kBackupFail;
    watcherList_.append(std::move(held));
  }
  if (!task.settings.saveDisposedFile) {
    notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::PrintQueue); });
    notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::Watcher); });
  }
}

// An empty name means the file's own name. The backup folder is made if missing and an existing
// file of that name is replaced. Each move is followed by a 100 ms pause that the stop token cuts
// short.
bool Station::moveToBackup(const PipelineSettings& s, const std::string& path, std::string name,
                            std::stop_token stop) {
  if (name.empty()) name = nameWithSlash(path);
  if (!folderExists(s.backupFolder) && !createFolder(s.backupFolder).ok()) return false;
  bool ok = moveReplace(path, s.backupFolder + name).ok();
  clock_.sleepFor(milliseconds(100), stop);
  return ok;
}

// ---- Print worker ------------------------------------------------------------

void Station::runPrint(std::stop_token stop, PrintTask task) {
  const PipelineSettings& s = task.settings;
  auto record = [this, task](PrintRecord r) {
    post([this, task, r = std::move(r)] { applyPrintRecord(task, r); });
  };
  // The worker's last step; clearing printing_ lets the next tick start another send.
  auto finished = [this](bool ok, bool marker) {
    post([this, ok, marker] {
      lastSendSucceeded_ = ok;
      markerWritten_ = marker;
      printing_ = false;
    });
  };
  // A dispose folder removed by hand is made again, so later jobs still work.
  if (!folderExists(s.disposeFolder)) (void)createFolder(s.disposeFolder);
  // A page that is missing, or whose size cannot be read, fails before any link is made; the
  // setting decides whether it goes back on the queue.
  auto size = fileExists(task.file) ? fileSize(task.file) : Result<long long>(fail("missing"));
  const auto identity = identifyFile(task.file);
  if (!size) {
    record({false, txt::kPrintFileMissing, s.dropMissingPrintFile, ""});
    clock_.sleepFor(milliseconds(500), stop);
    return finished(false, false);
  }
  // A pause or shut-down between tick and here puts the job back on top without sending it.
  if (stop.stop_requested()) {
    record({false, txt::kCancelByUser, false, ""});
    clock_.sleepFor(milliseconds(500), stop);
    return finished(false, false);
  }
  // On the disk as soon as the machine has the job, before any wait for the
  // cut's end and before the page moves: after a crash it is never sent again.
  auto recordSent = [&] {
    // A page whose identity could not be read is sent but not journaled.
    if (!identity) return;
    JournalEntry sent{JournalKind::Sent, task.file, *identity, recordTime(clock_.localNow()), txt::kOk};
    // The journal error is logged through post, because observers are called on the loop thread.
    if (Status st = journal_.append(sent); !st.ok()) post([this, e = st.error()] { log(e); });
  };
  PrintOwner owner(stop, printProgress_, recordSent);
  SendResult out = runLink(task, *size, owner);
  SendDecision decision = decideAfterSend(out.outcome);
  if (decision.recordOk) {
    std::string fileResult;
    if (s.savePrintedFile) {
      fileResult = moveToBackup(s, task.file, "", stop) ? txt::kRecordBackupOk : txt::kBackupFail;
    } else if (deleteFile(task.file).ok()) {
      fileResult = task.backupFallback ? txt::kBackupDirFailDeleted : txt::kRecordDeleteOk;
    } else {
      fileResult = txt::kRecordDeleteFail;
    }
    record({true, fileResult, false, ""});
    // A page under 2048 bytes gets an extra 2 s pause: a 1500-byte page waits 2 s plus the
    // transfer delay.
    if (*size < 2048) clock_.sleepFor(milliseconds(2000), stop);
  } else {
    // The queue is paused from the loop thread, without stopping any send, since this one has
    // already ended.
    if (decision.pauseQueue) post([this] { pausePrintQueue(); });
    record({false, out.message, !decision.requeue, out.peer});
  }
  // The transfer delay follows every send, successful or not, before the marker and the finished
  // step.
  clock_.sleepFor(seconds(s.transferDelaySeconds), stop);
  // The marker is written only after a successful send, and its result is reported with the
  // finished step.
  bool marker = decision.recordOk && writeMarker(s, stop);
  finished(decision.recordOk, marker);
}

SendResult Station::runLink(const PrintTask& task, long long size, PrintOwner& owner) {
  const PipelineSettings& s = task.settings;
  const LinkFamily* family = findLinkFamily(s.transferType);
  auto link = services_.links.create({s.transferType, task.file, size}, owner);
  // With no link, or no family known for the transfer type, the send fails with an empty message.
  if (!link || !family) return {SendOutcome::Failed, ""};
  const LinkCapabilities& caps = family->caps;
  const bool showBefore = usesPreview(caps.showBefore, s.printPreview, s.oldProgramMode);
  const bool clearAfter = usesPreview(caps.clearAfter, s.printPreview, s.oldProgramMode);
  if (caps.readinessCheck) {
    // A refusal returns before the preview is shown, so there is nothing to clear.
    if (SendResult r = link->ready(); !r.ok()) return r;
  }
  if (showBefore && services_.preview) services_.preview->show(task.file);
  SendResult out;
  // A stop that came after runPrint's check still cancels before anything is sent.
  if (owner.stopToken().stop_requested()) {
    out = {SendOutcome::Cancelled, txt::kCancelByUser};
  } else {
    out = link->transfer();
  }
  // Journals the send before any wait for the cut's end, for links that did not report acceptance
  // themselves.
  if (out.ok()) owner.jobAccepted();  // links that do not say it earlier
  if (out.ok() && waitsForCutEnd(*family, s.icCutState, s.oldProgramMode)) {
    auto status = [this](const std::string& text) {
      post([this, text] { notify([&](StationObserver& o) { o.setStatusLine(StatusLine::Print, text); }); });
    };
    SendResult cut = link->waitForCutEnd(status);
    // The machine already has the job: a pause that ends the wait must not
    // queue it again, or it would be cut twice.
    if (cut.outcome != SendOutcome::Cancelled) out = cut;
  }
  // Cleared after any outcome of a started send when the family clears its preview afterwards.
  if (clearAfter && services_.preview) services_.preview->clear();
  return out;
}

// Lives in the watch folder. The old marker is deleted, with a 100 ms pause, before a new empty
// file is created. Returns false when the old one cannot be deleted, or when the open or close
// fails.
bool Station::writeMarker(const PipelineSettings& s, std::stop_token stop) {
  // Written fresh each time, so a reader waiting for it sees a new file.
  std::string path = s.watchFolder + "/" + txt::kMarkerFile;
  if (fileExists(path) && !deleteFile(path).ok()) return false;
  clock_.sleepFor(milliseconds(100), stop);
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  return fd && fd.close();
}

// Unlike togglePrintPause it requests no stop; it is posted only after the send has ended.
void Station::pausePrintQueue() {
  printPaused_ = true;
  notify([&](StationObserver& o) { o.printPauseChanged(true); });
  notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::PrintQueue); });
}

void Station::applyPrintRecord(const PrintTask& task, const PrintRecord& r) {
  const std::string name = nameWithSlash(task.entry);
  // One "Fail" row per file: a new attempt replaces it.
  if (auto row = printedList_.find(name); row && printedList_.at(*row).state == JobState::SendFailed) {
    printedList_.remove(*row);
  }
  notify([&](StationObserver& o) { o.setStatusLine(StatusLine::Print, ""); });
  LocalTime t = clock_.localNow();
  char time[64];
  // Minute precision, unlike the journal's seconds.
  std::snprintf(time, sizeof time, "%04d-%02d-%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute);
  Job record = queuedJob(name, task.sizeText, task.source);
  record.state = r.ok ? JobState::Sent : JobState::SendFailed;
  record.message = r.cause;
  record.peer = r.peer;
  record.timeText = time;
  record.finished = clock_.wallNow();
  if (r.ok) {
    printedList_.append(std::move(record));
    char count[64];
    // The count covers every row of the printed list, failed rows included.
    std::snprintf(count, sizeof count, txt::kPrintedFiles, printedList_.size());
    notify([&](StationObserver& o) { o.setStatusBar(2, count); });
  } else {
    // Back on top under its own entry name, with its size text.
    if (!r.drop) printQueue_.insert(0, queuedJob(task.entry, task.sizeText, task.source));
    printedList_.append(std::move(record));
  }
  notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::PrintQueue); });
  const PipelineSettings& s = settings_;
  // Once the queue is empty, files in the continue folder go back to the watch folder.
  if (s.continuePrinting && s.live && printQueue_.empty()) moveFolderFiles(s.continueFolder, s.watchFolder);
}

// ---- Commands ----------------------------------------------------------------

bool Station::toggleWatcherPause() {
  watcherPaused_ = !watcherPaused_;
  notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::Watcher); });
  return watcherPaused_;
}

bool Station::togglePrintPause() {
  bool paused = !printPaused_;
  printPaused_ = paused;
  // Only a pause stops the send; resuming never undoes that stop.
  if (paused) printWorker_.request_stop();
  notify([&](StationObserver& o) { o.printPauseChanged(paused); });
  notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::PrintQueue); });
  return paused;
}

void Station::deleteRow(PipelineList which, int row) {
  if (which == PipelineList::Printed) return;
  JobQueue& l = list(which);
  if (row < 0 || row >= l.size()) return;
  const StatusLine line = which == PipelineList::Watcher ? StatusLine::Dispose : StatusLine::Print;
  const std::string entry = l.at(row).entry;
  notify([&](StationObserver& o) { o.setStatusLine(line, entry + txt::kIsDeleting); });
  // The row is removed even when the file cannot be deleted; the status line shows which happened.
  bool deleted = deleteFile(folderOf(which) + entry).ok();
  l.remove(row);
  notify([&](StationObserver& o) { o.setStatusLine(line, entry + (deleted ? txt::kIsDeleted : txt::kDeleteFail)); });
  notify([&](StationObserver& o) { o.listStatusChanged(which); });
}

void Station::clearList(PipelineList which) {
  if (which == PipelineList::Printed) return;
  JobQueue& l = list(which);
  const StatusLine line = which == PipelineList::Watcher ? StatusLine::Dispose : StatusLine::Print;
  auto status = [&](const std::string& text) { notify([&](StationObserver& o) { o.setStatusLine(line, text); }); };
  // Stops at the first file that cannot be deleted, leaving it and the rows after it listed. Only
  // the watch list shows a per-file deleted line.
  while (!l.empty()) {
    const std::string entry = l.at(0).entry;
    status(entry + txt::kIsDeleting);
    if (!deleteFile(folderOf(which) + entry).ok()) {
      status(entry + txt::kDeleteFail);
      break;
    }
    l.remove(0);
    if (which == PipelineList::Watcher) status(entry + txt::kIsDeleted);
  }
  notify([&](StationObserver& o) { o.listStatusChanged(which); });
}

bool Station::moveJob(PipelineList which, int from, int to) {
  // The printed list cannot be reordered.
  if (which == PipelineList::Printed) return false;
  return list(which).move(from, to);
}

void Station::clearPrinted() {
  printedList_.clear();
  notify([&](StationObserver& o) { o.listStatusChanged(PipelineList::Printed); });
}

void Station::start() {
  // A second call does nothing. Each tick first lets the observers call beforeTick, then runs
  // tick.
  if (timerStarted_) return;
  timerStarted_ = true;
  loop_.startTimer(kTickTimer, kTickPeriod, [this] {
    notify([](StationObserver& o) { o.beforeTick(); });
    tick();
  });
}

PipelineEnabling Station::enabling() const {
  PipelineEnabling e;
  // The watch folder may change only while nothing of it is pending, or while paused.
  bool watcherSideIdle = (!disposing_ && firstDisposableRow() < 0) || watcherPaused_;
  bool printSideIdle = (!printing_ && printQueue_.empty()) || printPaused_;
  e.chooseWatchFolder = watcherSideIdle;
  e.settings = watcherSideIdle && printSideIdle;
  e.watcherDeleteClear = !disposing_ && !watcherList_.empty() && watcherPaused_;
  return e;
}

// ---- Shut-down ---------------------------------------------------------------

void Station::shutdown() {
  // Only the first call proceeds. The tick timer stops first, so no new worker starts.
  if (stopping_.exchange(true)) return;
  if (timerStarted_) loop_.stopTimer(kTickTimer);
  stopWatching();  // and the search for a vanished watch folder
  // Both workers are asked to stop before either is joined, so they wind down together.
  disposeWorker_.request_stop();
  printWorker_.request_stop();
  if (disposeWorker_.joinable()) disposeWorker_.join();
  // Steps they already posted may still sit on the loop; they run only while alive_ lives.
  if (printWorker_.joinable()) printWorker_.join();
}

}  // namespace plotdesk
