#include "console/host/host_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plotdesk::console {
namespace {

using K = HostCommandKind;

// One line per command: its name and parameters, to compare blocks as text.
std::string describe(const std::vector<HostCommand>& commands) {
  std::string out;
  for (const auto& c : commands) {
    if (!out.empty()) out += " ";
    out += commandName(c.kind);
    switch (c.kind) {
      case K::PU: out += "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")"; break;
      case K::VP: out += "(" + std::to_string(c.number) + "," + std::to_string(c.value) + ")"; break;
      case K::FL: out += "(" + std::to_string(c.length) + ")"; break;
      case K::SJ: out += "(" + std::to_string(static_cast<int>(c.direction)) + ")"; break;
      case K::PF: out += "[" + c.fileName + "]"; break;
      default: break;
    }
  }
  return out;
}

struct ScanCase {
  std::string block;
  std::string expected;
};

TEST(HostScanner, BlocksGiveTheirCommands) {
  const std::vector<ScanCase> cases = {
      {"OA;", "OA"},
      {"OAPU40,40;", "OA"},  // a letter ends OA, and its answer ends the block
      {"OA", ""},            // no terminator: nothing runs
      {"OA1;", ""},
      {"xxOH;", "OH"},
      {"OS;", "OS"},
      {"PU400,800;", "PU(400.000000,800.000000)"},
      {"PU 400,800;", "PU(400.000000,800.000000)"},
      {"PU400 800;", "PU(400.000000,800.000000)"},
      {"PU400;", ""},
      {"PU;OA;", "OA"},  // PU without values does nothing, the scan goes on
      {"PU4\r\n00,8\r\n00;", "PU(400.000000,800.000000)"},
      {"SJ+X,1;", "SJ(0)"},
      {"SJ-Y,1;EJ;", "SJ(3) EJ"},
      {"SJ+X;", ""},
      {"SJ+Z,1;", ""},
      {"VP0,1;", "VP(0,1)"},
      {"VP0,0;VP1,1;", "VP(0,0) VP(1,1)"},
      {"FL1500;FF;", "FL(1500.000000) FF"},
      {"FL1500FF;", "FL(1500.000000) FF"},  // a letter ends a number
      {"PF job1.plt;", "PF[job1.plt]"},
      {"PFsub\\JOB1.PLT\x03OA;", "PF[sub\\JOB1.PLT]"},
      {"PF;", ""},
      {"CB;", "CB"},
      {"CC;OA;", "CC"},
      {"hello world", ""},
      {"", ""},
      {"oa;", ""},  // capitals only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(scanHostBlock(c.block)), c.expected) << "block: " << c.block;
  }
}

TEST(HostScanner, OnlyTheBytesOfThisReadCount) {
  // A shorter block after a longer one holds nothing of the earlier bytes;
  // a zero byte inside a block ends a parameter like its end does.
  EXPECT_EQ(describe(scanHostBlock(std::string("OS\0CC;", 6))), "CC");
  EXPECT_EQ(describe(scanHostBlock(std::string("PFa\0b;", 6))), "PF[a]");
}

TEST(HostScanner, ReadsAtMostOneBlockOfTwoHundredBytes) {
  std::string block(kHostBlockSize - 3, ' ');
  block += "OA;";
  EXPECT_EQ(describe(scanHostBlock(block)), "OA");
  block.insert(0, " ");  // ';' now falls outside the block
  EXPECT_EQ(describe(scanHostBlock(block)), "");
}

}  // namespace
}  // namespace plotdesk::console
