/*
 * Drives HostCommandServer with host text blocks and checks three things: the replies it sends,
 * the controller lines it emits through a fake command link, and what it reports to a fake console
 * port. The fixture builds the server lazily, so each test can first change settings and canned
 * link answers. FakeWaiter with FakeClock lets retry loops run without real delays. The pure
 * helpers machineStateReply, feedFileContent and resolveHostFile are checked directly. A last test
 * runs the server over real loopback sockets with two hosts.
 */
#include "console/host/host_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "console/host/host_file_name.h"
#include "platform/files.h"
#include "tests/console/support/fake_command_link.h"
#include "tests/support/temp_dir.h"
#include "tests/net/net_test_support.h"

namespace plotdesk::console {
namespace {

using testing::FakeCommandLink;
using testing::FakeWaiter;

class FakePort final : public HostConsolePort {
 public:
  bool printing() const override { return busy; }
  // While busy, a print is refused with PrintReply::None and the path is not recorded. Otherwise
  // the path is kept and the configured answer returned.
  PrintReply printFile(const std::string& path) override {
    if (busy) return PrintReply::None;
    printed.push_back(path);
    return answer;
  }
  void showConsoleStatus(int code) override { statuses.push_back(code); }
  void showServerText(int id, const std::string&) override { texts.push_back(id); }
  void hostsConnected(bool any) override { lamp = any; }
  void showPosition(const std::string& text) override { positions.push_back(text); }

  bool busy = false;
  PrintReply answer = PrintReply::Done;
  std::vector<std::string> printed;
  std::vector<int> statuses, texts;
  std::vector<std::string> positions;
  bool lamp = false;
};

class HostServerTest : public ::testing::Test {
 protected:
  HostServerTest() {
    // X reads 10.5 and Y reads 2.0 unless a test overrides them.
    link.answerAlways(std::string(cmd::kPositionX), 10.5);
    link.answerAlways(std::string(cmd::kPositionY), 2.0);
    settings.watcherDir = dir.path();
    settings.programFolder = dir.path();
  }
  // The server is created on first use, so settings and link answers set in a test body beforehand
  // are the ones it sees. The reply callback is registered once, at that point.
  HostCommandServer& server() {
    if (!server_) {
      server_ = std::make_unique<HostCommandServer>(loop, link, waiter, port, settings);
      server_->onReply([this](const std::string& r) { replies.push_back(r); });
    }
    return *server_;
  }
  // Counts exact matches of a full line, CR LF included.
  size_t countSent(const std::string& line) const { return std::count(link.sent.begin(), link.sent.end(), line); }

  test::TempDir dir;
  FakeClock clock;
  FakeWaiter waiter{clock};
  HeadlessEventLoop loop{clock};
  FakeCommandLink link;
  FakePort port;
  HostServerSettings settings;
  std::vector<std::string> replies;
  std::unique_ptr<HostCommandServer> server_;
};

TEST_F(HostServerTest, AnswersQuestionsAboutTheMachine) {
  // The expected replies show a factor of 40 between machine units and host units. OH with OH(0)=1
  // and OH(1)=2.5 answers 40 and 100. OA with X=10.5 and Y=2.0 answers 420 and 80.
  link.answerAlways(cmd::readOh(0), 1.0);
  link.answerAlways(cmd::readOh(1), 2.5);
  server().handleBlock("OA;");
  server().handleBlock("OAPU40,40;");
  server().handleBlock("OH;");
  server().handleBlock("no command in here");
  EXPECT_EQ(replies, (std::vector<std::string>{"420.0000,80.0000,0.0000;", "420.0000,80.0000,0.0000;",
                                               "40.0000,100.0000,0.0000;"}));
  // PU40,40 would become MOVEABS(1,1), since 40 / 40 = 1. Its absence shows the scan stopped at
  // OA.
  EXPECT_EQ(countSent(cmd::moveAbs(1, 1)), 0u);  // the PU after OA never ran
  // Each OA shows the head position on the console. OH does not.
  EXPECT_EQ(port.positions, std::vector<std::string>(2, "X=10.5000 Y=2.0000"));
}

TEST_F(HostServerTest, LabelConsoleGivesThePageSize) {
  settings.kind = HostConsoleKind::Label;
  settings.pageLength = 1200;
  settings.pageWidth = 1500;
  server().handleBlock("OH;");
  // The Label console answers OH from the page size times 40, with two decimals: 1200 gives
  // 48000.00 and 1500 gives 60000.00.
  EXPECT_EQ(replies, std::vector<std::string>{"48000.00,60000.00,0.00;"});
}

TEST_F(HostServerTest, PositionThatCannotBeReadAnswersFailure) {
  // When Y never reads, OA answers "-1;" and reports status 11. Y is tried four times, and X is
  // still shown.
  link.answerAlways(std::string(cmd::kPositionY), std::nullopt);
  server().handleBlock("OA;");
  EXPECT_EQ(replies, std::vector<std::string>{"-1;"});
  EXPECT_EQ(port.statuses, std::vector<int>{11});
  EXPECT_EQ(countSent(std::string(cmd::kPositionY)), 4u);
  EXPECT_EQ(port.positions, std::vector<std::string>{"X=10.5000"});  // what could be read
}

struct StateCase {
  HostConsoleKind kind;
  bool printing;
  std::optional<double> vr580, vr581, vr250;
  std::string expected;
};

TEST_F(HostServerTest, MachineStateFollowsTheTablesOfBothConsoles) {
  using HC = HostConsoleKind;
  const std::optional<double> none;
  const std::vector<StateCase> cases = {
      {HC::Host, true, 0, 0, 0, "0"},       {HC::Label, true, 0, 0, 0, "1"},
      {HC::Host, false, none, 0, 0, "-1;"}, {HC::Label, false, none, 0, 0, "-1;"},
      {HC::Host, false, 1, 0, 0, "0;"},     {HC::Label, false, 1, 0, 0, "1;"},
      {HC::Host, false, 0, none, 0, "-1;"}, {HC::Label, false, 0, 1, 0, "1;"},
      {HC::Host, false, 0, 0, none, "-1;"}, {HC::Label, false, 0, 0, none, "-1;"},
      {HC::Host, false, 0, 0, 2, "1;"},     {HC::Label, false, 0, 0, 2, "0;"},
      {HC::Host, false, 0, 0, 0, "0;"},     {HC::Label, false, 0, 0, 0, "1;"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // at() throws for any VR the reply function asks for besides these three.
    const std::map<int, std::optional<double>> vrs = {{580, c.vr580}, {581, c.vr581}, {250, c.vr250}};
    const std::string reply = machineStateReply(c.kind, c.printing, [&](int vr) -> std::optional<int> {
      const auto v = vrs.at(vr);
      return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
    });
    EXPECT_EQ(reply, c.expected) << "label " << (c.kind == HC::Label) << " printing " << c.printing;
  }
  // Over the link: VR(580) gets its hundred tries, 100 ms apart.
  link.answerAlways(cmd::readVr(580), std::nullopt);
  server().handleBlock("OS;");
  EXPECT_EQ(replies, std::vector<std::string>{"-1;"});
  EXPECT_EQ(countSent(cmd::readVr(580)), 100u);
  replies.clear();
  // While the console is printing, OS answers "0" at once, without a semicolon.
  port.busy = true;
  server().handleBlock("OS;");
  EXPECT_EQ(replies, std::vector<std::string>{"0"});
}

TEST_F(HostServerTest, MoveAnswersAtOnceAndAgainWhenConfirmedTwice) {
  link.answerAlways(std::string(cmd::kPositionX), 10.0);
  link.answerAlways(std::string(cmd::kPositionY), 20.0);
  link.answerAlways(cmd::readVr(582), 1.0);
  // PU400,800 moves to 400 / 40 = 10 and 800 / 40 = 20. The server answers "0;" at once, then "1;"
  // after VR(582) reads 1 twice.
  server().handleBlock("PU400,800;");
  EXPECT_EQ(link.sent.front(), "MOVEABS(10.0000,20.0000)\r\n");
  EXPECT_EQ(replies, (std::vector<std::string>{"0;", "1;"}));
  EXPECT_EQ(countSent(cmd::readVr(582)), 2u);
}

TEST_F(HostServerTest, StalledMoveIsSentAgainUntilTheHeadArrives) {
  // Six readings at the start, then the head is at its target.
  link.answer(std::string(cmd::kPositionX), {0, 0, 0, 0, 0, 0});
  link.answer(std::string(cmd::kPositionY), {0, 0, 0, 0, 0, 0});
  link.answerAlways(std::string(cmd::kPositionX), 10.0);
  link.answerAlways(std::string(cmd::kPositionY), 20.0);
  link.answer(cmd::readVr(582), {0, 0});  // the stall checks
  link.answerAlways(cmd::readVr(582), 1.0);
  server().handleBlock("PU400,800;");
  EXPECT_EQ(replies, (std::vector<std::string>{"0;", "1;"}));
  EXPECT_EQ(countSent(cmd::moveAbs(10, 20)), 3u);  // the move and two resends
  EXPECT_EQ(port.positions.front(), "X=0.0000 Y=0.0000");  // every reading on the way
  EXPECT_EQ(port.positions.back(), "X=10.0000 Y=20.0000");
  // Each position reading is shown on the console, eight in all.
  EXPECT_EQ(port.positions.size(), 8u);
}

TEST_F(HostServerTest, MoveThatEndsUnconfirmedOrCannotBeSentFails) {
  link.answerAlways(std::string(cmd::kPositionX), 10.0);
  link.answerAlways(std::string(cmd::kPositionY), 20.0);
  // VR(582) reads 2, which is not a confirmation, so the early "0;" is followed by "-1;".
  link.answerAlways(cmd::readVr(582), 2.0);
  server().handleBlock("PU400,800;");
  EXPECT_EQ(replies, (std::vector<std::string>{"0;", "-1;"}));
  replies.clear();
  link.failSends = true;
  // With sends failing, the move cannot go out, and the only reply is "-1;".
  server().handleBlock("PU400,800;");
  EXPECT_EQ(replies, std::vector<std::string>{"-1;"});
}

TEST_F(HostServerTest, JogPumpAndCleanSendTheirOutputs) {
  // SJ+X without a speed is ignored. VP0,1 and VP0,0 switch output 69. CB sends OP(36,1) twice and
  // is the only command here that answers.
  server().handleBlock("SJ+X,1;SJ+X;VP0,1;VP0,0;CB;");
  EXPECT_EQ(link.sent, (std::vector<std::string>{"OP(21,1)\r\n", "OP(69,1)\r\n", "OP(69,0)\r\n", "OP(36,1)\r\n",
                                                 "OP(36,1)\r\n"}));
  EXPECT_EQ(replies, std::vector<std::string>{"1;"});
  link.sent.clear();
  replies.clear();
  server().handleBlock("EJ;");
  // EJ clears all four jog outputs, 21 to 24.
  EXPECT_EQ(link.sent, (std::vector<std::string>{"OP(21,0)\r\n", "OP(22,0)\r\n", "OP(23,0)\r\n", "OP(24,0)\r\n"}));
  link.failSends = true;
  server().handleBlock("EJ;");
  server().handleBlock("CB;");
  server().handleBlock("VP0,1;");
  EXPECT_EQ(replies, (std::vector<std::string>{"1;", "-1;", "-1;"}));
  // With sends failing, these blocks answer "-1;" and the console gets status 7 once.
  EXPECT_EQ(port.statuses, std::vector<int>{7});
}

TEST_F(HostServerTest, MachineOutOfReachAnswersFailureToQuestionsOnly) {
  // With the machine unreachable, nothing is sent at all. Only the two blocks expected to answer
  // give "-1;".
  link.reachable = false;
  server().handleBlock("SJ+X,1;OA;");
  server().handleBlock("EJ;");
  server().handleBlock("VP0,1;");
  EXPECT_TRUE(link.sent.empty());
  EXPECT_EQ(replies, (std::vector<std::string>{"-1;", "-1;"}));
}

TEST_F(HostServerTest, FeedWritesTheFeedFileAndPrintsIt) {
  server().handleBlock("FL1500;");
  server().handleBlock("FF;");
  // The feed file goes into the test folder, which serves as both watcher and program folder, and
  // is handed to the port to print. FF sends no reply.
  ASSERT_EQ(port.printed, std::vector<std::string>{dir.file("OptAM.tmp")});
  EXPECT_EQ(*readFile(dir.file("OptAM.tmp")), "IN;\r\nAM1500,-1500;\r\nPG;\r\n");
  EXPECT_TRUE(replies.empty());
  // The length keeps its own digits, 12.5 stays 12.5, and appears again as a negative second
  // value.
  EXPECT_EQ(feedFileContent(12.5), "IN;\r\nAM12.5,-12.5;\r\nPG;\r\n");
}

TEST_F(HostServerTest, PrintTakesFilesOfTheSharedFolderOnly) {
  ASSERT_TRUE(createFolder(dir.file("sub")));
  ASSERT_TRUE(writeFileAtomic(dir.file("sub/job1.plt"), "IN;"));
  server().handleBlock("PF sub\\JOB1.PLT;");
  port.answer = PrintReply::Failed;
  server().handleBlock("PF missing.plt;");
  server().handleBlock("PF ../job1.plt;");
  server().handleBlock("PF /etc/passwd;");
  // A missing file inside the folder is still passed to the port; Failed makes it answer "0;".
  // Paths leaving the folder answer "-1;" and never reach the port.
  EXPECT_EQ(port.printed, (std::vector<std::string>{dir.file("sub/job1.plt"), dir.file("missing.plt")}));
  EXPECT_EQ(replies, (std::vector<std::string>{"1;", "0;", "-1;", "-1;"}));
  port.busy = true;
  replies.clear();
  server().handleBlock("PF sub/job1.plt;");
  // A busy port returns None and the server sends no reply.
  EXPECT_TRUE(replies.empty());  // refused as busy by the console
}

TEST(HostFileName, RefusesNamesOutsideTheFolderAndMatchesCase) {
  test::TempDir dir;
  ASSERT_TRUE(writeFileAtomic(dir.file("Job1.plt"), "x"));
  ASSERT_TRUE(writeFileAtomic(dir.file("twin.plt"), "x"));
  ASSERT_TRUE(writeFileAtomic(dir.file("TWIN.plt"), "x"));
  // A name matches a file that differs only in case when exactly one such file exists.
  EXPECT_EQ(*resolveHostFile(dir.path(), "JOB1.PLT"), dir.file("Job1.plt"));
  EXPECT_EQ(*resolveHostFile(dir.path(), "twin.plt"), dir.file("twin.plt"));
  // Two files differ from Twin.plt only in case, so neither is taken and the name is joined as
  // given.
  EXPECT_EQ(*resolveHostFile(dir.path(), "Twin.plt"), dir.file("Twin.plt"));  // two matches: none taken
  EXPECT_EQ(*resolveHostFile(dir.path(), ".\\Job1.plt"), dir.file("Job1.plt"));
  // Parent steps, absolute paths, drive letters, a leading backslash and the empty name are all
  // refused.
  for (const char* bad : {"../x.plt", "a/../../x", "/etc/passwd", "\\x.plt", "C:\\x.plt", ""}) {
    EXPECT_FALSE(resolveHostFile(dir.path(), bad).ok()) << bad;
  }
}

TEST(HostServerSockets, AnswersReachEveryHostAndCcClosesTheServer) {
  HeadlessEventLoop loop;
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeCommandLink link;
  link.answerAlways(std::string(cmd::kPositionX), 1.0);
  link.answerAlways(std::string(cmd::kPositionY), 1.0);
  FakePort port;
  HostServerSettings settings;
  settings.address = "127.0.0.1";
  // Port 0 lets the system pick a free port. The server reports text 124 once open.
  settings.port = 0;
  HostCommandServer server(loop, link, waiter, port, settings);
  ASSERT_TRUE(server.open());
  EXPECT_EQ(port.texts, std::vector<int>{124});
  UniqueFd ha = test::connectLoopback(server.port(), 2000), hb = test::connectLoopback(server.port(), 2000);
  ASSERT_TRUE(ha);
  ASSERT_TRUE(hb);
  const int a = ha.get(), b = hb.get();
  // Runs the loop in 20 ms steps, up to two seconds, until both connections are accepted.
  for (int i = 0; i < 100 && server.hostCount() < 2; ++i) loop.runOnce(std::chrono::milliseconds(20));
  ASSERT_EQ(server.hostCount(), 2u);
  EXPECT_TRUE(port.lamp);

  ASSERT_EQ(::send(a, "OA;", 3, 0), 3);
  for (int i = 0; i < 50 && link.sent.empty(); ++i) loop.runOnce(std::chrono::milliseconds(20));
  // A few extra loop turns let the reply be written to every host.
  for (int i = 0; i < 5; ++i) loop.runOnce(std::chrono::milliseconds(10));
  // X and Y read 1, and 1 × 40 = 40. Host b gets the reply although only host a asked.
  const std::string expected = "40.0000,40.0000,0.0000;";
  for (int fd : {a, b}) {
    char buf[64] = {};
    ASSERT_EQ(::recv(fd, buf, sizeof buf, 0), static_cast<ssize_t>(expected.size()));
    EXPECT_EQ(std::string(buf), expected);
  }

  ASSERT_EQ(::send(b, "CC;", 3, 0), 3);
  for (int i = 0; i < 50 && server.isOpen(); ++i) loop.runOnce(std::chrono::milliseconds(20));
  EXPECT_FALSE(server.isOpen());
  EXPECT_FALSE(port.lamp);
  EXPECT_EQ(port.texts.back(), 122);
  char c;
  // After CC, the server has closed host a's connection, so recv returns 0 for end of stream.
  EXPECT_EQ(::recv(a, &c, 1, 0), 0);  // dropped
}

}  // namespace
}  // namespace plotdesk::console
