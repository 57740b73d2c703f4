/*
 * Turns watch folder events into changes of the watcher list. Each path is cut down to an entry,
 * the part after the folder with its leading slash, so folder "/w" and path "/w/a.plt" give
 * "/a.plt" and the job's source is folder plus entry again. Added, removed and renamed paths
 * append, drop or rewrite rows, and any change writes the row count to status bar part 0. Watch
 * start and stop go to part 3, and read errors go only to the callback given to onWatchLost.
 */
#include "pipeline/watch_list_handler.h"

#include <cstdio>

#include "pipeline/job_files.h"
#include "pipeline/pipeline_texts.h"
#include "platform/files.h"

namespace plotdesk {
namespace {

// The slash check keeps "/dirx/a.plt" from counting as under "/dir".
bool isUnder(const std::string& entry, const std::string& folderEntry) {
  return entry.size() > folderEntry.size() && entry.compare(0, folderEntry.size(), folderEntry) == 0 &&
         entry[folderEntry.size()] == '/';
}

}  // namespace

WatchListHandler::WatchListHandler(JobQueue& list, StatusBar statusBar, std::string watchFolder,
                                   std::string filter)
    : list_(list), statusBar_(std::move(statusBar)), folder_(std::move(watchFolder)), filter_(std::move(filter)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

std::string WatchListHandler::entryOf(const std::string& path) const {
  // Paths outside the folder, or the folder itself ("/w" or "/w/"), give an empty entry, and
  // callers treat empty as "not ours".
  if (path.size() <= folder_.size() + 1 || path.compare(0, folder_.size(), folder_) != 0 ||
      path[folder_.size()] != '/') {
    return {};
  }
  return path.substr(folder_.size());
}

bool WatchListHandler::takes(const std::string& path, const std::string& entry) const {
  // Folders are never jobs, whatever their name; neither is a name listed already.
  return !entry.empty() && isJobName(entry, filter_) && !folderExists(path) && !list_.find(entry);
}

void WatchListHandler::showCount() {
  char text[64];
  std::snprintf(text, sizeof text, pipeline_text::kWatcherFiles, list_.size());
  statusBar_(0, text);
}

void WatchListHandler::added(const std::string& path) {
  std::string entry = entryOf(path);
  if (!takes(path, entry)) return;
  list_.append(waitingJob(entry, path));
  showCount();
}

void WatchListHandler::removed(const std::string& path) {
  std::string entry = entryOf(path);
  if (entry.empty()) return;
  bool changed = false;
  // The entry itself, or everything below it when it was a folder.
  for (int i = list_.size() - 1; i >= 0; --i) {
    const std::string& name = list_.at(i).entry;
    if (name == entry || isUnder(name, entry)) {
      list_.remove(i);
      changed = true;
    }
  }
  if (changed) showCount();
}

void WatchListHandler::nameChanged(const std::string& oldPath, const std::string& newPath) {
  std::string oldEntry = entryOf(oldPath);
  std::string newEntry = entryOf(newPath);
  bool changed = false;
  // Only a new path that is a folder takes this branch, and its listed files are rewritten from
  // "/old/x.plt" to "/new/x.plt" in place.
  if (!oldEntry.empty() && !newEntry.empty() && folderExists(newPath)) {
    // A renamed folder takes its listed files along.
    for (int i = 0; i < list_.size(); ++i) {
      const std::string& name = list_.at(i).entry;
      if (isUnder(name, oldEntry)) {
        Job moved = list_.at(i);
        moved.entry = newEntry + name.substr(oldEntry.size());
        moved.source = folder_ + moved.entry;
        list_.update(i, std::move(moved));
        changed = true;
      }
    }
  } else if (auto row = oldEntry.empty() ? std::nullopt : list_.find(oldEntry)) {
    list_.remove(*row);
    if (takes(newPath, newEntry)) list_.insert(*row, waitingJob(newEntry, newPath));
    changed = true;
  } else if (takes(newPath, newEntry)) {
    list_.append(waitingJob(newEntry, newPath));
    changed = true;
  }
  if (changed) showCount();
}

void WatchListHandler::watchStarted(int status, const std::string&) {
  statusBar_(3, status == 0 ? pipeline_text::kWatchStarted : pipeline_text::kWatchFailed);
}

void WatchListHandler::readError(int code, const std::string&) {
  if (lost_) lost_(code);
}

void WatchListHandler::watchStopped(const std::string&) { statusBar_(3, pipeline_text::kWatchStopped); }

}  // namespace plotdesk
