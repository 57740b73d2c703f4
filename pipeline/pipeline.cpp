/*
 * Moves plot files from the watch folder to the plotter in two stages. A dispose worker runs the
 * engine that writes page files into the dispose folder and queues them; a print worker sends each
 * queued page over a link and records the result in the printed list. tick runs on the event loop
 * and starts at most one worker of each kind, guarded by disposing_ and printing_. Workers never
 * touch the lists directly: they post their results through post, which drops a step once the
 * Pipeline is gone, and those steps clear the busy flags. Pause and shutdown reach a send through
 * its jthread's stop token, which every worker sleep also takes.
 */
#include "pipeline/pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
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
class Pipeline::PrintOwner final : public LinkOwner {
 public:
  // Holds the jthread's own stop token, so togglePrintPause and shutdown cancel only the send
  // running in that thread.
  PrintOwner(std::stop_token stop, std::shared_ptr<CoalescedProgress> progress)
      : stop_(std::move(stop)), progress_(std::move(progress)) {}
  std::stop_token stopToken() const override { return stop_; }
  void setProgress(int percent) override { progress_->set(percent); }

 private:
  std::stop_token stop_;
  std::shared_ptr<CoalescedProgress> progress_;
};

struct Pipeline::DisposeTask {
  std::string entry;   // "/part.plt", put back on failure
  std::string source;  // full path
  PipelineSettings settings;
};

struct Pipeline::DisposeReport {
  bool ok = false;
  std::string cause;                    // failure text
  std::vector<ListModel::Row> queued;   // print queue rows, page order
  std::vector<std::string> barTexts;    // status bar part 3, in order
};

struct Pipeline::PrintTask {
  std::string entry;     // "/part_20110405_134501_001.plt"
  std::string file;      // full path in the dispose folder
  std::string sizeText;  // print queue column 1
  PipelineSettings settings;
};

struct Pipeline::PrintRecord {
  bool ok = false;
  std::string cause;  // column 3: file result on success, message on failure
  bool drop = false;  // failure without putting the job back
};

// Only Ok gives a successful record. OpenFailed differs from Failed and Cancelled only in its
// third field.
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
  // The split is at the last ';', so a path containing ';' keeps it. With no ';' the whole item is
  // the path and the size text is empty.
  size_t semi = item.rfind(';');
  std::string path = semi == std::string::npos ? item : item.substr(0, semi);
  std::string size = semi == std::string::npos ? std::string() : item.substr(semi + 1);
  return {nameWithSlash(path), size};
}

std::string outputPath(const std::string& item) {
  size_t semi = item.rfind(';');
  return semi == std::string::npos ? item : item.substr(0, semi);
}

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

Pipeline::Pipeline(EventLoop& loop, Clock& clock, PipelineSettings settings, PipelineServices services,
                   PipelineView& view)
    : loop_(loop), clock_(clock), settings_(std::move(settings)), services_(services), view_(view) {
  // Deliveries may still be posted when this object is gone: they check.
  auto guarded = [this, alive = std::weak_ptr<int>(alive_)](void (PipelineView::*sink)(int)) {
    return [this, alive, sink](int p) {
      if (alive.lock()) (view_.*sink)(p);
    };
  };
  disposeProgress_ = std::make_shared<CoalescedProgress>(loop_, guarded(&PipelineView::disposeProgress));
  printProgress_ = std::make_shared<CoalescedProgress>(loop_, guarded(&PipelineView::printProgress));
}

// shutdown joins both workers first. Resetting alive_ then turns every step still queued on the
// loop into a no-op.
Pipeline::~Pipeline() {
  shutdown();
  alive_.reset();
}

ListModel& Pipeline::list(PipelineList which) {
  switch (which) {
    case PipelineList::Watcher: return watcherList_;
    case PipelineList::PrintQueue: return printQueue_;
    default: return printedList_;
  }
}

void Pipeline::setSettings(PipelineSettings settings) { settings_ = std::move(settings); }

// Workers receive this copy, so a settings change while they run leaves the job in hand
// unaffected. The two runtime switches override the stored values.
PipelineSettings Pipeline::effectiveSettings() const {
  PipelineSettings s = settings_;
  s.savePrintedFile = savesPrintedFiles();
  s.watcherEnabled = watcherEnabled();
  return s;
}

std::string Pipeline::folderOf(PipelineList which) const {
  return which == PipelineList::Watcher ? settings_.watchFolder : settings_.disposeFolder;
}

// The weak pointer is taken when the step is posted; if the Pipeline is destroyed before the loop
// runs the step, it is skipped.
void Pipeline::post(std::function<void()> step) {
  loop_.post([alive = std::weak_ptr<int>(alive_), step = std::move(step)] {
    if (alive.lock()) step();
  });
}

// ---- Opening -----------------------------------------------------------------

void Pipeline::openFolders() {
  const PipelineSettings& s = settings_;
  if (folderExists(s.disposeFolder) || createFolder(s.disposeFolder).ok()) {
    // Pages left in the dispose folder from an earlier run are queued again, with an empty size
    // text.
    if (s.live && s.printUnfinished) {
      for (auto& entry : scanJobs(s.disposeFolder, s.watcherFilter, s.watchSubFolders)) {
        printQueue_.append({entry, ""});
      }
      view_.listStatusChanged(PipelineList::PrintQueue);
    }
  }
  // A backup folder that cannot be created marks backups unusable only in live mode.
  if (!folderExists(s.backupFolder) && s.live && !createFolder(s.backupFolder).ok()) backupUsable_ = false;
  if (folderExists(s.watchFolder)) {
    // Without printUnfinished the leftovers are deleted first, so the second scan lists only files
    // that could not be deleted or that arrived meanwhile.
    if (!s.printUnfinished) {
      // Only what the scan would take goes; other files and folders stay.
      for (auto& entry : scanJobs(s.watchFolder, s.watcherFilter, s.watchSubFolders)) {
        (void)deleteFile(s.watchFolder + entry);
      }
    }
    for (auto& entry : scanJobs(s.watchFolder, s.watcherFilter, s.watchSubFolders)) {
      watcherList_.append({entry, ""});
    }
    view_.listStatusChanged(PipelineList::Watcher);
  } else if (!createFolder(s.watchFolder).ok()) {
    watchFolderUsable_ = false;
  }
}

WatchStatus Pipeline::startWatching() {
  // Stopping first keeps at most one folder watched. watchedFolder_ is set only when watching
  // succeeds, which stopWatching and isWatching rely on.
  stopWatching();
  if (!settings_.live || !watcherEnabled()) return {};
  if (!watcher_) watcher_ = std::make_unique<DirectoryWatcher>(loop_, clock_);
  watcher_->setMode(settings_.watchMode);
  // The handler keeps the list itself: no start or stop notices, no patterns.
  watcher_->setFilterFlags(filter_flag::FileNameOnly | filter_flag::NeverAskHandler |
                           filter_flag::NoStartedNotice | filter_flag::NoStoppedNotice);
  auto handler = std::make_shared<WatchListHandler>(watcherList_, view_, settings_.watchFolder,
                                                    settings_.watcherFilter);
  WatchStatus status = watcher_->watch(settings_.watchFolder, notify::All, handler, settings_.watchSubFolders);
  if (status.ok()) {
    watchedFolder_ = settings_.watchFolder;
  } else {
    view_.setStatusLine(StatusLine::Dispose, txt::kWatcherDirFail);
  }
  return status;
}

void Pipeline::stopWatching() {
  if (watcher_ && !watchedFolder_.empty()) watcher_->unwatch(watchedFolder_);
  watchedFolder_.clear();
}

bool Pipeline::isWatching() const { return watcher_ && !watchedFolder_.empty() && watcher_->isWatching(watchedFolder_); }

void Pipeline::restoreContinueFiles() {
  const PipelineSettings& s = settings_;
  if (!folderExists(s.continueFolder) && !createFolder(s.continueFolder).ok()) return;
  if (s.live && s.continuePrinting) moveFolderFiles(s.continueFolder, s.watchFolder);
}

WatchStatus Pipeline::changeWatchFolder(const std::string& folder) {
  if (!settings_.live) return {};
  stopWatching();
  settings_.watchFolder = folder;
  while (settings_.watchFolder.size() > 1 && settings_.watchFolder.back() == '/') settings_.watchFolder.pop_back();
  watchFolderUsable_ = folderExists(settings_.watchFolder);
  watcherList_.clear();
  for (auto& entry : scanJobs(settings_.watchFolder, settings_.watcherFilter, settings_.watchSubFolders)) {
    watcherList_.append({entry, ""});
  }
  view_.listStatusChanged(PipelineList::Watcher);
  return startWatching();
}

void Pipeline::moveFolderFiles(const std::string& from, const std::string& to) {
  auto entries = scanFolder(from, false);
  if (!entries) return;
  for (const auto& e : *entries) {
    // Folder entries are skipped, and a failed move is ignored, leaving that file where it was.
    if (!e.isFolder) (void)moveReplace(from + e.relative, to + e.relative);
  }
}

// ---- Tick --------------------------------------------------------------------

void Pipeline::tick() {
  if (stopping_) return;
  // disposing_ is set before the thread starts and cleared only by a posted step, so the next
  // dispose waits for the previous one's report.
  if (!watcherPaused_ && !watcherList_.empty() && !disposing_) {
    disposing_ = true;
    std::string entry = watcherList_.cell(0, 0);
    currentSource_ = settings_.watchFolder + entry;
    // The entry leaves the list now. applyDisposeReport or the shut-down path puts it back when
    // the dispose does not complete.
    watcherList_.remove(0);
    view_.setStatusLine(StatusLine::Dispose, currentSource_ + txt::kIsDisposing);
    try {
      // Assigning to a jthread that is still joinable requests stop on it and joins it, so the
      // previous worker has finished before this one starts.
      disposeWorker_ = std::jthread([this, task = DisposeTask{entry, currentSource_, effectiveSettings()}](
                                       std::stop_token st) { runDispose(st, task); });
    } catch (const std::system_error&) {
      view_.showMessage(txt::kDisposeThreadFailId, txt::kPromptCaptionId);
      disposing_ = false;
    }
  }
  // The transfer marker is written by the print worker at the end of a
  // successful send, before its finished step, so no tick waits on it.
  if (!printPaused_ && !printQueue_.empty() && !printing_) {
    printing_ = true;
    markerWritten_ = false;
    std::string entry = printQueue_.cell(0, 0);
    std::string sizeText = printQueue_.cell(0, 1);
    currentPrintFile_ = settings_.disposeFolder + entry;
    printQueue_.remove(0);
    view_.setStatusLine(StatusLine::Print, entry + txt::kIsPrinting);
    // An earlier row for the same page name is dropped before the send starts.
    if (auto row = printedList_.findName(nameWithSlash(entry))) printedList_.remove(*row);
    try {
      // The previous send has already posted its finished step, so this join waits only for its
      // thread to return.
      if (printWorker_.joinable()) printWorker_.join();
      // A new thread is a new stop source: this send's, and no other's.
      printWorker_ = std::jthread([this, task = PrintTask{entry, currentPrintFile_, sizeText, effectiveSettings()}](
                                     std::stop_token st) { runPrint(st, task); });
    } catch (const std::system_error&) {
      view_.showMessage(txt::kPrintThreadFailId, txt::kPromptCaptionId);
      printing_ = false;
    }
  }
}

// ---- Dispose worker ----------------------------------------------------------

void Pipeline::runDispose(std::stop_token stop, DisposeTask task) {
  const PipelineSettings& s = task.settings;
  // finished is true only for the early failures; on the main path disposing_ is cleared by a
  // later step.
  auto report = [this, task](DisposeReport r, bool finished) {
    post([this, task, r = std::move(r), finished] {
      applyDisposeReport(task, r);
      if (finished) disposing_ = false;
    });
  };
  // Gives the producer time to finish writing the file.
  if (!clock_.sleepFor(seconds(s.disposeDelaySeconds), stop)) {
    // Shutting down: the file stays where it is and is listed again.
    post([this, entry = task.entry] {
      // The entry is not added a second time if it was listed again meanwhile.
      if (!watcherList_.findName(entry)) watcherList_.insert(0, {entry, ""});
      view_.setStatusLine(StatusLine::Dispose, "");
      disposing_ = false;
    });
    return;
  }
  if (!fileExists(task.source)) return report({false, txt::kFileMissing, {}, {}}, true);
  if (s.fileCodeConversion && !services_.dispose.convertFileCode(task.source)) {
    return report({false, txt::kConversionFail, {}, {}}, true);
  }
  const std::string timestamp = timestampName(clock_.localNow());
  OutputCollector outputs([p = disposeProgress_](int percent) { p->set(percent); }, stop);
  bool ok = false;
  if (auto engine = services_.dispose.create(s.splitAlignType)) {
    ok = engine->dispose({task.source, s.disposeFolder, timestamp}, outputs);
  }
  DisposeReport r;
  if (ok) {
    r = finishDispose(task, timestamp, outputs.items, stop);
  } else {
    // Pages written before the failure would be sent as a partial job at
    // the next start; the source stays and is disposed again.
    for (const auto& item : outputs.items) (void)deleteFile(outputPath(item));
    r = {false, txt::kDisposeFail, {}, {}};
  }
  // The report and the busy-flag reset are separate posts. The next dispose therefore starts at
  // least a second after the result is shown, unless stop is requested.
  report(std::move(r), false);
  clock_.sleepFor(milliseconds(1000), stop);
  post([this] { disposing_ = false; });
}

Pipeline::DisposeReport Pipeline::finishDispose(const DisposeTask& task, const std::string& timestamp,
                                                const std::vector<std::string>& outputs, std::stop_token stop) {
  const PipelineSettings& s = task.settings;
  DisposeReport r;
  r.ok = true;
  // The continue copy is made before the source is moved or deleted below.
  if (s.continuePrinting) {
    if (folderExists(s.continueFolder) || createFolder(s.continueFolder).ok()) {
      (void)copyFile(task.source, s.continueFolder + nameWithSlash(task.source));
    }
  }
  if (s.saveDisposedFile) {
    // Only the disposed files are kept; nothing is queued.
    for (const auto& item : outputs) {
      std::string name = splitOutputItem(item).first;
      bool saved = moveToBackup(s, s.disposeFolder + name, name, stop);
      r.barTexts.push_back(saved ? txt::kSavedDisposedOk : txt::kSavedDisposedFail);
    }
    r.barTexts.push_back(deleteFile(task.source).ok() ? txt::kBackupOk : txt::kBackupFail);
    return r;
  }
  for (const auto& item : outputs) {
    auto [name, size] = splitOutputItem(item);
    r.queued.push_back({name, size});
  }
  // With fileType 5 the source is deleted even when printed files are saved.
  if (s.savePrintedFile && s.fileType != 5) {
    bool moved = moveToBackup(s, task.source, backupSourceName(task.source, timestamp), stop);
    r.barTexts.push_back(moved ? txt::kBackupOk : txt::kBackupFail);
  } else {
    r.barTexts.push_back(deleteFile(task.source).ok() ? txt::kBackupOk : txt::kBackupFail);
  }
  return r;
}

void Pipeline::applyDisposeReport(const DisposeTask& task, const DisposeReport& r) {
  view_.setStatusLine(StatusLine::Dispose, "");
  // On failure, column 1 of the entry's row carries the cause; an entry no longer listed goes back
  // on top.
  if (!r.ok) {
    // Back on top under its own entry name, sub-folder included.
    if (auto row = watcherList_.findName(task.entry)) {
      watcherList_.setCell(*row, 1, r.cause);
    } else {
      watcherList_.insert(0, {task.entry, r.cause});
    }
    view_.listStatusChanged(PipelineList::Watcher);
    return;
  }
  for (const auto& row : r.queued) printQueue_.append(row);
  for (const auto& text : r.barTexts) view_.setStatusBar(3, text);
  if (!task.settings.saveDisposedFile) {
    view_.listStatusChanged(PipelineList::PrintQueue);
    view_.listStatusChanged(PipelineList::Watcher);
  }
}

bool Pipeline::moveToBackup(const PipelineSettings& s, const std::string& path, std::string name,
                            std::stop_token stop) {
  // An empty name uses the file's own name. A stop request shortens the pause after the move.
  if (name.empty()) name = nameWithSlash(path);
  if (!folderExists(s.backupFolder) && !createFolder(s.backupFolder).ok()) return false;
  bool ok = moveReplace(path, s.backupFolder + name).ok();
  clock_.sleepFor(milliseconds(100), stop);
  return ok;
}

// ---- Print worker ------------------------------------------------------------

void Pipeline::runPrint(std::stop_token stop, PrintTask task) {
  const PipelineSettings& s = task.settings;
  auto record = [this, task](PrintRecord r) {
    post([this, task, r = std::move(r)] { applyPrintRecord(task, r); });
  };
  auto finished = [this](bool ok, bool marker) {
    post([this, ok, marker] {
      lastSendSucceeded_ = ok;
      markerWritten_ = marker;
      printing_ = false;
    });
  };
  // A missing file and an unreadable size both end here; dropMissingPrintFile decides whether the
  // job returns to the queue.
  auto size = fileExists(task.file) ? fileSize(task.file) : Result<long long>(fail("missing"));
  if (!size) {
    record({false, txt::kPrintFileMissing, s.dropMissingPrintFile});
    clock_.sleepFor(milliseconds(500), stop);
    return finished(false, false);
  }
  // A pause requested before the send starts records a cancellation and puts the job back, since
  // drop is false.
  if (stop.stop_requested()) {
    record({false, txt::kCancelByUser, false});
    clock_.sleepFor(milliseconds(500), stop);
    return finished(false, false);
  }
  PrintOwner owner(stop, printProgress_);
  SendResult out = runLink(task, *size, owner);
  SendDecision decision = decideAfterSend(out.outcome);
  if (decision.recordOk) {
    std::string fileResult;
    if (s.savePrintedFile) {
      fileResult = moveToBackup(s, task.file, "", stop) ? txt::kRecordBackupOk : txt::kBackupFail;
    } else {
      fileResult = deleteFile(task.file).ok() ? txt::kRecordDeleteOk : txt::kRecordDeleteFail;
    }
    record({true, fileResult, false});
    // Files under 2048 bytes wait an extra 2 s after a successful send.
    if (*size < 2048) clock_.sleepFor(milliseconds(2000), stop);
  } else {
    // The pause is posted before the record, so on the loop the queue is paused before the failed
    // job is reinserted.
    if (decision.pauseQueue) post([this] { pausePrintQueue(); });
    record({false, out.message, !decision.requeue});
  }
  clock_.sleepFor(seconds(s.transferDelaySeconds), stop);
  // The marker is written only after a successful send and the transfer delay. finished then
  // clears printing_.
  bool marker = decision.recordOk && writeMarker(s, stop);
  finished(decision.recordOk, marker);
}

SendResult Pipeline::runLink(const PrintTask& task, long long size, PrintOwner& owner) {
  const PipelineSettings& s = task.settings;
  const LinkFamily* family = findLinkFamily(s.transferType);
  auto link = services_.links.create({s.transferType, task.file, size}, owner);
  // An unknown transfer type, or a link that cannot be made, fails with an empty message.
  if (!link || !family) return {SendOutcome::Failed, ""};
  const LinkCapabilities& caps = family->caps;
  const bool showBefore = usesPreview(caps.showBefore, s.printPreview, s.oldProgramMode);
  const bool clearAfter = usesPreview(caps.clearAfter, s.printPreview, s.oldProgramMode);
  if (caps.readinessCheck) {
    // A failed readiness check returns before the preview is shown, so there is nothing to clear.
    if (SendResult r = link->ready(); !r.ok()) return r;
  }
  if (showBefore && services_.preview) services_.preview->show(task.file);
  SendResult out;
  // A stop requested between the readiness check and the transfer skips the transfer.
  if (owner.stopToken().stop_requested()) {
    out = {SendOutcome::Cancelled, txt::kCancelByUser};
  } else {
    out = link->transfer();
  }
  if (out.ok() && waitsForCutEnd(*family, s.icCutState, s.oldProgramMode)) {
    auto status = [this](const std::string& text) {
      post([this, text] { view_.setStatusLine(StatusLine::Print, text); });
    };
    SendResult cut = link->waitForCutEnd(status);
    // The machine already has the job: a pause that ends the wait must not
    // queue it again, or it would be cut twice.
    if (cut.outcome != SendOutcome::Cancelled) out = cut;
  }
  if (clearAfter && services_.preview) services_.preview->clear();
  return out;
}

bool Pipeline::writeMarker(const PipelineSettings& s, std::stop_token stop) {
  // Written fresh each time, so a reader waiting for it sees a new file.
  std::string path = s.watchFolder + "/" + txt::kMarkerFile;
  // An old marker that cannot be deleted fails the write. The new file is created empty, and a
  // failed close also counts as failure.
  if (fileExists(path) && !deleteFile(path).ok()) return false;
  clock_.sleepFor(milliseconds(100), stop);
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  return fd && fd.close();
}

void Pipeline::pausePrintQueue() {
  printPaused_ = true;
  view_.printPauseChanged(true);
  view_.listStatusChanged(PipelineList::PrintQueue);
}

void Pipeline::applyPrintRecord(const PrintTask& task, const PrintRecord& r) {
  const std::string name = nameWithSlash(task.entry);
  // One "Fail" row per file: a new attempt replaces it.
  if (auto row = printedList_.findName(name); row && printedList_.cell(*row, 1) == txt::kFail) {
    printedList_.remove(*row);
  }
  view_.setStatusLine(StatusLine::Print, "");
  LocalTime t = clock_.localNow();
  char time[64];
  // Local time to the minute, each field zero-padded.
  std::snprintf(time, sizeof time, "%04d-%02d-%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute);
  if (r.ok) {
    printedList_.append({name, txt::kOk, time, r.cause});
    char count[64];
    std::snprintf(count, sizeof count, txt::kPrintedFiles, printedList_.rowCount());
    view_.setStatusBar(2, count);
  } else {
    // Back on top under its own entry name, with its size text.
    if (!r.drop) printQueue_.insert(0, {task.entry, task.sizeText});
    printedList_.append({name, txt::kFail, time, r.cause});
  }
  view_.listStatusChanged(PipelineList::PrintQueue);
  const PipelineSettings& s = settings_;
  // Continue-folder files return to the watch folder only once the print queue has drained.
  if (s.continuePrinting && s.live && printQueue_.empty()) moveFolderFiles(s.continueFolder, s.watchFolder);
}

// ---- Commands ----------------------------------------------------------------

bool Pipeline::toggleWatcherPause() {
  watcherPaused_ = !watcherPaused_;
  view_.listStatusChanged(PipelineList::Watcher);
  return watcherPaused_;
}

bool Pipeline::togglePrintPause() {
  bool paused = !printPaused_;
  printPaused_ = paused;
  // Only a pause stops the send; resuming never undoes that stop.
  if (paused) printWorker_.request_stop();
  view_.printPauseChanged(paused);
  view_.listStatusChanged(PipelineList::PrintQueue);
  return paused;
}

void Pipeline::deleteRow(PipelineList which, int row) {
  if (which == PipelineList::Printed) return;
  ListModel& l = list(which);
  if (row < 0 || row >= l.rowCount()) return;
  const StatusLine line = which == PipelineList::Watcher ? StatusLine::Dispose : StatusLine::Print;
  const std::string entry = l.cell(row, 0);
  view_.setStatusLine(line, entry + txt::kIsDeleting);
  // The row is removed even when the file could not be deleted; only the status line shows the
  // difference.
  bool deleted = deleteFile(folderOf(which) + entry).ok();
  l.remove(row);
  view_.setStatusLine(line, entry + (deleted ? txt::kIsDeleted : txt::kDeleteFail));
  view_.listStatusChanged(which);
}

void Pipeline::clearList(PipelineList which) {
  if (which == PipelineList::Printed) return;
  ListModel& l = list(which);
  const StatusLine line = which == PipelineList::Watcher ? StatusLine::Dispose : StatusLine::Print;
  while (!l.empty()) {
    ListModel::Row row = l.row(0);
    view_.setStatusLine(line, row[0] + txt::kIsDeleting);
    // Clearing stops at the first file that cannot be deleted, leaving it and every row after it
    // listed.
    if (!deleteFile(folderOf(which) + row[0]).ok()) {
      view_.setStatusLine(line, row[0] + txt::kDeleteFail);
      break;
    }
    l.remove(0);
    if (which == PipelineList::Watcher) view_.setStatusLine(line, row[0] + txt::kIsDeleted);
  }
  view_.listStatusChanged(which);
}

PipelineEnabling Pipeline::enabling() const {
  PipelineEnabling e;
  // The watch folder may change only while nothing of it is pending, or while paused.
  bool watcherSideIdle = (!disposing_ && watcherList_.empty()) || watcherPaused_;
  bool printSideIdle = (!printing_ && printQueue_.empty()) || printPaused_;
  e.chooseWatchFolder = watcherSideIdle;
  e.settings = watcherSideIdle && printSideIdle;
  e.watcherDeleteClear = !disposing_ && !watcherList_.empty() && watcherPaused_;
  return e;
}

// ---- Shut-down ---------------------------------------------------------------

void Pipeline::shutdown() {
  // exchange makes any later call, such as the destructor's after an explicit shutdown, return at
  // once.
  if (stopping_.exchange(true)) return;
  stopWatching();
  // Stop is requested on both workers before either join, so both of their sleeps end early.
  disposeWorker_.request_stop();
  printWorker_.request_stop();
  if (disposeWorker_.joinable()) disposeWorker_.join();
  if (printWorker_.joinable()) printWorker_.join();
}

}  // namespace plotdesk
