/*
 * Tests SettingsStore and its key table against real files in a temp home. Creating a store writes
 * the PRG and DATA files, which must match golden copies once @HOME@ is replaced by the home path.
 * Each key's KeyInfo holds its section, key, type, range, a read default and a created value. A
 * read falls back to the read default when the key line is missing. A write goes through
 * validateValue and is refused when its target file is not a settings file. SettingsSnapshot keeps
 * one read of all keys, and SettingsStore::commit writes a SettingsChanges set to both files or to
 * neither.
 */
#include "config/settings_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <tuple>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/numbers.h"
#include "tests/support/temp_dir.h"

namespace plotdesk {
namespace {

// Loads a golden file and replaces each @HOME@ with home. A missing file fails the test and yields
// an empty string.
std::string golden(const std::string& name, const std::string& home) {
  auto text = readFile(std::string(PLOTDESK_TEST_SOURCE_DIR) + "/tests/config/golden/" + name);
  EXPECT_TRUE(text) << name;
  std::string out = text ? *text : "";
  for (size_t p; (p = out.find("@HOME@")) != std::string::npos;) out.replace(p, 6, home);
  return out;
}

TEST(SettingsStore, CreatesBothFilesExactly) {
  test::TempDir dir;
  SettingsStore store(dir.path());
  EXPECT_EQ(*readFile(store.path(SettingsFile::PRG)), golden("QK_PrgVersion.ini", dir.slash()));
  EXPECT_EQ(*readFile(store.path(SettingsFile::DATA)), golden("QR_DataConfig.ini", dir.slash()));
  EXPECT_EQ(store.qmDataConfigPath(), dir.slash() + "QM_DataConfig.ini");
  EXPECT_FALSE(fileExists(store.qmDataConfigPath()));
}

// Every id and every section/key pair must be unique. A key has a getter exactly when it has a
// read default, and findKey maps each pair back to its own entry. findKey ignores letter case, as
// the lowercase lookup shows.
TEST(SettingsStore, KeyTableIsConsistent) {
  std::set<std::string> ids, keys;
  for (const auto& k : settingsKeys()) {
    EXPECT_TRUE(ids.insert(k.id).second) << k.id;
    EXPECT_TRUE(keys.insert(std::string(k.section) + "/" + k.key).second) << k.key;
    EXPECT_EQ(k.hasGetter, k.readDefault.text != nullptr) << k.id;
    EXPECT_EQ(findKey(k.section, k.key), &k) << k.id;
  }
  EXPECT_EQ(findKey("qr_split_page", "page_width")->id, std::string("Page_Width"));
  EXPECT_EQ(findKey("QR_Split_Page", "Nope"), nullptr);
}

// Every key: absent reads its default; a written value reads back as written.
TEST(SettingsStore, EveryKeyRoundTrips) {
  test::TempDir dir;
  SettingsStore store(dir.path());
  // Removes every key line first, so the reads below see read defaults and not the values written
  // at creation.
  for (const auto& k : settingsKeys()) (void)iniRemoveKey(store.path(k.file), k.section, k.key);
  for (const auto& k : settingsKeys()) {
    if (!k.hasGetter) continue;
    std::string dflt = store.readDefaultText(k);
    switch (k.type) {
      case KeyType::INT: EXPECT_EQ(store.readInt(k), parseInt(dflt)) << k.id; break;
      case KeyType::REAL:
      case KeyType::REAL2: EXPECT_DOUBLE_EQ(store.readReal(k), parseReal(dflt)) << k.id; break;
      case KeyType::TEXT: EXPECT_EQ(store.readText(k), dflt) << k.id; break;
    }
  }
  for (const auto& k : settingsKeys()) {
    // Only keys with both a getter and a setter are written. -37, 12.5 and a text holding ";" must
    // each read back exactly.
    if (!k.hasGetter || !k.hasSetter) continue;
    switch (k.type) {
      case KeyType::INT:
        ASSERT_TRUE(store.writeInt(k, -37));
        EXPECT_EQ(store.readInt(k), -37) << k.id;
        break;
      case KeyType::REAL:
      case KeyType::REAL2:
        ASSERT_TRUE(store.writeReal(k, 12.5));
        EXPECT_DOUBLE_EQ(store.readReal(k), 12.5) << k.id;
        break;
      case KeyType::TEXT:
        ASSERT_TRUE(store.writeText(k, std::string("v;") + k.id));
        EXPECT_EQ(store.readText(k), std::string("v;") + k.id) << k.id;
        break;
    }
  }
}

TEST(SettingsStore, TypedAccessorsAndEncodings) {
  test::TempDir dir;
  SettingsStore store(dir.path());
  EXPECT_DOUBLE_EQ(store.Page_Width(), 1200);
  EXPECT_DOUBLE_EQ(store.Page_Length(), 1500);
  EXPECT_EQ(store.Watcher_Dir(), dir.slash() + "Watcher_Folder");
  ASSERT_TRUE(store.set_Page_Width(1500));
  ASSERT_TRUE(store.set_LabelDelay(0.5));
  // The CR LF pair comes back as two spaces, so "[QR_Main]" stays inside the value instead of
  // starting a new section line.
  ASSERT_TRUE(store.set_Serial_Comport("COM3\r\n[QR_Main]"));
  auto data = *readFile(store.path(SettingsFile::DATA));
  // Reals are written in fixed notation: 1500 as 1500.000000, and 0.5 as 0.50 under [QM_LabelSet].
  EXPECT_NE(data.find("Page_Width=1500.000000\n"), std::string::npos);
  EXPECT_NE(data.find("[QM_LabelSet]\nLabelDelay=0.50\n"), std::string::npos);
  EXPECT_EQ(store.Serial_Comport(), "COM3  [QR_Main]");  // no key injection
  // Read defaults apply to keys not written at creation.
  EXPECT_EQ(store.DeltaDir(), "0");
  // These keys have no line in the created files, so each read returns its read default.
  EXPECT_EQ(store.Net_Port(), 70);
  EXPECT_EQ(store.ReceiptIP(), "192.168.1.200");
  EXPECT_DOUBLE_EQ(store.AxisXAvoidance(), 2000.0);
  EXPECT_EQ(store.System_CodePage(), "CP936");
}

TEST(SettingsStore, EdgeCases) {
  test::TempDir dir;
  std::string data;
  {
    SettingsStore store(dir.path());
    data = store.path(SettingsFile::DATA);
    // Without the key lines the read defaults hold; a recreated file has the created values.
    ASSERT_TRUE(iniRemoveKey(data, "QR_Split_Page", "Page_Width"));
    ASSERT_TRUE(iniRemoveKey(data, "QR_Split_Page", "Page_Length"));
    // Once the lines are removed, the read defaults apply, and they are the reverse of the created
    // 1200 and 1500.
    EXPECT_DOUBLE_EQ(store.Page_Width(), 1500);
    EXPECT_DOUBLE_EQ(store.Page_Length(), 1200);
    ASSERT_TRUE(store.set_Watcher_Filter(std::string(300, 'f')));
    // A 300-character filter is accepted, but it reads back as 259 characters.
    EXPECT_EQ(store.Watcher_Filter().size(), 259u);
    ASSERT_TRUE(iniWrite(data, "QR_OptionSet", "Locked_SelPrgID", "abc"));
    // A value that is not a number reads as 0 for an integer key.
    EXPECT_EQ(store.Locked_SelPrgID(), 0);
    ASSERT_TRUE(store.set_Net_Port(71));
  }
  ASSERT_TRUE(deleteFile(data));
  SettingsStore again(dir.path());
  // Deleting DATA and opening the store again recreates the file with the created values. The
  // Net_Port written earlier is gone, so it reads 70, its read default, once more.
  EXPECT_DOUBLE_EQ(again.Page_Width(), 1200);
  EXPECT_DOUBLE_EQ(again.Page_Length(), 1500);
  // The console section is not part of creation.
  EXPECT_EQ(*readFile(data), golden("QR_DataConfig.ini", dir.slash()));
  EXPECT_EQ(again.Net_Port(), 70);
}

TEST(SettingsKeys, RangesFitTypesAndFactoryValues) {
  test::TempDir dir;
  SettingsStore store(dir.path());
  for (const auto& k : settingsKeys()) {
    switch (k.type) {
      case KeyType::INT:
        // Integer keys need an integer range with min at most max, real keys a real range, and
        // text keys neither kind.
        EXPECT_EQ(k.range.kind, ValueKind::Integer) << k.id;
        EXPECT_LE(k.range.min, k.range.max) << k.id;
        break;
      case KeyType::REAL:
      case KeyType::REAL2: EXPECT_EQ(k.range.kind, ValueKind::Real) << k.id; break;
      case KeyType::TEXT: EXPECT_NE(k.range.kind, ValueKind::Integer) << k.id; EXPECT_NE(k.range.kind, ValueKind::Real) << k.id; break;
    }
    // Every factory value is a value its own key allows.
    for (const DefaultSpec* spec : {&k.readDefault, &k.createdAs}) {
      if (!spec->text) continue;
      // A default marked home is relative to the home folder, so it is checked with the home path
      // in front of it.
      std::string value = spec->home ? dir.slash() + spec->text : spec->text;
      EXPECT_TRUE(validateValue(k, value)) << k.id << " " << value;
    }
  }
  // Inclusive ranges for a few keys, checked exactly at both ends.
  const std::tuple<KeyId, long long, long long> ranges[] = {
      {KeyId::Ethernet_Port, 0, 65535}, {KeyId::Transfer_Type, 1, 7}, {KeyId::Channel_No, 5, 7},
      {KeyId::Graphics_Zoom, 1, 10000}, {KeyId::SP_OutFour, 1, 8}, {KeyId::Watcher_Enabled, 0, 1}};
  for (auto [id, lo, hi] : ranges) {
    EXPECT_EQ(keyInfo(id).range.min, lo) << keyInfo(id).id;
    EXPECT_EQ(keyInfo(id).range.max, hi) << keyInfo(id).id;
  }
  for (KeyId id : {KeyId::Ethernet_IP, KeyId::Net_ServerIP, KeyId::ReceiptIP}) {
    EXPECT_EQ(keyInfo(id).range.kind, ValueKind::Address) << keyInfo(id).id;
  }
}

TEST(SettingsKeys, ValidateValue) {
  // For Ethernet_Port only plain digits pass: no sign, no space, no trailing text and nothing
  // longer than a read. Reals may have a sign and a dot at either end, but no exponent, nan, inf
  // or comma. Addresses are dotted quads without leading zeros, or host names with well-formed
  // labels. Text may be empty, up to 259 characters.
  const std::tuple<KeyId, std::string, bool> cases[] = {
      {KeyId::Ethernet_Port, "23", true},
      {KeyId::Ethernet_Port, "0", true},
      {KeyId::Ethernet_Port, "65535", true},
      {KeyId::Ethernet_Port, "65536", false},
      {KeyId::Ethernet_Port, "-5", false},
      {KeyId::Ethernet_Port, "+5", false},
      {KeyId::Ethernet_Port, " 5", false},
      {KeyId::Ethernet_Port, "12abc", false},
      {KeyId::Ethernet_Port, "", false},
      {KeyId::Ethernet_Port, "99999999999999999999999", false},
      {KeyId::Ethernet_Port, std::string(300, '0') + "23", false},  // longer than a read
      {KeyId::OffsetX, "-5", true},
      {KeyId::OffsetX, "-", false},
      {KeyId::Page_Width, "1500.5", true},
      {KeyId::Page_Width, "-2", true},
      {KeyId::Page_Width, "+.5", true},
      {KeyId::Page_Width, "7.", true},
      {KeyId::Page_Width, ".", false},
      {KeyId::Page_Width, "1.2.3", false},
      {KeyId::Page_Width, "1e3", false},
      {KeyId::Page_Width, "nan", false},
      {KeyId::Page_Width, "inf", false},
      {KeyId::Page_Width, "1,5", false},
      {KeyId::Page_Width, std::string(400, '9'), false},  // cannot be read back whole
      {KeyId::Ethernet_IP, "127.0.0.1", true},
      {KeyId::Ethernet_IP, "255.255.255.255", true},
      {KeyId::Ethernet_IP, "cutter-3.workshop.lan", true},
      {KeyId::Ethernet_IP, "not an ip", false},
      {KeyId::Ethernet_IP, "256.1.1.1", false},
      {KeyId::Ethernet_IP, "1.2.3", false},
      {KeyId::Ethernet_IP, "1.2.3.4.5", false},
      {KeyId::Ethernet_IP, "01.2.3.4", false},
      {KeyId::Ethernet_IP, "-cutter", false},
      {KeyId::Ethernet_IP, "cutter..lan", false},
      {KeyId::Ethernet_IP, std::string(64, 'a'), false},
      {KeyId::Ethernet_IP, "", false},
      {KeyId::Watcher_Dir, std::string(259, 'd'), true},
      {KeyId::Watcher_Dir, std::string(260, 'd'), false},
      {KeyId::Watcher_Dir, "", true},
  };
  for (const auto& [id, text, ok] : cases) {
    Status s = validateValue(keyInfo(id), text);
    EXPECT_EQ(s.ok(), ok) << keyInfo(id).id << " \"" << text << "\"";
  }
  // The refusal text quotes the value and states the allowed range.
  EXPECT_EQ(validateValue(keyInfo(KeyId::Ethernet_Port), "70000").error(),
            "\"70000\" is not allowed (a whole number from 0 to 65535)");
}

// Every getter of a snapshot answers as the store does at that moment, and
// later writes do not reach it.
TEST(SettingsStore, SnapshotIsOneConsistentRead) {
  test::TempDir dir;
  SettingsStore store(dir.path());
  // Removing Page_Width makes the snapshot show its read default of 1500, and setting
  // Transfer_Type 2 gives it a value that differs from the created one.
  ASSERT_TRUE(iniRemoveKey(store.path(SettingsFile::DATA), "QR_Split_Page", "Page_Width"));
  ASSERT_TRUE(store.set_Transfer_Type(2));
  SettingsSnapshot snap = store.snapshot();
  for (const auto& k : settingsKeys()) {
    if (k.hasGetter) {
  // Each key with a getter must format the same from the snapshot as from the store at this
  // moment.
  EXPECT_EQ(snap.readFormatted(k), store.readFormatted(k)) << k.id;
    }
  }
  ASSERT_TRUE(store.set_Transfer_Type(5));
  // After a new write and after PRG is deleted, the snapshot still answers from what it read
  // earlier.
  ASSERT_TRUE(deleteFile(store.path(SettingsFile::PRG)));
  EXPECT_EQ(snap.Transfer_Type(), 2);
  EXPECT_DOUBLE_EQ(snap.Page_Width(), 1500);  // read default of a missing key
  EXPECT_EQ(snap.Watcher_Dir(), dir.slash() + "Watcher_Folder");
  EXPECT_EQ(snap.Program_UseVersion(), "0");
  EXPECT_EQ(store.Transfer_Type(), 5);
  // Without files a snapshot holds the read defaults.
  SettingsSnapshot empty(dir.path(), "", "");
  EXPECT_EQ(empty.Program_UseVersion(), "");
  EXPECT_EQ(empty.Net_Port(), 70);
}

TEST(SettingsStore, CommitWritesWhatTheSettersWouldInOneStep) {
  test::TempDir dir;
  SettingsStore store(dir.path());
  const std::string files[] = {store.path(SettingsFile::PRG), store.path(SettingsFile::DATA)};
  // Records the factory files, applies the setters one at a time to get the expected content, then
  // restores the factory files so that commit starts from the same state.
  const std::string factory[] = {*readFile(files[0]), *readFile(files[1])};
  ASSERT_TRUE(store.set_Program_LanguageID(3));
  ASSERT_TRUE(store.set_Transfer_Type(2));
  ASSERT_TRUE(store.set_Page_Width(1500.5));
  ASSERT_TRUE(store.set_LabelDelay(0.25));
  ASSERT_TRUE(store.set_Watcher_Filter("*.plt\r\n[x]"));
  const std::string expected[] = {*readFile(files[0]), *readFile(files[1])};
  for (int i : {0, 1}) ASSERT_TRUE(writeFileAtomic(files[i], factory[i]));
  SettingsChanges changes;
  // Seven setter calls reach five keys: Program_LanguageID, Transfer_Type, LabelDelay,
  // Watcher_Filter and Page_Width. A later set replaces an earlier one, so size() is 5.
  changes.set_Program_LanguageID(1).set_Transfer_Type(7).set_LabelDelay(0.25).set_Watcher_Filter("*.plt\r\n[x]");
  ASSERT_TRUE(changes.setParsed(keyInfo(KeyId::Page_Width), "1500.5"));
  changes.set_Program_LanguageID(3).set_Transfer_Type(2);  // the last value wins
  EXPECT_EQ(changes.size(), 5u);
  ASSERT_TRUE(store.commit(changes));
  for (int i : {0, 1}) EXPECT_EQ(*readFile(files[i]), expected[i]) << files[i];
  // Committing an empty change set succeeds.
  EXPECT_TRUE(store.commit(SettingsChanges()));
}

// One refused value, or one file that cannot be written, and no file changes.
TEST(SettingsStore, CommitIsAllOrNothing) {
  struct Case {
    const char* name;
    std::function<void(SettingsChanges&)> spoil;
    bool garbageData;
  };
  // Each case spoils one change in a different way. The last case leaves the changes valid but
  // makes the DATA file unreadable as settings.
  const Case cases[] = {
      {"value out of range", [](SettingsChanges& c) { (void)c.setParsed(keyInfo(KeyId::Transfer_Type), "99"); }, false},
      {"key without setter", [](SettingsChanges& c) { (void)c.setParsed(keyInfo(KeyId::AxisXAvoidance), "1"); }, false},
      {"text too long", [](SettingsChanges& c) { c.set_Watcher_Dir(std::string(260, 'd')); }, false},
      {"not a number", [](SettingsChanges& c) { c.set_Page_Length(std::nan("")); }, false},
      {"data file is garbage", [](SettingsChanges&) {}, true},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    SettingsStore store(dir.path());
    if (c.garbageData) {
  ASSERT_TRUE(writeFileAtomic(store.path(SettingsFile::DATA), std::string("\0\1\2", 3)));
    }
    const std::string prg = *readFile(store.path(SettingsFile::PRG));
    const std::string data = *readFile(store.path(SettingsFile::DATA));
    SettingsChanges changes;
    changes.set_Program_LanguageID(2).set_Ethernet_Port(24);
    c.spoil(changes);
    // Valid changes come both before and after the spoiled one. Afterwards the commit must fail
    // with an error text, and neither file may change.
    changes.set_Transfer_Type(3);
    Status s = store.commit(changes);
    EXPECT_FALSE(s) << c.name;
    EXPECT_FALSE(s.error().empty()) << c.name;
    EXPECT_EQ(*readFile(store.path(SettingsFile::PRG)), prg) << c.name;
    EXPECT_EQ(*readFile(store.path(SettingsFile::DATA)), data) << c.name;
  }
}

TEST(SettingsStore, GarbageFilesAreReportedAndKept) {
  test::TempDir dir;
  {
    SettingsStore store(dir.path());
    // Freshly created files report no problems.
    EXPECT_TRUE(settingsFileProblems(dir.path()).empty());
  }
  const std::string data = settingsFilePath(dir.path(), SettingsFile::DATA);
  const std::string garbage("PK\3\4\0\0binary zip bytes\n", 23);
  ASSERT_TRUE(writeFileAtomic(data, garbage));
  auto problems = settingsFileProblems(dir.path());
  ASSERT_EQ(problems.size(), 1u);
  // The problem text names the file and states what follows from it: factory values for any key
  // not found in it, and no saved changes.
  EXPECT_EQ(problems[0], data + " is not a settings file (binary data); keys not found in it read as factory values and changes are not saved");
  ASSERT_TRUE(writeFileAtomic(data, "this is a letter\nnot settings\n"));
  ASSERT_EQ(settingsFileProblems(dir.path()).size(), 1u);
  EXPECT_NE(settingsFileProblems(dir.path())[0].find("no section, key or comment line"), std::string::npos);

  ASSERT_TRUE(writeFileAtomic(data, garbage));
  SettingsStore store(dir.path());  // neither recreated nor repaired
  // The garbage file holds no key lines, so both the store and a snapshot read the factory value
  // 4.
  EXPECT_EQ(store.Transfer_Type(), 4);
  EXPECT_EQ(store.snapshot().Transfer_Type(), 4);
  Status s = store.set_Transfer_Type(2);
  EXPECT_FALSE(s);
  // The refused write names the file in its error and leaves the garbage bytes unchanged. PRG
  // stays writable.
  EXPECT_NE(s.error().find(data), std::string::npos) << s.error();
  EXPECT_EQ(*readFile(data), garbage);
  EXPECT_TRUE(store.set_Program_LanguageID(1));  // the other file is still fine

  // A file whose end a crash filled with NUL bytes keeps what it still holds.
  const std::string cut = "[QR_TransferType]\nTransfer_Type=2\n" + std::string(16, '\0');
  // A tail of NULs still counts as a problem, but the lines before it are read. That gives
  // Transfer_Type 2, and Ethernet_Port reads its factory 23. Writes to this file stay refused.
  ASSERT_TRUE(writeFileAtomic(data, cut));
  EXPECT_EQ(settingsFileProblems(dir.path()).size(), 1u);
  EXPECT_EQ(store.Transfer_Type(), 2);
  EXPECT_EQ(store.Ethernet_Port(), 23);
  EXPECT_FALSE(store.set_Transfer_Type(3));
  EXPECT_EQ(*readFile(data), cut);
}

TEST(SettingsStore, LocalisedTextLookup) {
  test::TempDir dir;
  SettingsStore store(dir.path());
  ASSERT_TRUE(iniWrite(dir.file("QR_Lang_Chs.ini"), "Language", "Caption", "zh"));
  ASSERT_TRUE(iniWrite(dir.file("QR_Lang_Tur.ini"), "Language", "Caption", "tr"));
  // Only two language files exist here: id 1 finds the one holding "zh" and id 4 the one holding
  // "tr". Ids 0, 2, 5, 6 and -1 fall back to "dflt".
  const std::pair<int, const char*> cases[] = {{0, "dflt"}, {1, "zh"}, {2, "dflt"}, {4, "tr"}, {5, "dflt"}, {6, "dflt"}, {-1, "dflt"}};
  for (auto [lang, text] : cases) EXPECT_EQ(store.localisedText(lang, "Caption", "dflt"), text) << lang;
}

}  // namespace
}  // namespace plotdesk
