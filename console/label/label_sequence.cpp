/*
 * Runs one label job as a state machine. advance does one state's work and returns the delay
 * before the next step, and scheduleNext drives it on the event loop under one timer until advance
 * returns nothing. Each label passes Begin, CheckPrinter, Print, Ready, Apply, Special, Labeling,
 * Vr810, Finish, Moving and FinishCheck, then returns to Begin for the next index. AllDone or
 * LabelFailed then close the link and end in Finished, which sets the result. The shared
 * LabelControls flags are read between steps, and pauseThen parks the run in Paused until running
 * is set again.
 */
#include "console/label/label_sequence.h"

#include <algorithm>

#include "console/host/move_wait.h"

namespace plotdesk::console {
namespace {

using Ms = Clock::Ms;

// Bounds the retries of both sendCommand and queryCommand.
constexpr int kCommandAttempts = 11;
constexpr int kSpecialReadings = 5;
// finishAttempts_ grows by 2 per retry. With a limit of 5, kPrintBarcode is sent at most three
// times (0, 2, 4), then at 6 Begin restarts the same label.
constexpr int kFinishAttemptLimit = 5;
constexpr Ms kPausedPoll{200};
constexpr Ms kPoll{100};
// Measured from readyStart_, which restarts when a pause ends in Ready or Labeling.
constexpr Ms kReadyLimit{10'000};
constexpr Ms kAfterPrepare{500};
constexpr Ms kAfterReopen{100};
constexpr Ms kAfterFinishCheck{60};
constexpr Ms kAfterRun{1000};

// Negative seconds clamp to 0 and results round to the nearest ms. For example, 0.5 s gives 500 ms
// and 0.0004 s gives 0.
Ms seconds(double s) { return Ms(static_cast<long long>(std::max(0.0, s) * 1000.0 + 0.5)); }

}  // namespace

LabelSequence::LabelSequence(CommandLink& link, LoopWaiter& waiter, LabelPrinter& printer, LabelRunView& view,
                             LabelControls& controls, LabelRunSettings settings, std::vector<LabelEntry> labels)
    : link_(link),
      waiter_(waiter),
      printer_(printer),
      view_(view),
      controls_(controls),
      settings_(settings),
      labels_(std::move(labels)) {}

LabelSequence::~LabelSequence() {
  // Stops the timer so its callback, which captures this, cannot run after destruction. There is
  // nothing to stop when start was never called.
  if (loop_) loop_->stopTimer(timerId_);
}

bool LabelSequence::labelling() const {
  // States before the first printer check and after the last label are not labelling. Any other
  // state, Paused included, counts only while there is no result and no stop has begun.
  switch (state_) {
    case State::Open:
    case State::FirstStatus:
    case State::AllDone:
    case State::LabelFailed:
    case State::CloseLink:
    case State::Finished:
      return false;
    default:
      return !result_ && !stopping_;
  }
}

void LabelSequence::pause() {
  // A second Pause while already paused does nothing.
  if (!controls_.running) return;
  controls_.running = false;
  // The printer is only open, and only worth a look, while labels are made.
  if (!labelling()) return;
  int status = printer_.status();
  // A reopen is tried only for kMustReopen. A reopened printer that still fails is closed;
  // otherwise its format is sent again.
  if (status == LabelPrinter::kMustReopen) {
    status = printer_.open() ? printer_.status() : status;
    if (status != 0) {
      printer_.close();
    } else {
      printer_.prepare();
    }
  }
  const int special = printer_.specialStatus();
  // A printer still in error is closed and the pause is undone, so CheckPrinter deals with it on
  // the next step. A waiting label also undoes the pause.
  if (status != 0) {
    printer_.close();
    controls_.running = true;
  } else if (special == LabelPrinter::kLabelWaiting) {
    controls_.running = true;
  }
}

void LabelSequence::resume() { controls_.running = true; }

void LabelSequence::stop() {
  controls_.stopped = true;
  // The printer closes at once; the run notices controls_.stopped at its next advance.
  printer_.close();
}

std::optional<Ms> LabelSequence::go(State next, Ms after) {
  state_ = next;
  // The default delay of 0 is raised to 1 ms by scheduleNext.
  return after;
}

// "Wait while paused": on at once while running; else shown as suspended
// and looked at again every 200 ms.
std::optional<Ms> LabelSequence::pauseThen(State next) {
  if (controls_.running) return go(next);
  // The return state is saved first. Captions are set only on the first pause, so the 200 ms polls
  // do not redraw them.
  resumeTo_ = next;
  if (!showingPaused_) {
    showingPaused_ = true;
    view_.showPauseCaption("IDC_STATIC_continue", "Continue");
    view_.showPart(3, "IDC_STATIC_Suspended", "Suspended");
  }
  return go(State::Paused, kPausedPoll);
}

std::optional<Ms> LabelSequence::fail() { return go(State::LabelFailed); }

bool LabelSequence::sendCommand(const std::string& line) {
  // Sent again only when the line did not go out: these lines move the head
  // and print, so a second copy would act twice.
  for (int i = 0; i < kCommandAttempts; ++i) {
    // Gives up at once when the console is closing or a print transfer holds the link.
    if (waiter_.closing() || link_.held()) return false;
    if (link_.send(line)) return true;
  }
  return false;
}

std::optional<int> LabelSequence::queryCommand(const std::string& line) {
  const auto v = queryRetrying(link_, waiter_, line, kCommandAttempts);
  if (!v) return std::nullopt;
  // The reply is truncated to an int, so callers compare whole values.
  return static_cast<int>(*v);
}

Ms LabelSequence::since(std::chrono::steady_clock::time_point t) const {
  return std::chrono::duration_cast<Ms>(waiter_.clock().steadyNow() - t);
}

std::optional<Ms> LabelSequence::advance() {
  if (result_) return std::nullopt;
  // A stop or close is handled once. Before the printer check, the run ends directly. Later, it
  // goes through LabelFailed, so the end command is sent and the printer is closed. CloseLink and
  // Finished are left to finish normally.
  if ((controls_.stopped || waiter_.closing()) && !stopping_) {
    stopping_ = true;
    if (state_ == State::Open || state_ == State::FirstStatus) {
      state_ = State::Finished;
    } else if (state_ != State::CloseLink && state_ != State::Finished) {
      state_ = State::LabelFailed;
    }
  }
  switch (state_) {
    case State::Open:
      // A failed open ends the run as Failed without sending anything to the machine.
      if (!printer_.open()) {
        failed_ = true;
        return go(State::Finished);
      }
      return go(State::FirstStatus, Ms(200));

    case State::FirstStatus:
      if (printer_.status() != 0) {
        printer_.close();
        failed_ = true;
        return go(State::Finished);
      }
      printer_.prepare();
      return go(State::Begin, kAfterPrepare);

    case State::Begin: {
      if (index_ >= labels_.size()) return go(State::AllDone);
      const LabelEntry& label = labels_[index_];
      // The target is the label's place plus the bias. Only a negative label y is rejected.
      x_ = settings_.biasX + static_cast<float>(label.x);
      y_ = settings_.biasY + static_cast<float>(label.y);
      if (label.y < 0) {
        view_.showMessage("IDC_STATIC_LabelOutOfRange", "Label Out Of Range");
        return fail();
      }
      // Step mode stops before each label, not at every wait inside one.
      if (stepPause_ && controls_.step) controls_.running = false;
      // Cleared so that a Begin repeated within the same label, after a recovery pause, does not
      // pause again for Step.
      stepPause_ = false;
      return pauseThen(State::CheckPrinter);
    }

    case State::Paused:
      // Polled every 200 ms until running is set.
      if (!controls_.running) return kPausedPoll;
      showingPaused_ = false;
      view_.showPart(3, "IDC_STATIC_Running", "Running");
      view_.showPauseCaption("IDC_STATIC_pause", "Pause");
      // These states measure the 10 s limit from readyStart_, so it restarts here to leave paused
      // time out.
      if (resumeTo_ == State::Ready || resumeTo_ == State::Labeling) readyStart_ = waiter_.clock().steadyNow();
      return go(resumeTo_);

    case State::CheckPrinter: {
      int status = printer_.status();
      int special = printer_.specialStatus();
      // Mirrors FirstStatus: a failed open or a nonzero status fails the label. After prepare and
      // 100 ms, both readings are taken again.
      if (status == LabelPrinter::kMustReopen) {
        if (!printer_.open()) return fail();
        status = printer_.status();
        if (status != 0) {
          printer_.close();
          return fail();
        }
        printer_.prepare();
        waiter_.clock().sleepFor(kAfterReopen);
        status = printer_.status();
        special = printer_.specialStatus();
      }
      if (status != 0 || special != 0) {
        // The operator clears the printer and continues this label.
        if (!sendCommand(std::string(cmd::kNoLabel))) return fail();
        controls_.running = false;
        return pauseThen(State::Begin);
      }
      return go(State::Print);
    }

    case State::Print:
      // The print result is not checked; only the move command can fail this step.
      printer_.print(labels_[index_].text);
      if (!sendCommand(cmd::movePos(x_, y_))) return fail();
      view_.showPart(1, "IDC_STATIC_LabelPrinting", "Label Printing");
      // readyStart_ is set to when the sock delay ends, so the 10 s limit starts after that wait.
      // With sockDelay 2 s, about 12 s pass from the move.
      readyStart_ = waiter_.clock().steadyNow() + seconds(settings_.sockDelay);
      return go(State::Ready, seconds(settings_.sockDelay));

    case State::Ready:
      // Checked before polling, so a pause here resumes in Ready.
      if (!controls_.running) return pauseThen(State::Ready);
      if (printer_.ready()) return go(State::Apply, seconds(settings_.labelDelay));
      if (since(readyStart_) > kReadyLimit) {
        controls_.running = false;
        return pauseThen(State::Begin);
      }
      return go(State::Ready, kPoll);

    case State::Apply:
      if (!sendCommand(cmd::output(73, 1))) return fail();
      specialReadings_ = 0;
      return go(State::Special);

    case State::Special: {
      const int special = printer_.specialStatus();
      ++specialReadings_;
      special_ = special;
      // Stops on a waiting label, on the 10 s limit (after a pause) or after five readings.
      // special_ keeps the last reading for Vr810.
      if (special == LabelPrinter::kLabelWaiting) return go(State::Labeling);
      if (since(readyStart_) > kReadyLimit) {
        controls_.running = false;
        return pauseThen(State::Labeling);
      }
      if (specialReadings_ >= kSpecialReadings) return go(State::Labeling);
      return go(State::Special);
    }

    case State::Labeling: {
      view_.showPart(1, "IDC_STATIC_Labeling", "Labeling");
      if (!controls_.running) return pauseThen(State::Labeling);
      const auto applied = queryCommand(cmd::input(160));
      // Only 0 or 1 is accepted. A 1 keeps polling every 100 ms and a 0 moves on.
      if (!applied || (*applied != 0 && *applied != 1)) return fail();
      if (*applied == 1) return go(State::Labeling, kPoll);
      return go(State::Vr810);
    }

    case State::Vr810: {
      const auto state = queryCommand(cmd::readVr(810));
      if (!state) return fail();
      // A reading of 6 pauses the run and redoes this label from Begin.
      if (*state == 6) {
        controls_.running = false;
        return pauseThen(State::Begin);
      }
      // If Special never saw a waiting label, the machine gets kNoLabel and the label is redone
      // after a pause.
      if (special_ != LabelPrinter::kLabelWaiting) {
        if (!sendCommand(std::string(cmd::kNoLabel))) return fail();
        controls_.running = false;
        return pauseThen(State::Begin);
      }
      finishAttempts_ = 0;
      return pauseThen(State::Finish);
    }

    case State::Finish:
      if (!sendCommand(std::string(cmd::kPrintBarcode))) return fail();
      view_.showPart(1, "IDC_STATIC_Moving", "Moving");
      return go(State::Moving);

    case State::Moving: {
      const auto moving = queryCommand(cmd::input(161));
      if (!moving || (*moving != 0 && *moving != 1)) return fail();
      if (*moving == 1) return go(State::Moving, kPoll);
      return go(State::FinishCheck);
    }

    case State::FinishCheck: {
      const int special = printer_.specialStatus();
      waiter_.clock().sleepFor(kAfterFinishCheck);
      // Only a zero reading counts the label as done and advances the index. stepPause_ then makes
      // Step mode pause at the next Begin.
      if (special == 0) {
        view_.showPart(1, "IDC_STATIC_LabelFinished", "Label Finished");
        ++done_;
        ++index_;
        stepPause_ = true;
        return go(State::Begin);
      }
      finishAttempts_ += 2;
      if (finishAttempts_ > kFinishAttemptLimit) return go(State::Begin);
      return go(State::Finish);
    }

    case State::AllDone:
      printer_.close();
      // A failed end command marks the run failed, but the link is still closed.
      if (!sendCommand(std::string(cmd::kLabelEnd))) {
        view_.showPart(0, "IDC_STATIC_NetFailed", "Net Failed");
        failed_ = true;
      }
      return go(State::CloseLink);

    case State::LabelFailed:
      // The end command is skipped while closing, and its result is ignored.
      if (!waiter_.closing()) sendCommand(std::string(cmd::kLabelEnd));
      printer_.close();
      failed_ = true;
      return go(State::CloseLink);

    case State::CloseLink:
      // The link is opened again by the next command.
      link_.disconnect();
      return go(State::Finished, kAfterRun);

    case State::Finished:
      // Stop takes priority over failure. A stop during a label gives Stopped even though
      // LabelFailed set failed_.
      result_ = controls_.stopped ? LabelRunResult::Stopped : failed_ ? LabelRunResult::Failed : LabelRunResult::Done;
      return std::nullopt;
  }
  return std::nullopt;
}

void LabelSequence::start(EventLoop& loop, int timerId, std::function<void(LabelRunResult)> onEnd) {
  loop_ = &loop;
  timerId_ = timerId;
  onEnd_ = std::move(onEnd);
  // The first step runs on the loop's next timer pass, not inside start.
  scheduleNext(Ms(0));
}

void LabelSequence::scheduleNext(Ms after) {
  // Delays below 1 ms are raised to 1 ms. The timer is stopped as it fires, so it acts once, and
  // is then restarted with advance's delay.
  loop_->startTimer(timerId_, std::max(after, Ms(1)), [this] {
    loop_->stopTimer(timerId_);
    // A step's waits run the loop; the timer is not due again until it ends.
    if (stepping_) return;
    stepping_ = true;
    const auto next = advance();
    stepping_ = false;
    if (next) {
      scheduleNext(*next);
    } else if (onEnd_) {
      // Copied first because the call may destroy this sequence, and onEnd_ with it.
      auto onEnd = onEnd_;
      onEnd(*result_);  // may destroy this sequence
    }
  });
}

}  // namespace plotdesk::console
