#pragma once
// The label run of the label console: for each label of a job the head moves
// to the label's place, the printer prints it and the machine program applies
// it. A state machine advanced on the console's loop by a timer on the
// injectable clock, so Pause, Continue, Stop and Step act between its steps.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/command_link.h"
#include "console/label/label_printer.h"
#include "platform/event_loop.h"

namespace plotdesk::console {

struct LabelEntry {
  double x = 0.0, y = 0.0;  // millimetres
  std::string text;
  bool operator==(const LabelEntry&) const = default;
};

struct LabelRunSettings {
  double labelDelay = 0.5;  // s before the applicator output
  double sockDelay = 0.0;   // s after the move
  double biasX = 0.0, biasY = 0.0;
};

// Texts shown during a run, by their language key with the English text.
class LabelRunView {
 public:
  virtual ~LabelRunView() = default;
  // Status bar part 0..3.
  virtual void showPart(int part, const std::string& key, const std::string& english) = 0;
  // The Pause button's caption ("Pause" or "Continue").
  virtual void showPauseCaption(const std::string& key, const std::string& english) = 0;
  // A message box.
  virtual void showMessage(const std::string& key, const std::string& english) = 0;
};

// Pause/Continue, Stop and Step, shared by the console's buttons and the run.
// The console starts paused: the first label waits for Continue.
struct LabelControls {
  bool running = false;
  bool step = false;
  bool stopped = false;
};

enum class LabelRunResult { Done, Failed, Stopped };

class LabelSequence {
 public:
  LabelSequence(CommandLink& link, LoopWaiter& waiter, LabelPrinter& printer, LabelRunView& view,
                LabelControls& controls, LabelRunSettings settings, std::vector<LabelEntry> labels);
  ~LabelSequence();
  LabelSequence(const LabelSequence&) = delete;
  LabelSequence& operator=(const LabelSequence&) = delete;

  // Runs one step; the time until the next one, or nothing once finished.
  std::optional<Clock::Ms> advance();
  // The run's end: printed, failed, or stopped by the Stop button.
  bool finished() const { return result_.has_value(); }
  std::optional<LabelRunResult> result() const { return result_; }
  size_t labelsDone() const { return done_; }

  // Runs the steps on `loop` under timer `timerId`; `onEnd` gets the result.
  void start(EventLoop& loop, int timerId, std::function<void(LabelRunResult)> onEnd);

  // The buttons. Pause during a run also looks at the printer: one that must
  // be opened again is reopened; one still in error, or one holding a printed
  // label, lets the run go on, whose own checks then deal with it.
  void pause();
  void resume();
  void stop();

 private:
  enum class State {
    Open, FirstStatus, Begin, CheckPrinter, Print, Ready, Apply, Special, Labeling, Vr810, Finish, Moving,
    FinishCheck, AllDone, LabelFailed, CloseLink, Finished, Paused
  };
  using Ms = Clock::Ms;

  std::optional<Ms> go(State next, Ms after = Ms(0));
  std::optional<Ms> pauseThen(State next);
  std::optional<Ms> fail();
  // Between the first printer check and the end of the last label.
  bool labelling() const;
  bool sendCommand(const std::string& line);
  std::optional<int> queryCommand(const std::string& line);
  Ms since(std::chrono::steady_clock::time_point t) const;
  void scheduleNext(Ms after);

  CommandLink& link_;
  LoopWaiter& waiter_;
  LabelPrinter& printer_;
  LabelRunView& view_;
  LabelControls& controls_;
  LabelRunSettings settings_;
  std::vector<LabelEntry> labels_;

  State state_ = State::Open;
  State resumeTo_ = State::Begin;  // where a pause goes on
  bool showingPaused_ = false;
  bool stepPause_ = true;  // Step mode pauses once at the start of each label
  size_t index_ = 0, done_ = 0;
  double x_ = 0.0, y_ = 0.0;
  int special_ = 0;
  int finishAttempts_ = 0;
  int specialReadings_ = 0;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point readyStart_{};
  bool failed_ = false;
  std::optional<LabelRunResult> result_;

  EventLoop* loop_ = nullptr;
  int timerId_ = 0;
  bool stepping_ = false;
  std::function<void(LabelRunResult)> onEnd_;
};

}  // namespace plotdesk::console
