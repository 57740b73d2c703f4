/*
 * Steps LabelSequence through whole label runs on a fake clock, with a fake command link for the
 * cutter controller, the fake print SDK and a view that records the English texts. Each call to
 * advance does one step and returns the delay to the next one, or nothing once the run has ended
 * and result() is set. Between steps, the tests press pause, resume and stop as an operator would.
 * They check the lines sent to the controller, the SDK calls, the captions and the final result.
 */
#include "console/label/label_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/console/label/fake_sdk_control.h"
#include "tests/console/support/fake_command_link.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::console {
namespace {

using testing::FakeCommandLink;
using testing::FakeWaiter;

// Records only the English text, with the part index in front, so expectations read like "1:Label
// Finished".
class RecordingRunView final : public LabelRunView {
 public:
  void showPart(int part, const std::string&, const std::string& english) override {
    shown.push_back(std::to_string(part) + ":" + english);
  }
  void showPauseCaption(const std::string&, const std::string& english) override {
    captions.push_back(english);
  }
  void showMessage(const std::string&, const std::string& english) override { messages.push_back(english); }
  std::vector<std::string> shown, captions, messages;
};

class LabelSequenceTest : public ::testing::Test {
 protected:
  // Inputs 160 and 161 and variable 810 answer 0 on every query, so each label passes its checks
  // unless a test changes them. running starts true, so runs begin without a pause.
  LabelSequenceTest() {
    link.answerAlways(cmd::input(160), 0);
    link.answerAlways(cmd::input(161), 0);
    link.answerAlways(cmd::readVr(810), 0);
    controls.running = true;
  }

  // The printer is built once and kept across calls, so SDK state such as an earlier status
  // reading carries over. The sequence is replaced on each call.
  LabelSequence& sequence(std::vector<LabelEntry> labels) {
    if (!printer_) {
      LabelPrinterSettings s;
      s.statusFile = dir.file("labelStatusInfo.txt");
      auto sdk = loadLabelSdk(FAKE_LABEL_SDK);
      EXPECT_TRUE(sdk.ok());
      printer_ = std::make_unique<LabelPrinter>(std::move(*sdk), clock, s);
    }
    seq_ = std::make_unique<LabelSequence>(link, waiter, *printer_, view, controls, LabelRunSettings{},
                                           std::move(labels));
    return *seq_;
  }

  // Runs the steps on the fake clock; `each` may press buttons between them.
  LabelRunResult run(LabelSequence& seq, const std::function<void()>& each = {}) {
    // The 20000-step cap turns a run that never ends into a test failure instead of a hang.
    for (int i = 0; i < 20000; ++i) {
      const auto next = seq.advance();
      if (!next) return *seq.result();
      clock.advance(*next);
      if (each) each();
    }
    ADD_FAILURE() << "the run did not end";
    return LabelRunResult::Failed;
  }

  size_t count(const std::string& line) const { return std::count(link.sent.begin(), link.sent.end(), line); }
  // Counts print frames by their common prefix in the SDK log.
  size_t frames() {
    const std::string log = fake.log();
    size_t n = 0;
    for (size_t at = log.find("PrintTransmit 12 AA"); at != std::string::npos;
         at = log.find("PrintTransmit 12 AA", at + 1))
      ++n;
    return n;
  }
  // The view offers "Continue" while the run is paused, so the last caption tells the state.
  bool paused() const { return !view.captions.empty() && view.captions.back() == "Continue"; }

  test::TempDir dir;
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeCommandLink link;
  testing::FakeSdkControl fake{FAKE_LABEL_SDK};
  RecordingRunView view;
  LabelControls controls;
  std::unique_ptr<LabelPrinter> printer_;
  std::unique_ptr<LabelSequence> seq_;
};

// The second label's x of 30.5 checks the four-decimal MOVEPOS format.
const std::vector<LabelEntry> kTwoLabels = {{10, 20, "A1"}, {30.5, 40, "B2"}};

// Each label sends, in this order: the move, OP(73,1), a query of input 160, a query of variable
// 810, PRTBC, then a query of input 161. The run ends with LABELEND, the link closed and the
// printer closed.
TEST_F(LabelSequenceTest, PrintsEveryLabelAtItsPlace) {
  auto& seq = sequence(kTwoLabels);
  EXPECT_EQ(run(seq), LabelRunResult::Done);
  EXPECT_EQ(seq.labelsDone(), 2u);
  EXPECT_EQ(frames(), 2u);
  const std::vector<std::string> firstLabel(link.sent.begin(), link.sent.begin() + 6);
  EXPECT_EQ(firstLabel, (std::vector<std::string>{"MOVEPOS(10.0000,20.0000)\r\n", "OP(73,1)\r\n", "?IN(160)\r\n",
                                                  "?VR(810)\r\n", "PRTBC\r\n", "?IN(161)\r\n"}));
  EXPECT_EQ(count("MOVEPOS(30.5000,40.0000)\r\n"), 1u);
  EXPECT_EQ(link.sent.back(), "LABELEND\r\n");
  EXPECT_EQ(link.state(), LinkState::Closed);  // closed after the run
  EXPECT_NE(std::find(view.shown.begin(), view.shown.end(), "1:Label Finished"), view.shown.end());
  EXPECT_NE(fake.log().find("SetClose()"), std::string::npos);
}

// Once the printer reports 3, the label is skipped with one NOLABEL and the run pauses. After the
// operator resumes, the run finishes without moving to the label again. The trace shows five
// readings of 3.
TEST_F(LabelSequenceTest, PrinterFaultSendsNoLabelAndWaitsForTheOperator) {
  fake.scriptStatus({0, 3, 3, 3, 3, 3});  // fine at the start, then a fault
  auto& seq = sequence({{10, 20, "A1"}});
  int pausedSteps = 0;
  EXPECT_EQ(run(seq,
                [&] {
                  if (paused() && ++pausedSteps == 10) seq.resume();  // the operator cleared it
                }),
            LabelRunResult::Done);
  EXPECT_EQ(count("NOLABEL\r\n"), 1u);
  EXPECT_EQ(count("MOVEPOS(10.0000,20.0000)\r\n"), 1u);
  EXPECT_EQ(*readFile(dir.file("labelStatusInfo.txt")), "33333");
  EXPECT_EQ(view.captions, (std::vector<std::string>{"Continue", "Pause"}));
}

// The readings after the check stay 0, so the applied label is never reported. The run sends
// NOLABEL without PRTBC and pauses; stopping while paused ends the run as Stopped, still with
// LABELEND.
TEST_F(LabelSequenceTest, LabelMissingAfterApplyingSendsNoLabel) {
  auto& seq = sequence({{10, 20, "A1"}});
  // After the first frame the printer never reports a waiting label.
  fake.scriptSpecial({0, 0});                  // the check before printing
  fake.scriptSpecial(std::vector<int>(50, 0));  // every reading after it
  int pausedSteps = 0;
  run(seq, [&] {
    if (paused() && ++pausedSteps == 3) seq.stop();
  });
  EXPECT_EQ(*seq.result(), LabelRunResult::Stopped);
  EXPECT_EQ(count("NOLABEL\r\n"), 1u);
  EXPECT_EQ(count("PRTBC\r\n"), 0u);
  EXPECT_EQ(link.sent.back(), "LABELEND\r\n");
}

// Nothing goes to the controller during the 50 paused steps; the part-3 text moves from Suspended
// to Running on resume.
TEST_F(LabelSequenceTest, StartsPausedAndContinuesOnTheButton) {
  controls.running = false;  // as the console starts
  auto& seq = sequence(kTwoLabels);
  int steps = 0;
  EXPECT_EQ(run(seq,
                [&] {
                  if (++steps == 50) {
                    EXPECT_TRUE(link.sent.empty());
                    seq.resume();
                  }
                }),
            LabelRunResult::Done);
  EXPECT_EQ(view.captions, (std::vector<std::string>{"Continue", "Pause"}));
  EXPECT_NE(std::find(view.shown.begin(), view.shown.end(), "3:Suspended"), view.shown.end());
  EXPECT_NE(std::find(view.shown.begin(), view.shown.end(), "3:Running"), view.shown.end());
}

// Pause pressed during a run, with the printer in each state it can be in.
TEST_F(LabelSequenceTest, PauseButtonRecoversThePrinter) {
  // Each case scripts the status and special readings met by the press. running tells whether the
  // pause took effect: it stays true when recovery fails or a label is still waiting.
  const std::vector<int> fault(5, 3);
  const struct {
    const char* name;
    std::vector<int> status, special;
    bool running;           // after the press
    size_t opens, formats, closes;  // SetInit, SetClean and SetClose calls of the press
  } cases[] = {
      {"fine", {0}, {0, 0}, false, 0, 0, 0},
      {"reopened", {1, 1, 1, 1, 1, 0, 0, 0}, {0, 0}, false, 1, 1, 0},
      {"reopen fails", {1, 1, 1, 1, 1, 3, 3, 3, 3, 3}, {0, 0}, true, 1, 0, 1},
      {"other fault", fault, {0, 0}, true, 0, 0, 1},
      {"label waiting", {0}, {8, 8, 8}, true, 0, 0, 0},
  };
  // Each case builds a fresh sequence but reuses the printer, and fake.reset clears the log, so
  // only the calls made by the press are counted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controls.running = true;
    auto& seq = sequence({{10, 20, "A1"}});
    seq.advance();  // opens the printer
    seq.advance();  // its first status, then the format
    fake.reset();
    fake.scriptStatus(c.status);
    fake.scriptSpecial(c.special);
    seq.pause();
    EXPECT_EQ(controls.running, c.running);
    const std::string log = fake.log();
    auto calls = [&](const std::string& what) {
      size_t n = 0;
      for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(calls("SetInit()"), c.opens) << log;
    EXPECT_EQ(calls("SetClose()"), c.closes) << log;
    EXPECT_EQ(calls("SetClean()"), c.formats) << log;  // a reopened printer gets its format again
  }
}

// Before the printer is opened and after the run has ended, pause only clears running and makes no
// SDK calls.
TEST_F(LabelSequenceTest, PauseOutsideTheLabelsLeavesThePrinterAlone) {
  auto& seq = sequence({{10, 20, "A1"}});
  seq.pause();  // before the printer is opened
  EXPECT_FALSE(controls.running);
  EXPECT_EQ(fake.log(), "");
  seq.resume();
  EXPECT_EQ(run(seq), LabelRunResult::Done);
  fake.reset();
  seq.pause();  // after the run
  EXPECT_FALSE(controls.running);
  EXPECT_EQ(fake.log(), "");
}

// The stop arrives while the ready poll is waiting, so OP(73,1) is never sent, yet the run still
// sends LABELEND and closes the printer.
TEST_F(LabelSequenceTest, StopEndsTheRunAndClosesThePrinter) {
  fake.setReadyByte(0x61);  // never ready: the run waits in the ready poll
  auto& seq = sequence(kTwoLabels);
  int steps = 0;
  EXPECT_EQ(run(seq,
                [&] {
                  if (++steps == 20) seq.stop();
                }),
            LabelRunResult::Stopped);
  EXPECT_EQ(count("OP(73,1)\r\n"), 0u);
  EXPECT_EQ(link.sent.back(), "LABELEND\r\n");
  EXPECT_NE(fake.log().find("SetClose()"), std::string::npos);
}

// The handler resumes each time the run pauses with running false; exactly two pauses for two
// labels means one per label.
TEST_F(LabelSequenceTest, StepModePausesOnceBeforeEachLabel) {
  controls.step = true;
  auto& seq = sequence(kTwoLabels);
  int continues = 0;
  EXPECT_EQ(run(seq,
                [&] {
                  if (paused() && !controls.running) {
                    ++continues;
                    seq.resume();
                  }
                }),
            LabelRunResult::Done);
  EXPECT_EQ(continues, 2);
  EXPECT_EQ(seq.labelsDone(), 2u);
}

// A y of -1 fails before any move, with only LABELEND sent. Input 160 answering 3 fails the label
// before PRTBC.
TEST_F(LabelSequenceTest, FailuresEndTheRunWithLabelEnd) {
  {
    auto& seq = sequence({{10, -1, "A1"}});
    EXPECT_EQ(run(seq), LabelRunResult::Failed);
    EXPECT_EQ(view.messages, std::vector<std::string>{"Label Out Of Range"});
    EXPECT_EQ(link.sent, std::vector<std::string>{"LABELEND\r\n"});
  }
  link.sent.clear();
  link.answerAlways(cmd::input(160), 3);  // neither applied nor applying
  auto& seq = sequence({{10, 20, "A1"}});
  EXPECT_EQ(run(seq), LabelRunResult::Failed);
  EXPECT_EQ(count("PRTBC\r\n"), 0u);
  EXPECT_EQ(link.sent.back(), "LABELEND\r\n");
}

// The loop timer drives the steps; each 100 ms tick runs whatever is due until the end callback
// fires.
TEST_F(LabelSequenceTest, RunsOnTheLoopTimer) {
  HeadlessEventLoop loop(clock);
  auto& seq = sequence({{10, 20, "A1"}});
  std::optional<LabelRunResult> ended;
  seq.start(loop, 7, [&](LabelRunResult r) { ended = r; });
  for (int i = 0; i < 5000 && !ended; ++i) {
    clock.advance(Clock::Ms(100));
    loop.runPending();
  }
  EXPECT_EQ(ended, LabelRunResult::Done);
  // seq_ is a fixture member, and the local loop would otherwise be destroyed first.
  seq_.reset();  // before the loop it ran on
}

}  // namespace
}  // namespace plotdesk::console
