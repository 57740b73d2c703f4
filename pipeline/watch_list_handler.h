#pragma once
// Keeps the watcher list in step with the watch folder: new plot files are
// appended, removed ones dropped, renamed ones follow their new name.
#include <string>

#include <functional>

#include "pipeline/job.h"
#include "pipeline/services.h"
#include "watcher/change_handler.h"

namespace plotdesk {

class WatchListHandler final : public ChangeHandler {
 public:
  using StatusBar = std::function<void(int part, const std::string& text)>;
  // `filter` is Watcher_Filter; `statusBar` receives the status bar texts.
  WatchListHandler(JobQueue& list, StatusBar statusBar, std::string watchFolder, std::string filter);

  void added(const std::string& path) override;
  void removed(const std::string& path) override;
  void nameChanged(const std::string& oldPath, const std::string& newPath) override;
  void watchStarted(int status, const std::string& folder) override;
  void watchStopped(const std::string& folder) override;
  // The watched folder went away (removed, renamed, unmounted).
  void readError(int code, const std::string& folder) override;
  void onWatchLost(std::function<void(int code)> lost) { lost_ = std::move(lost); }

 private:
  // The entry name of `path`, or empty when it is not inside the watch folder.
  std::string entryOf(const std::string& path) const;
  // A plot file inside the watch folder that is not listed yet.
  bool takes(const std::string& path, const std::string& entry) const;
  void showCount();

  JobQueue& list_;
  StatusBar statusBar_;
  std::string folder_;
  std::string filter_;
  std::function<void(int)> lost_;
};

}  // namespace plotdesk
