// Every language file carries exactly the ids of the compiled-in tables, as
// well-formed UTF-8, and the English file carries the compiled-in texts.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/numbers.h"
#include "ui/strings.h"

namespace plotdesk {
namespace {

// The language files are read from the source tree, at a path fixed when the test is compiled.
const std::string kLangFolder = std::string(PLOTDESK_TEST_SOURCE_DIR) + "/data/lang/";

// Checks UTF-8 structure only. The lead byte's high bits give the count of continuation bytes:
// 0xxxxxxx none, 110xxxxx one, 1110xxxx two, 11110xxx three, and anything else fails. For 0xE6,
// 0xE6 >> 4 is 14, so two bytes of the form 10xxxxxx must follow. A sequence cut off by the end of
// the string also fails.
bool isUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += 1 + extra;
  }
  return true;
}

// Language 0 has a fixed English file name; every other language takes its name from
// languageFileName.
std::string fileName(int languageId) {
  return languageId == 0 ? "QKPlotmover_Eng.ini" : languageFileName(languageId);
}

// For every language file, both sections must hold each key once, only keys the compiled-in tables
// know, and a non-empty text for each. Every expected key must also be present. In the English
// file, each Strings text must equal the compiled-in English.
TEST(LanguageFiles, EveryFileHasExactlyTheTableIdsAndEnglishIsTheTable) {
  std::set<std::string> tableIds;
  for (int id : stringIds()) tableIds.insert(std::to_string(id));
  std::set<std::string> controlKeys;
  for (ControlTextKey k : controlTextKeys()) controlKeys.insert(controlTextKeyName(k));
  ASSERT_FALSE(tableIds.empty());

  for (int lang = 0; lang < languageCount(); ++lang) {
    SCOPED_TRACE(fileName(lang));
    auto content = readFile(kLangFolder + fileName(lang));
    ASSERT_TRUE(content) << content.error();
    EXPECT_TRUE(isUtf8(*content));

    // Pairing each section name with its expected key set runs both sections through the same
    // checks.
    for (auto [section, expected] : {std::pair{"Strings", &tableIds}, std::pair{"Controls", &controlKeys}}) {
      std::set<std::string> seen;
      for (auto& [key, value] : iniSection(*content, section)) {
        EXPECT_TRUE(seen.insert(key).second) << section << " id twice: " << key;
        EXPECT_TRUE(expected->count(key)) << section << " id the table lacks: " << key;
        EXPECT_FALSE(value.empty()) << section << " empty text: " << key;
        if (lang == 0 && std::string(section) == "Strings") {
          EXPECT_EQ(value, englishString(parseInt(key))) << key;
        }
      }
      for (const std::string& id : *expected) EXPECT_TRUE(seen.count(id)) << section << " id missing: " << id;
    }
  }
}

// Loading language 1 must produce no warnings and replace both table texts and control texts.
// Control texts are looked up by dialog and control id, and an id the file lacks gives "". Loading
// 0 again restores English.
TEST(LanguageFiles, LoadedTranslationReplacesTableAndControlTexts) {
  StringTable table;
  std::ostringstream warn;
  table.load(1, kLangFolder, warn);
  EXPECT_EQ(warn.str(), "");
  EXPECT_EQ(table.languageId(), 1);
  EXPECT_EQ(table.text(IDS_PAUSE), "暂停");
  EXPECT_EQ(table.controlText(159, 1224), "服务器");
  EXPECT_EQ(table.controlText(159, 4242), "");  // unknown control: no text

  table.load(0, kLangFolder, warn);
  EXPECT_EQ(table.controlText(159, 1224), "Server");
  for (ControlTextKey k : controlTextKeys()) {
    auto english = readFile(kLangFolder + "QKPlotmover_Eng.ini");
    ASSERT_TRUE(english);
    EXPECT_EQ(iniLookup(*english, "Controls", controlTextKeyName(k), ""), englishControlText(k.dialog, k.control));
  }
}

}  // namespace
}  // namespace plotdesk
