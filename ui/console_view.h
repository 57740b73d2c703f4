#pragma once
// The main window without a display: every job change of the station, status
// line and status-bar message becomes one plain line with a local timestamp.
// It reads the station's typed jobs directly, not the window's list rows.
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/failure_log.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "ui/main_window.h"

namespace plotdesk {

class ConsoleMainView final : public MainWindowView {
 public:
  ConsoleMainView(std::ostream& out, Clock& clock, EventLoop& loop)
      : out_(out), clock_(clock), loop_(loop), failures_(clock) {}
  ~ConsoleMainView() override;

  void setTitle(const std::string& title) override;
  void setText(int controlId, const std::string& text) override;
  void setEnabled(int, bool) override {}
  void setStatusPart(int part, const std::string& text) override;
  void setProgress(int, int) override {}
  void bindList(int, ListModel&) override {}
  void unbindLists() override {}
  // Follows the station's three queues until unwatch() or destruction.
  void watch(Station& station);
  void unwatch();
  void selectRow(int, int) override {}
  void showMessage(const std::string& text, const std::string& caption) override;
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseSaveFile() override { return std::nullopt; }
  void setPreviewVisible(bool) override {}
  void minimiseToTray() override {}
  void showAbout() override;
  bool openWithDefaultHandler(const std::string&) override { return false; }
  void closeWindow() override { loop_.quit(0); }

 private:
  struct Watched {
    JobQueue* queue = nullptr;
    int subscription = 0;
    std::vector<Job> shadow;  // the jobs before the change, to name removed ones
  };
  void line(const std::string& text);
  // A line about one job; repeats of a failing job's lines are counted, not written.
  void jobLine(const std::string& entry, RepeatedFailureLog::Kind kind, const std::string& text);
  void queueChanged(PipelineList kind, const QueueChange& change);

  std::ostream& out_;
  Clock& clock_;
  EventLoop& loop_;
  std::map<PipelineList, Watched> watched_;
  std::map<int, std::string> texts_;
  std::map<int, std::string> parts_;
  RepeatedFailureLog failures_;
};

}  // namespace plotdesk
