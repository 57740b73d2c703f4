/*
 * Records each station report as a line of text in log, keeps the latest text for each status-bar
 * part in bar and keeps every progress value in call order, so tests can check what a window would
 * have shown.
 */
#pragma once
// A window stand-in that logs what the station shows.
#include <string>
#include <vector>

#include "pipeline/services.h"

namespace plotdesk::testing_support {

class FakeView : public StationObserver {
 public:
  void setStatusLine(StatusLine line, const std::string& text) override {
    log.push_back(std::string(line == StatusLine::Dispose ? "dispose: " : "print: ") + text);
  }
  void setStatusBar(int part, const std::string& text) override {
    bar[part] = text;
    log.push_back("bar" + std::to_string(part) + ": " + text);
  }
  void listStatusChanged(PipelineList) override {}
  void printPauseChanged(bool paused) override { log.push_back(paused ? "paused" : "resumed"); }
  void disposeProgress(int percent) override { disposeProgressCalls.push_back(percent); }
  void printProgress(int percent) override { printProgressCalls.push_back(percent); }
  void showMessage(int textId, int) override { log.push_back("message " + std::to_string(textId)); }

  // Counts the log lines that start with prefix, because rfind from position 0 can only match at
  // the start; count("paused") also counts any line that merely begins with "paused".
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : log) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  std::vector<std::string> log;
  std::string bar[4];
  std::vector<int> disposeProgressCalls, printProgressCalls;
};

}  // namespace plotdesk::testing_support
