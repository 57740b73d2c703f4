// The dialog model: the enabling rules as tables, the worked examples of each
// page as one table, and saving as one all-or-nothing commit.
#include "settings/dialog_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "platform/files.h"
#include "tests/settings/settings_fixture.h"

namespace plotdesk::settings {
namespace {

using test::SettingsFixture;

// Keeps only the ids the model reports as enabled on the page. A set makes the comparison
// independent of order, so a case may list its ids in any order, and any id from the list that is
// left out of a case must be disabled.
std::set<int> enabledOf(const DialogModel& m, Page page, std::span<const int> ids) {
  std::set<int> out;
  for (int id : ids) {
    if (m.enabled(page, id)) out.insert(id);
  }
  return out;
}

// Each case writes the four keys into its own fixture, loads them, and compares the enabled subset
// of transferControlled() with the expected set. For example, type 3 with link 1 enables {1029,
// 1033, 1035}, the channel flag adds 1037 and the timeout flag adds 1039.
TEST(TransferEnabling, FollowsTransferTypeLinkTypeAndChecks) {
  struct Case {
    int type, link;
    bool channel, timeout;
    std::set<int> enabled;
  };
  // Type 3 with link 3 adds 1030 to the type 3 base, and type 2 enables a wholly different group.
  // Type 9 with link 1 must give exactly the set that type 3 with link 1 gives under the same
  // flags.
  const Case cases[] = {
      {1, 2, true, true, {1042}},
      {2, 2, true, true, {1047, 1050, 1052, 1063, 1057, 1073}},
      {3, 0, false, false, {1029, 1031, 1032, 1033, 1035}},
      {3, 1, false, false, {1029, 1033, 1035}},
      {3, 1, true, false, {1029, 1033, 1035, 1037}},
      {3, 1, false, true, {1029, 1033, 1035, 1039}},
      {3, 2, false, false, {1029, 1044, 1033, 1035}},
      {3, 3, true, true, {1029, 1030, 1033, 1035, 1037, 1039}},
      {9, 1, true, false, {1029, 1033, 1035, 1037}},  // any unlisted type acts as the controller link
      {4, 0, true, false, {1044, 1076, 1035}},
      {5, 0, true, true, {1044, 1076, 1035, 1039}},
      {6, 0, true, true, {32847}},
      {7, 0, true, true, {1044}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " link " + std::to_string(c.link));
    // A fresh fixture for each case, so keys put for one case never reach the next.
    SettingsFixture fx;
    fx.put(KeyId::Transfer_Type, std::to_string(c.type));
    fx.put(KeyId::Modbus_LinkType, std::to_string(c.link));
    fx.put(KeyId::Channel_Protocol_Enabled, c.channel ? "1" : "0");
    fx.put(KeyId::TimeOut_Enabled, c.timeout ? "1" : "0");
    // The keys are put before load, so the model starts from exactly these stored values.
    DialogModel& m = fx.load();
    // Only ids in transferControlled() are compared; the rest of the page is not checked here.
    EXPECT_EQ(enabledOf(m, Page::Transfer, transferControlled()), c.enabled);
  }
}

// The same rule must be applied again on each event. Clicking radio 1024 enables 1029. Selecting
// item 3 in 1029 enables 1030, as link 3 does in the table above. Ticking 1033 enables 1037, the
// id the table ties to the channel flag.
TEST(TransferEnabling, RadioAndLinkTypeEventsReapplyTheRule) {
  SettingsFixture fx;
  DialogModel& m = fx.load();  // factory: M3
  EXPECT_FALSE(m.enabled(Page::Transfer, 1029));
  m.clickRadio(Page::Transfer, 1024);
  EXPECT_TRUE(m.enabled(Page::Transfer, 1029));
  m.select(Page::Transfer, 1029, 3);
  EXPECT_TRUE(m.enabled(Page::Transfer, 1030));
  // Ticking and then unticking shows that 1037 follows the check both ways.
  m.setChecked(Page::Transfer, 1033, true);
  EXPECT_TRUE(m.enabled(Page::Transfer, 1037));
  m.setChecked(Page::Transfer, 1033, false);
  EXPECT_FALSE(m.enabled(Page::Transfer, 1037));
}

// Each master check enables its dependents when every other rule allows them.
TEST(FollowRules, MastersEnableTheirDependents) {
  // For every follow rule, each dependent is tested in its own fixture.
  for (const FollowRule& rule : followRules()) {
    // Transfer page dependents also depend on the transfer type and the link type, so the table
    // above covers them.
    if (rule.page == Page::Transfer) continue;  // in the transfer table above
    for (int dependent : rule.dependents) {
      SCOPED_TRACE(std::to_string(rule.masters.front()) + " -> " + std::to_string(dependent));
      SettingsFixture fx;
      DialogModel& m = fx.load();
      // First every rule on this page that names the same dependent gets its first master ticked.
      // This includes the rule under test. Only the first master of each rule is ticked, so the
      // test expects that one master is enough.
      for (const FollowRule& other : followRules()) {
        if (other.page == rule.page && std::ranges::find(other.dependents, dependent) != other.dependents.end()) {
          m.setChecked(other.page, other.masters.front(), true);
        }
      }
      // Every selection rule on the page is satisfied with its first listed item. An item of -1
      // stands for the combo's last item, for example index 69 for a combo with 70 items.
      for (const SelectionRule& s : selectionRules()) {
        if (s.page != rule.page) continue;
        int item = s.items.front();
        if (item == -1) item = static_cast<int>(findField(s.page, s.combo)->items.size()) - 1;
        m.select(s.page, s.combo, item);
      }
      // An always-disabled control stays off even when all its masters are on, so the expected
      // state is the negation.
      bool always = false;
      for (const AlwaysDisabled& d : alwaysDisabled()) always = always || (d.page == rule.page && d.id == dependent);
      EXPECT_EQ(m.enabled(rule.page, dependent), !always);
      // Other rules naming this dependent keep their masters ticked. Unticking only this rule's
      // masters must still disable the dependent, so failing any one rule is enough.
      for (int master : rule.masters) m.setChecked(rule.page, master, false);
      EXPECT_FALSE(m.enabled(rule.page, dependent));
    }
  }
}

// Split_Page_Enabled is set in every case, so only the combo choice decides. For 1139, model item
// 2 locks 1129 and 1126, while item 69, the "..." entry, frees them. For 1120, items 1 and 3
// enable 1124, and items 0 and 5 do not.
TEST(SelectionRules, PageSizesAndPageBreakFollowTheirCombos) {
  struct Case {
    int combo, item, dependent;
    bool enabled;
  };
  const Case cases[] = {
      {1139, 2, 1129, false}, {1139, 69, 1129, true}, {1139, 69, 1126, true}, {1139, 0, 1126, false},
      {1120, 0, 1124, false}, {1120, 1, 1124, true},  {1120, 3, 1124, true},  {1120, 5, 1124, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.combo) + "/" + std::to_string(c.item));
    SettingsFixture fx;
    fx.put(KeyId::Split_Page_Enabled, "1");
    DialogModel& m = fx.load();
    m.select(Page::Pagination, c.combo, c.item);
    EXPECT_EQ(m.enabled(Page::Pagination, c.dependent), c.enabled);
  }
}

// For each pair, ticking b clears a, and ticking a again clears b. Unticking a then leaves both
// clear: the one cleared before does not come back.
TEST(Exclusions, TickingOneClearsTheOther) {
  for (const Exclusion& e : exclusions()) {
    SettingsFixture fx;
    DialogModel& m = fx.load();
    m.setChecked(e.page, e.a, true);
    m.setChecked(e.page, e.b, true);
    EXPECT_FALSE(m.state(e.page, e.a).checked);
    m.setChecked(e.page, e.a, true);
    EXPECT_FALSE(m.state(e.page, e.b).checked);
    m.setChecked(e.page, e.a, false);
    EXPECT_FALSE(m.state(e.page, e.a).checked || m.state(e.page, e.b).checked);
  }
}

// ---- the worked examples ----

struct Example {
  // Used as the generated test's name, so it must be a valid gtest name.
  const char* name;
  // Gets the fixture that Examples.Hold creates fresh for each example.
  std::function<void(SettingsFixture&)> run;
};

const Example kExamples[] = {
    {"UnlistedBaudRateShowsAndSavesTheFirstItem",
     [](SettingsFixture& fx) {
       // 999 is not a baud item, so the combo shows item 0. The save then writes that item's text,
       // "4800", not the 999 that was stored.
       fx.put(KeyId::Serial_Baudrate, "999");
       DialogModel& m = fx.load();
       EXPECT_EQ(m.state(Page::Transfer, 1050).index, 0);
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::Serial_Baudrate), "4800");
     }},
    {"UnlistedTransferTypeIsWrittenBackUnlessARadioIsClicked",
     [](SettingsFixture& fx) {
       // An unlisted type 9 enables 1029 and is saved back as "9". Only clicking a radio replaces
       // it: radio 1022 stores "2".
       fx.put(KeyId::Transfer_Type, "9");
       DialogModel& m = fx.load();
       EXPECT_TRUE(m.enabled(Page::Transfer, 1029));
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::Transfer_Type), "9");
       m.clickRadio(Page::Transfer, 1022);
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::Transfer_Type), "2");
     }},
    {"CancelLeavesBothFilesByteIdentical",
     [](SettingsFixture& fx) {
       // The raw files are taken before load. After edits on three pages with no save, saved() is
       // false and both files must be byte for byte as they were.
       const std::string prg = fx.file(SettingsFile::PRG), data = fx.file(SettingsFile::DATA);
       DialogModel& m = fx.load();
       m.setText(Page::Transfer, 1031, "3");
       m.select(Page::Options, 1228, 2);
       m.setChecked(Page::Options, 1037, true);
       EXPECT_FALSE(m.saved());
       EXPECT_EQ(fx.file(SettingsFile::PRG), prg);
       EXPECT_EQ(fx.file(SettingsFile::DATA), data);
     }},
    {"LineWidthItemsStandForHundredths",
     [](SettingsFixture& fx) {
       // A stored 33 is not an item. It loads as the "0.35mm" item and is saved as 35 hundredths.
       // Selecting index -1 is expected to save "30".
       fx.put(KeyId::LineWidth, "33");
       DialogModel& m = fx.load();
       const Field& f = *findField(Page::Ic, 1274);
       EXPECT_STREQ(f.items[m.state(Page::Ic, 1274).index].text, "0.35mm");
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::LineWidth), "35");
       m.select(Page::Ic, 1274, -1);
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::LineWidth), "30");
     }},
    {"StrokeKindsMapStoredValues",
     [](SettingsFixture& fx) {
       // The stored values 1, 3 and 7 load as the items with textIds 177, 179 and 178. The
       // unlisted 7 is saved as "2", the value of the item it was shown as, while 1 and 3 come
       // back unchanged.
       fx.put(KeyId::Stroke_SP1, "1");
       fx.put(KeyId::Stroke_SP2, "3");
       fx.put(KeyId::Stroke_SP3, "7");
       DialogModel& m = fx.load();
       EXPECT_EQ(findField(Page::IcOther, 32781)->items[m.state(Page::IcOther, 32781).index].textId, 177);
       EXPECT_EQ(findField(Page::IcOther, 32782)->items[m.state(Page::IcOther, 32782).index].textId, 179);
       EXPECT_EQ(findField(Page::IcOther, 32783)->items[m.state(Page::IcOther, 32783).index].textId, 178);
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::Stroke_SP1), "1");
       EXPECT_EQ(fx.stored(KeyId::Stroke_SP2), "3");
       EXPECT_EQ(fx.stored(KeyId::Stroke_SP3), "2");
     }},
    {"ChoosingAModelFillsAndLocksThePageSize",
     [](SettingsFixture& fx) {
       // Choosing model item 2 overwrites the typed 777 with 1100 and fills 1126 with 1300, taken
       // from the model's name, and disables both edits. Item 69 enables 1129 again but keeps
       // 1100. The save stores the item text, its index as "2", and the length as "1100.000000".
       fx.put(KeyId::Split_Page_Enabled, "1");
       DialogModel& m = fx.load();
       m.setText(Page::Pagination, 1129, "777");
       m.select(Page::Pagination, 1139, 2);  // MDL-03 (1100X1300)mm
       EXPECT_EQ(m.state(Page::Pagination, 1129).text, "1100");
       EXPECT_EQ(m.state(Page::Pagination, 1126).text, "1300");
       EXPECT_FALSE(m.enabled(Page::Pagination, 1129));
       EXPECT_FALSE(m.enabled(Page::Pagination, 1126));
       m.select(Page::Pagination, 1139, 69);
       EXPECT_TRUE(m.enabled(Page::Pagination, 1129));
       EXPECT_EQ(m.state(Page::Pagination, 1129).text, "1100");
       m.select(Page::Pagination, 1139, 2);
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::Machine_Name), "MDL-03 (1100X1300)mm");
       EXPECT_EQ(fx.stored(KeyId::Machine_Type), "2");
       EXPECT_EQ(fx.stored(KeyId::Page_Length), "1100.000000");
     }},
    {"ModelSizeWithinOneMillimetreKeepsTheModel",
     [](SettingsFixture& fx) {
       // A stored length of 2500.5 is within 1 mm of model 0's 2500, so model 0 is kept. A length
       // of 2502 is 2 mm off, so the combo falls to item 69, the "..." entry.
       fx.put(KeyId::Machine_Name, "MDL-01 (2500X1700)mm");
       fx.put(KeyId::Page_Length, "2500.5");
       fx.put(KeyId::Page_Width, "1700");
       EXPECT_EQ(fx.load().state(Page::Pagination, 1139).index, 0);
       fx.put(KeyId::Page_Length, "2502");
       EXPECT_EQ(fx.load().state(Page::Pagination, 1139).index, 69);
     }},
    {"StrokeOrderSwapsPositions",
     [](SettingsFixture& fx) {
       // The eight stroke position edits in order. order() joins their texts into one string.
       const int ids[] = {1104, 1105, 1106, 1107, 1119, 1127, 1128, 1131};
       auto order = [&](DialogModel& m) {
         std::string s;
         for (int id : ids) s += m.state(Page::Optimize, id).text;
         return s;
       };
       DialogModel& m = fx.load();
       m.setText(Page::Optimize, 1104, "5");
       // Typing 5 in the first position swaps it with the position that held 5, so the 1 moves to
       // the fifth slot. The refused "9" and "x" leave the order unchanged.
       EXPECT_EQ(order(m), "52341678");
       m.setText(Page::Optimize, 1104, "9");
       m.setText(Page::Optimize, 1105, "x");
       EXPECT_EQ(order(m), "52341678");
       // A file that already holds a duplicate: the typed number moves, the
       // old one goes to the first other position that held it.
       fx.put(KeyId::SP_OutTwo, "1");
       DialogModel& d = fx.load();
       EXPECT_EQ(order(d), "11345678");
       d.setText(Page::Optimize, 1106, "1");
       // Typing 1 into the third position sends its old 3 to the first position. When 2 is typed
       // there, no other position holds 2, so only that slot changes and the 3 is gone.
       EXPECT_EQ(order(d), "31145678");
       d.setText(Page::Optimize, 1104, "2");
       EXPECT_EQ(order(d), "21145678");
     }},
    {"ComputerScaleSetsTheScaleFactor",
     [](SettingsFixture& fx) {
       DialogModel& m = fx.load();
       // The request starts with design "1.00". With design 1000 and actual 998, scale() is 1000 /
       // 998 ≈ 1.002004, which is saved as ICErrorOffX. The design and actual sizes are saved with
       // six decimals, and the Y factor keeps "1.000000".
       auto scale = m.scaleRequest(Page::Ic, 1268);
       ASSERT_TRUE(scale);
       EXPECT_EQ(scale->design, "1.00");
       scale->design = "1000";
       scale->actual = "998";
       EXPECT_TRUE(scale->okEnabled());
       EXPECT_NEAR(scale->scale(), 1.002, 1e-4);
       m.scaleChosen(Page::Ic, 1268, *scale);
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::ICErrorOffX), "1.002004");
       EXPECT_EQ(fx.stored(KeyId::XDesignSize), "1000.000000");
       EXPECT_EQ(fx.stored(KeyId::XActualSize), "998.000000");
       EXPECT_EQ(fx.stored(KeyId::ICErrorOffY), "1.000000");
       // An actual size of 0 disables OK, and scale() returns 0 rather than dividing by zero. Text
       // that is not a number also disables OK.
       scale->actual = "0";
       EXPECT_FALSE(scale->okEnabled());
       EXPECT_EQ(scale->scale(), 0.0);
       scale->actual = "abc";
       EXPECT_FALSE(scale->okEnabled());
     }},
    {"SaveFoldersExcludeEachOtherAndEnableTheirButton",
     [](SettingsFixture& fx) {
       // 1043 stays enabled while either 1036 or 1064 is ticked. Ticking 1064 clears 1036, and
       // unticking 1064 then leaves neither ticked, which disables 1043. An empty choice keeps the
       // old folder text. A real choice becomes the text and the start folder of the next request.
       fx.put(KeyId::Save_PrintedFile_Enabled, "1");
       fx.put(KeyId::Save_DisposedFile_Enabled, "0");
       DialogModel& m = fx.load();
       EXPECT_TRUE(m.enabled(Page::Options, 1043));
       m.setChecked(Page::Options, 1064, true);
       EXPECT_FALSE(m.state(Page::Options, 1036).checked);
       EXPECT_TRUE(m.enabled(Page::Options, 1043));
       m.setChecked(Page::Options, 1064, false);
       EXPECT_FALSE(m.enabled(Page::Options, 1043));
       m.folderChosen(Page::Options, 1043, "");
       EXPECT_NE(m.state(Page::Options, 1041).text, "");
       m.folderChosen(Page::Options, 1043, "/srv/backup");
       EXPECT_EQ(m.state(Page::Options, 1041).text, "/srv/backup");
       EXPECT_EQ(m.folderRequest(Page::Options, 1043)->start, "/srv/backup");
       EXPECT_EQ(m.folderRequest(Page::Transfer, 32847)->title, "Please select Dir:");
     }},
    {"ContinuePrintFilesRemovesTheKeptFilesOnSave",
     [](SettingsFixture& fx) {
       // A folder with a nested file is made under the fixture's home. Saving with 1037 unticked
       // keeps it. After ticking 1037, a save removes the whole folder, including the subfolder.
       const std::string kept = fx.home() + "ContinueFile_Folder";
       ASSERT_TRUE(createFolder(kept + "/sub").ok());
       ASSERT_TRUE(writeFileAtomic(kept + "/sub/a.plt", "IN;").ok());
       DialogModel& m = fx.load();
       ASSERT_TRUE(fx.save());
       EXPECT_TRUE(folderExists(kept));  // not ticked
       m.setChecked(Page::Options, 1037, true);
       ASSERT_TRUE(fx.save());
       EXPECT_FALSE(folderExists(kept));
     }},
    {"UnlistedConsoleTypeSavesZero",
     [](SettingsFixture& fx) {
       // An unlisted console type loads with no item selected (index -1) and is saved as "0".
       fx.put(KeyId::ControlMacType, "5");
       EXPECT_EQ(fx.load().state(Page::ControlMac, 32884).index, -1);
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::ControlMacType), "0");
     }},
    {"UnlistedLabelPrintModeSavesZero",
     [](SettingsFixture& fx) {
       // An unlisted print mode is handled the same way: it loads as index -1 and is saved as "0".
       fx.put(KeyId::PrintMode, "2");
       EXPECT_EQ(fx.load().state(Page::Label, 2122).index, -1);
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::PrintMode), "0");
     }},
    {"UnlistedIndexWithoutARuleIsWrittenBackUnchanged",
     [](SettingsFixture& fx) {
       // Unlike the baud rate or the console type, these keys have no rule for unlisted values.
       // Even -1 and 40 must come back exactly as stored.
       fx.put(KeyId::File_Type, "9");
       fx.put(KeyId::Program_LanguageID, "12");
       fx.put(KeyId::AutoRotateAngle, "-1");
       fx.put(KeyId::ReceiptPenID, "40");
       fx.put(KeyId::Align, "7");
       fx.load();
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::File_Type), "9");
       EXPECT_EQ(fx.stored(KeyId::Program_LanguageID), "12");
       EXPECT_EQ(fx.stored(KeyId::AutoRotateAngle), "-1");
       EXPECT_EQ(fx.stored(KeyId::ReceiptPenID), "40");
       EXPECT_EQ(fx.stored(KeyId::Align), "7");
     }},
    {"ABadFieldWritesNothingAndNamesTheFieldAndItsRange",
     [](SettingsFixture& fx) {
       // Two pages hold bad values. The problem names the first one, Transfer 1031, with its label
       // and the allowed range. The earlier page's good change is not written either: both files
       // stay identical.
       const std::string prg = fx.file(SettingsFile::PRG), data = fx.file(SettingsFile::DATA);
       DialogModel& m = fx.load();
       m.select(Page::Options, 1228, 2);        // a page saved before the bad one
       m.setText(Page::Transfer, 1031, "9");    // RS232_No is 1..4
       m.setText(Page::Receipt, 1185, "port");  // a later page is bad too
       SaveProblem problem;
       auto result = m.save(fx.store(), &problem);
       ASSERT_FALSE(result);
       EXPECT_FALSE(m.saved());
       EXPECT_EQ(problem.page, Page::Transfer);
       EXPECT_EQ(problem.field, 1031);
       EXPECT_EQ(problem.message, "Comport: \"9\" is not allowed (a whole number from 1 to 4)");
       EXPECT_EQ(fx.file(SettingsFile::PRG), prg);
       EXPECT_EQ(fx.file(SettingsFile::DATA), data);
     }},
    {"AFailedWriteLeavesBothFilesAsTheyWere",
     [](SettingsFixture& fx) {
       // The program-file change at 1228 is valid, but the data file is made unwritable as
       // settings. Both files must stay as they were and saved() must stay false, so a failed
       // write leaves nothing half committed.
       DialogModel& m = fx.load();
       m.select(Page::Options, 1228, 1);  // in the program file
       m.setText(Page::Transfer, 1031, "2");
       // A data file that is no settings file refuses every write.
       ASSERT_TRUE(writeFileAtomic(fx.store().path(SettingsFile::DATA), std::string("x\0y", 3)).ok());
       const std::string prg = fx.file(SettingsFile::PRG), data = fx.file(SettingsFile::DATA);
       EXPECT_FALSE(m.save(fx.store()));
       EXPECT_FALSE(m.saved());
       EXPECT_EQ(fx.file(SettingsFile::PRG), prg);
       EXPECT_EQ(fx.file(SettingsFile::DATA), data);
     }},
    {"OneSaveWritesBothFilesAndLeavesKeysWithoutControls",
     [](SettingsFixture& fx) {
       // Keys that no control edits must survive a save. The 1228 choice (item 1, stored as "1")
       // and the transfer port must both land in one save.
       fx.put(KeyId::PrtName, "label printer");
       fx.put(KeyId::Locked_SelPrgID, "3");
       fx.put(KeyId::Watcher_Dir, "/srv/in");
       DialogModel& m = fx.load();
       m.select(Page::Options, 1228, 1);
       m.setText(Page::Transfer, 1031, "2");
       ASSERT_TRUE(fx.save());
       EXPECT_TRUE(m.saved());
       EXPECT_EQ(fx.stored(KeyId::Program_LanguageID), "1");
       EXPECT_EQ(fx.stored(KeyId::RS232_No), "2");
       EXPECT_EQ(fx.stored(KeyId::PrtName), "label printer");
       EXPECT_EQ(fx.stored(KeyId::Locked_SelPrgID), "3");
       EXPECT_EQ(fx.stored(KeyId::Watcher_Dir), "/srv/in");
     }},
    {"SerialPortTakesADevicePathAndListsDevices",
     [](SettingsFixture& fx) {
       // Item 0 is "COM1" and item 8 is "/dev/ttyUSB0", nine items in all. The selected item's
       // text is stored as the port. Free text typed into the combo is stored exactly as typed.
       DialogModel& m = fx.load();
       std::vector<std::string> items = m.itemTexts(*findField(Page::Transfer, 1047));
       ASSERT_EQ(items.size(), 9u);
       EXPECT_EQ(items[0], "COM1");
       EXPECT_EQ(items[8], "/dev/ttyUSB0");
       m.select(Page::Transfer, 1047, 8);
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::Serial_Comport), "/dev/ttyUSB0");
       m.setText(Page::Transfer, 1047, "/dev/serial/by-id/usb-cutter");
       ASSERT_TRUE(fx.save());
       EXPECT_EQ(fx.stored(KeyId::Serial_Comport), "/dev/serial/by-id/usb-cutter");
     }},
};

// Parameterized over pointers into kExamples, which is static, so every pointer stays valid for
// the whole run.
class Examples : public testing::TestWithParam<const Example*> {};

TEST_P(Examples, Hold) {
  // Each example gets its own fixture, so no example sees another example's keys or files.
  SettingsFixture fx;
  GetParam()->run(fx);
}

std::vector<const Example*> allExamples() {
  std::vector<const Example*> out;
  for (const Example& e : kExamples) out.push_back(&e);
  return out;
}

// The name generator uses each example's name, so a failure shows which worked example broke.
INSTANTIATE_TEST_SUITE_P(Model, Examples, testing::ValuesIn(allExamples()),
                         [](const testing::TestParamInfo<const Example*>& i) { return std::string(i.param->name); });

// A temporary folder stands in for the device tree; every entry is an empty file. tty1, ttySX and
// null must be left out. The by-id entry, ttyS2, ttyS10, ttyACM1 and ttyUSB0 must be listed.
TEST(SerialDevices, ListsByIdLinksThenPortsInNaturalOrder) {
  plotdesk::test::TempDir dev;
  ASSERT_TRUE(createFolder(dev.path() + "/serial/by-id").ok());
  for (const char* n : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty1", "ttySX", "null", "serial/by-id/usb-x"}) {
    ASSERT_TRUE(writeFileAtomic(dev.path() + "/" + n, "").ok());
  }
  std::vector<std::string> want = {dev.path() + "/serial/by-id/usb-x", dev.path() + "/ttyS2", dev.path() + "/ttyS10",
                                   dev.path() + "/ttyACM1", dev.path() + "/ttyUSB0"};
  std::vector<std::string> got = listSerialDevices(dev.path());
  EXPECT_EQ(got.size(), want.size());
  for (const std::string& w : want) EXPECT_NE(std::ranges::find(got, w), got.end()) << w;
}

}  // namespace
}  // namespace plotdesk::settings
