/*
 * Tests how answerPlcFrame turns one request frame into an optional reply by reading and writing a
 * PlcRegisters, and how answerPlcBytes cuts one read into frames and answers each in turn.
 * FakeRegisters records every call the answering code makes, such as print jobs, output 122
 * switches and the hex text shown. Tests can therefore check side effects as well as reply bytes.
 * The table test builds fresh registers for each case and also checks that no case starts a print
 * job.
 */
#include "console/plc_frames.h"

#include <gtest/gtest.h>

namespace plotdesk::console {
namespace {

// Each int is cast to char, so zero bytes and values above 127 are kept in place; bytes({0, 1}) is
// two bytes, the first of them zero.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// statusWord returns 64 while busy and `word` otherwise, so the busy status case expects 0x40
// where the idle case expects 45. machineValue counts its reads and returns vr614, which starts at
// 1.
struct FakeRegisters final : PlcRegisters {
  bool busy() override { return isBusy; }
  std::optional<int> machineValue() override {
    ++machineReads;
    return vr614;
  }
  int statusWord() override { return isBusy ? 64 : word; }
  void printJob(int n) override { printed.push_back(n); }
  void setOutput122(bool on) override { outputs.push_back(on); }
  void showRequest(const std::string& hex) override { shown = hex; }
  bool isBusy = false;
  std::optional<int> vr614 = 1;
  int word = 45;
  int machineReads = 0;
  std::vector<int> printed;
  std::vector<bool> outputs;
  std::string shown;
};

// A reply of nullopt means the frame gets no answer. For example, "register 0" expects the value 1
// from vr614, and its busy twin expects 0 without reading that value as shown.
TEST(PlcFrames, ByteTable) {
  const std::string readStatus2 = bytes({0, 1, 0, 0, 0, 6, 1, 3, 0, 1, 0, 2});
  struct Case {
    const char* name;
    bool busy;
    std::string request;
    std::optional<std::string> reply;
  } cases[] = {
      {"status word while busy", true, readStatus2, bytes({0, 1, 0, 0, 0, 7, 1, 3, 4, 0, 0x40, 0, 0x40})},
      {"status word", false, readStatus2, bytes({0, 1, 0, 0, 0, 7, 1, 3, 4, 0, 45, 0, 45})},
      {"register 0", false, bytes({0, 9, 0, 0, 0, 6, 7, 3, 0, 0, 0, 1}), bytes({0, 9, 0, 0, 0, 5, 7, 3, 2, 0, 1})},
      {"register 0 busy reads 0", true, bytes({0, 9, 0, 0, 0, 6, 7, 3, 0, 0, 0, 1}),
       bytes({0, 9, 0, 0, 0, 5, 7, 3, 2, 0, 0})},
      {"other register", false, bytes({0, 1, 0, 0, 0, 6, 1, 3, 0, 5, 0, 1}), std::nullopt},
      {"quantity 0", false, bytes({0, 1, 0, 0, 0, 6, 1, 3, 0, 1, 0, 0}), std::nullopt},
      {"quantity 126", false, bytes({0, 1, 0, 0, 0, 6, 1, 3, 0, 1, 0, 126}), std::nullopt},
      {"short frame echoed", false, bytes({1, 2, 3}), bytes({1, 2, 3})},
      {"function 3 cut short", false, bytes({0, 1, 0, 0, 0, 6, 1, 3, 0, 1}), std::nullopt},
      {"function 6 cut short", false, bytes({0, 1, 0, 0, 0, 6, 1, 6, 0}), std::nullopt},
      {"function 5", false, bytes({0, 1, 0, 0, 0, 6, 1, 5, 0, 1, 0xff, 0}), std::nullopt},
      {"write while busy echoed", true, bytes({0, 2, 0, 0, 0, 6, 1, 6, 0, 0x14, 0, 3}),
       bytes({0, 2, 0, 0, 0, 6, 1, 6, 0, 0x14, 0, 3})},
  };
  // A fresh FakeRegisters per case keeps recorded calls from leaking between cases. printed must
  // stay empty even for "write while busy echoed", which only echoes its request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegisters r;
    r.isBusy = c.busy;
    EXPECT_EQ(answerPlcFrame(c.request, r), c.reply);
    EXPECT_TRUE(r.printed.empty());
  }
}

// Writing 3 to the print register records job 3 and shows the request as two-digit hex with a
// trailing space. Writing 3 to the other register switches output 122 on and then off, and writing
// 2 switches it off once.
TEST(PlcFrames, WritesPrintAndSwitchOutput122) {
  FakeRegisters r;
  const std::string print3 = bytes({0, 2, 0, 0, 0, 6, 1, 6, 0, 0x14, 0, 3});
  EXPECT_EQ(answerPlcFrame(print3, r), print3);
  EXPECT_EQ(r.printed, std::vector<int>{3});
  EXPECT_EQ(r.shown, "00 02 00 00 00 06 01 06 00 14 00 03 ");
  const std::string bits3 = bytes({0, 3, 0, 0, 0, 6, 1, 6, 0, 0x15, 0, 3});
  EXPECT_EQ(answerPlcFrame(bits3, r), bits3);
  EXPECT_EQ(r.outputs, (std::vector<bool>{true, false}));
  r.outputs.clear();
  answerPlcFrame(bytes({0, 3, 0, 0, 0, 6, 1, 6, 0, 0x15, 0, 2}), r);
  EXPECT_EQ(r.outputs, std::vector<bool>{false});
}

// Both replies come back in request order. The first reads vr614 (1), and the second reads the
// status word (45) with a quantity of 1, so it has a single value.
TEST(PlcFrames, TwoRequestsInOneReadAreBothAnswered) {
  FakeRegisters r;
  const std::string a = bytes({0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1});
  const std::string b = bytes({0, 2, 0, 0, 0, 6, 1, 3, 0, 1, 0, 1});
  auto replies = answerPlcBytes(a + b, r);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], bytes({0, 1, 0, 0, 0, 5, 1, 3, 2, 0, 1}));
  EXPECT_EQ(replies[1], bytes({0, 2, 0, 0, 0, 5, 1, 3, 2, 0, 45}));
  // A header whose length runs past the read takes the rest as its frame.
  EXPECT_TRUE(answerPlcBytes(bytes({0, 1, 0, 0, 0, 60, 1, 3, 0, 1, 0, 1, 9}), r).size() == 1);
  // A two-byte read is echoed back as one reply, just like the short-frame case in the table.
  EXPECT_EQ(answerPlcBytes(bytes({1, 2}), r), std::vector<std::string>{bytes({1, 2})});
}

}  // namespace
}  // namespace plotdesk::console
