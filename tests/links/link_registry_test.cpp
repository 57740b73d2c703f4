/*
 * Checks the link registry: the capabilities each transfer type 1 to 7 declares, the rules that
 * decide when the preview is shown or cleared, and when the link waits for the cut to end. It also
 * checks where the cut-end trace file lives, and the outcome a send reports when its port cannot
 * be opened or a stop comes before anything is written. Types outside 1 to 7 have no family.
 */
#include <gtest/gtest.h>

#include "links/cut_end_wait.h"
#include "links/link_registry.h"
#include "tests/links/link_fixture.h"

namespace plotdesk::test {
namespace {

// What each transfer type does, as one table.
TEST(LinkRegistry, EachTypeHasItsCapabilities) {
  using P = PreviewUse;
  struct Row {
    int type;
    P show, clear;
    bool cutEndWait, cutEndInOldMode, readiness, built;
  } rows[] = {
      {1, P::WhenPrintPreview, P::WhenPrintPreview, false, false, false, true},
      {2, P::WhenPrintPreview, P::WhenPrintPreview, false, false, false, true},
      {3, P::WhenPrintPreview, P::WhenPrintPreview, false, false, false, true},
      {4, P::WhenPrintPreview, P::WhenPrintPreview, true, true, false, true},
      {5, P::Always, P::UnlessOldProgram, true, false, false, true},
      {6, P::Never, P::Always, false, false, false, true},
      {7, P::WhenPrintPreview, P::Never, false, false, true, true},
  };
  // SCOPED_TRACE tags every failure with the type of the row it came from.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    const LinkFamily* f = findLinkFamily(r.type);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->transferType, r.type);
    EXPECT_EQ(f->caps.showBefore, r.show);
    EXPECT_EQ(f->caps.clearAfter, r.clear);
    EXPECT_EQ(f->caps.cutEndWait, r.cutEndWait);
    EXPECT_EQ(f->caps.cutEndWaitInOldProgramMode, r.cutEndInOldMode);
    EXPECT_EQ(f->caps.readinessCheck, r.readiness);
    // All seven types have a factory.
    EXPECT_EQ(f->make != nullptr, r.built);
    // A cut-end wait function is present only where the family both waits and can be built.
    EXPECT_EQ(f->waitForCutEnd != nullptr, r.cutEndWait && r.built);
  }
  EXPECT_EQ(findLinkFamily(0), nullptr);
  EXPECT_EQ(findLinkFamily(8), nullptr);
}

TEST(LinkRegistry, ConditionsOfPreviewAndCutEndWait) {
  // use, Print_PreView, OldProram_Mode -> shown
  struct Row {
    PreviewUse use;
    bool printPreview, oldMode, expected;
  } rows[] = {
      {PreviewUse::Never, true, false, false},          {PreviewUse::WhenPrintPreview, true, false, true},
      {PreviewUse::WhenPrintPreview, false, false, false}, {PreviewUse::Always, false, true, true},
      {PreviewUse::UnlessOldProgram, false, false, true}, {PreviewUse::UnlessOldProgram, true, true, false},
  };
  // Never is always false and Always always true. WhenPrintPreview follows the print-preview flag,
  // and UnlessOldProgram is false only in old program mode.
  for (const Row& r : rows) EXPECT_EQ(usesPreview(r.use, r.printPreview, r.oldMode), r.expected);
  const LinkFamily& tcp = *findLinkFamily(kTransferTcp);
  const LinkFamily& ic = *findLinkFamily(kTransferIc);
  // The TCP family still waits with the last flag set, while the IC family stops waiting. The
  // serial family does not wait.
  EXPECT_FALSE(waitsForCutEnd(tcp, false, false));
  EXPECT_TRUE(waitsForCutEnd(tcp, true, true));
  EXPECT_TRUE(waitsForCutEnd(ic, true, false));
  EXPECT_FALSE(waitsForCutEnd(ic, true, true));
  EXPECT_FALSE(waitsForCutEnd(*findLinkFamily(kTransferSerial), true, false));
  // The cut-end trace lives in the program folder, never in the working directory.
  LinkSettings settings;
  settings.programFolder = "/station/";
  // The trace file is named 1.txt and placed directly in the program folder.
  EXPECT_EQ(cutEndRecordPath(settings), "/station/1.txt");
}

class OutcomeTest : public LinkTest {};

// The outcome says how a send ended; only a port that cannot be opened is OpenFailed.
TEST_F(OutcomeTest, OpenFailuresAndStopsAreTold) {
  const std::string path = writeFile("a.plt", "IN;");
  SettingsStore s = store();
  // Both devices sit under paths that do not exist, so opening them fails.
  ASSERT_TRUE(s.set_Parallel_Device(file("no-such-dir/lp0")).ok());
  ASSERT_TRUE(s.set_Serial_Comport(file("no-such-tty")).ok());
  struct Row {
    int type;
    bool stopFirst;
    SendOutcome outcome;
    const char* message;
  } rows[] = {
      {kTransferParallel, false, SendOutcome::OpenFailed, "Parallel_Open_Fail"},
      {kTransferSerial, false, SendOutcome::OpenFailed, "Serial_Open_Fail"},
      {kTransferParallel, true, SendOutcome::OpenFailed, "Parallel_Open_Fail"},
      {kTransferController, false, SendOutcome::OpenFailed, "Controller_Connect_Fail"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    RecordingOwner owner;
    // A stop requested before the send does not turn a failed open into Cancelled.
    if (r.stopFirst) owner.requestStop();
    SendResult result = makeMachineLink(r.type, owner, path, 3, context())->transfer();
    EXPECT_EQ(result.outcome, r.outcome);
    if (r.message) {
      EXPECT_EQ(result.message, r.message);
    }
  }
  // A stop requested before a send to a good device: nothing is written, Cancelled.
  const std::string device = file("lp0");
  // An empty regular file stands in as a device that opens.
  ASSERT_TRUE(writeFileAtomic(device, "").ok());
  ASSERT_TRUE(s.set_Parallel_Device(device).ok());
  RecordingOwner stopped;
  stopped.requestStop();
  SendResult r = makeMachineLink(kTransferParallel, stopped, path, 3, context())->transfer();
  EXPECT_EQ(r.outcome, SendOutcome::Cancelled);
  // The stop comes before any write, so the device file stays empty.
  EXPECT_EQ(readFile(device).value(), "");
}

}  // namespace
}  // namespace plotdesk::test
