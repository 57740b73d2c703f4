/*
 * Tests readCommands, which turns command bytes into CommandRecord entries holding a name, numbers
 * and a label. It also tests CommandRecord::points and parseDecimal. Each table row names one
 * reading rule, such as how names join and how labels end.
 */
#include "ovhpgl/plugin/command_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovhpgl {
namespace {

struct Expected {
  std::string name;
  std::vector<double> numbers;
  std::string label;
};

struct ReaderCase {
  const char* what;
  std::string input;
  std::vector<Expected> records;
};

// 600 label bytes before the end-of-text byte test the 511-byte cut. The PU that follows must
// still be read as its own command.
std::string longLabel() { return "LB" + std::string(600, 'x') + "\x03PU1,1;"; }

// A line feed starts a new number list for the same command. Numbers that come after a label still
// belong to the command before the label.
TEST(OvhpglReader, RecordsFromBytes) {
  const std::vector<ReaderCase> cases = {
      {"numbers of one command", "PA100,100;", {{"PA", {100, 100}, ""}}},
      {"letters join into one name", "PUPA100,100;PD200,100,200,200;",
       {{"PUPA", {100, 100}, ""}, {"PD", {200, 100, 200, 200}, ""}}},
      {"a sign inside a number does not start one", "PD10-5,3;", {{"PD", {10, 3}, ""}}},
      {"decimals and signs", "PU1.5,-2.25, +3;", {{"PU", {1.5, -2.25, 3}, ""}}},
      {"no numbers", "PU;PD;", {{"PU", {}, ""}, {"PD", {}, ""}}},
      {"a blank before the semicolon keeps the number", "SP 2 ;", {{"SP", {2}, ""}}},
      {"a line feed ends the list, the next list replaces it", "PD10,10\n20,20;", {{"PD", {20, 20}, ""}}},
      {"numbers before the first command are dropped", "1,2;PU;", {{"PU", {}, ""}}},
      {"a letter after numbers starts the next command", "PA1,2PD3,4;", {{"PA", {1, 2}, ""}, {"PD", {3, 4}, ""}}},
      {"lower case is kept", "pa1,2;", {{"pa", {1, 2}, ""}}},
      {"names are cut at nine characters", "ABCDEFGHIJKL;", {{"ABCDEFGHI", {}, ""}}},
      {"label up to end of text", "LBAB\x03PU;", {{"LB", {}, "AB"}, {"PU", {}, ""}}},
      {"a defined terminator", "DT*;LBABC*", {{"LB", {}, "ABC"}}},
      {"DT with a mode skips to the semicolon", "DT*,1;LBX*PU;", {{"LB", {}, "X"}, {"PU", {}, ""}}},
      {"DT; restores end of text and skips nothing", "DT*;DT;PU5,6;LBA;B\x03",
       {{"PU", {5, 6}, ""}, {"LB", {}, "A;B"}}},
      {"numbers after a label go to the command before it", "PU1,2LBAB\x03" "3,4;",
       {{"PU", {3, 4}, ""}, {"LB", {}, "AB"}}},
      {"a label without terminator ends at the end", "LBabc", {{"LB", {}, "abc"}}},
      {"labels are cut at 511 bytes", longLabel(), {{"LB", {}, std::string(511, 'x')}, {"PU", {1, 1}, ""}}},
      {"an unfinished token at the end is dropped", "PU1,2;PA3", {{"PU", {1, 2}, ""}, {"PA", {}, ""}}},
      {"carriage returns and other bytes are ignored", "P\rU\t1,2;", {{"PU", {1, 2}, ""}}},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CommandRecord> got = readCommands(c.input);
    ASSERT_EQ(got.size(), c.records.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.records[i].name);
      EXPECT_EQ(got[i].numbers, c.records[i].numbers);
      EXPECT_EQ(got[i].label, c.records[i].label);
      // Every record must carry pen 1, including after "SP 2".
      EXPECT_EQ(got[i].pen, 1);
    }
  }
}

TEST(OvhpglReader, PointsArePairsAndAnOddNumberIsIgnored) {
  CommandRecord r;
  r.numbers = {1, 2, 3, 4, 5};
  // Numbers pair up in order, so {1,2,3,4,5} gives (1,2) and (3,4) and drops the 5. A single
  // number gives no points.
  const auto points = r.points();
  ASSERT_EQ(points.size(), 2U);
  EXPECT_EQ(points[1].x, 3);
  EXPECT_EQ(points[1].y, 4);
  r.numbers = {1};
  EXPECT_TRUE(r.points().empty());
}

TEST(OvhpglReader, DecimalConversion) {
  // Reading stops at the first byte that cannot continue the number, so "10-5" gives 10. Leading
  // blanks are skipped, and text with no digits gives 0.
  const std::vector<std::pair<std::string, double>> cases = {
      {"10-5", 10}, {"  -2.5x", -2.5}, {"+7", 7}, {".5", 0.5}, {"5.", 5}, {"-", 0}, {"abc", 0}, {"", 0},
      {"0.025", 0.025}};
  for (const auto& [text, value] : cases) EXPECT_EQ(parseDecimal(text), value) << text;
}

TEST(OvhpglReader, HugeTokensAreCutSafely) {
  // A 5000-digit number and a 5000-letter name must be read without failing.
  const std::string input = "PA" + std::string(5000, '9') + "," + std::string(5000, 'Q') + ";";
  const std::vector<CommandRecord> got = readCommands(input);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].name, "PA");
  // The long name is cut to kMaxNameLength.
  EXPECT_EQ(got.back().name.size(), kMaxNameLength);
}

}  // namespace
}  // namespace ovhpgl
