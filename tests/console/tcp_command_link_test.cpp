// The command link and the console against the command-line simulator on loopback.
#include "console/tcp_command_link.h"

#include <gtest/gtest.h>

#include "console/machine_console.h"
#include "links/tcp_machine_link.h"
#include "platform/files.h"
#include "tests/console/support/fake_command_link.h"
#include "tests/console/support/recording_console_view.h"
#include "tests/support/temp_dir.h"
#include "tools/console_sim/command_line_sim.h"
#include "tools/machine_sim/machine_sim.h"

namespace plotdesk::console {
namespace {

// Members are built in declaration order (clock, sim, loop, waiter, link), so the loop already has
// its clock and the link already has its loop and waiter. The sim starts in the body, before the
// link takes its port; a failed start is reported but does not end the test.
struct Rig {
  explicit Rig(CommandLineSimOptions options = {}) : sim(std::move(options)), waiter(loop, clock), link(loop, waiter) {
    EXPECT_TRUE(sim.start());
    link.setEndpoint("127.0.0.1", sim.port());
  }
  RealClock clock;
  CommandLineSim sim;
  HeadlessEventLoop loop{clock};
  HeadlessLoopWaiter waiter;
  TcpCommandLink link;
};

// Every reply echoes the line and ends with ">>", and a query adds its value with four decimals
// after a space. The move to 100 reads 50 after 500 ms on the fake clock, so it advances 100 units
// per second. VR(582) stays 0 during the move and reads 1 once 1100 ms have passed.
TEST(CommandLineSimAnswers, Table) {
  FakeClock clock;
  CommandLineSim sim({}, clock);
  sim.setValue("VR(614)", 1);
  EXPECT_EQ(sim.answer("?VR(614)"), "?VR(614)\r\n 1.0000\r\n>>");
  EXPECT_EQ(sim.answer("OP(21,1)"), "OP(21,1)\r\n>>");
  EXPECT_EQ(sim.answer("?IN(21)"), "?IN(21)\r\n 1.0000\r\n>>");  // feedback follows the output
  EXPECT_EQ(sim.answer("VR(158)=-1200.0000"), "VR(158)=-1200.0000\r\n>>");
  EXPECT_EQ(sim.value("VR(158)"), -1200.0);
  EXPECT_EQ(sim.answer("MOVEABS(100.0000,0.0000)"), "MOVEABS(100.0000,0.0000)\r\n>>");
  EXPECT_EQ(sim.value("VR(582)"), 0.0);
  clock.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(sim.answer("?MPOS AXIS(0)"), "?MPOS AXIS(0)\r\n 50.0000\r\n>>");
  clock.advance(std::chrono::milliseconds(600));
  EXPECT_EQ(sim.value("VR(582)"), 1.0);
  EXPECT_EQ(sim.answer("?MPOS AXIS(0)"), "?MPOS AXIS(0)\r\n 100.0000\r\n>>");
}

// Bytes that could still become either kind stay Undecided: the empty read and "?VR(58" without a
// line end. A zero byte or a leading control byte gives MachineLink, a CR or LF gives CommandLine,
// and 64 letters without any terminator also give CommandLine.
TEST(CommandLineSimClients, KindByFirstBytes) {
  using namespace std::string_literals;
  const struct {
    std::string bytes;
    ClientKind kind;
  } cases[] = {
      {"", ClientKind::Undecided},
      {"\0\0\0"s, ClientKind::MachineLink},  // start command, still arriving
      {"\x01\x01\x01\x01\x01", ClientKind::MachineLink},
      {"\x02", ClientKind::MachineLink},
      {"?VR(580)\0"s, ClientKind::MachineLink},  // the machine link's state query
      {"FILEOVER\0"s, ClientKind::MachineLink},
      {"?VR(58", ClientKind::Undecided},
      {"?VR(580)\r\n", ClientKind::CommandLine},
      {"OP(21,1)\r", ClientKind::CommandLine},
      {std::string(64, 'A'), ClientKind::CommandLine},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyClient(c.bytes), c.kind) << c.bytes.size() << " bytes";
}

// One port for the command line and the cutter's machine side, one
// connection at a time, as on a real controller.
TEST(CommandLineSimSharedPort, MachineLinkAndCommandLineTakeTurns) {
  test::TempDir dir;
  ASSERT_TRUE(writeFileAtomic(dir.file("job.plt"), "IN;PU0,0;PD400,0;"));
  MachineSimulator machine({});
  CommandLineSimOptions o;
  // Each connection the sim takes as the machine side is handed, with its stop token, to the
  // MachineSimulator.
  o.machineSide = [&machine](int fd, std::stop_token stop) { machine.serveConnection(fd, stop); };
  Rig r(o);
  r.sim.setValue("VR(614)", 3);
  EXPECT_EQ(r.link.query("?VR(614)\r\n"), 3.0);
  // Only one connection is served at a time, so the command link must let go before the machine
  // link can connect.
  r.link.disconnect();

  FakeClock clock;  // the link's pauses pass at once
  LinkContext context;
  context.clock = &clock;
  TcpMachineLink link("127.0.0.1", r.sim.port(), dir.file("job.plt"), context);
  EXPECT_EQ(link.queryMachineState(), kStateIdle);
  EXPECT_TRUE(link.transfer().ok()) << link.message();
  ASSERT_EQ(machine.jobs().size(), 1u);
  EXPECT_EQ(machine.jobs()[0].data, "IN;PU0,0;PD400,0;");

  EXPECT_EQ(r.link.query("?VR(614)\r\n"), 3.0);  // the command line again
  // The sim logs only command-line lines, so the machine link's state query and transfer add
  // nothing to this list.
  EXPECT_EQ(r.sim.lines(), (std::vector<std::string>{"?VR(614)", "?VR(614)"}));
  EXPECT_EQ(r.sim.connections(), 2);
}

// The query of input 69 reads 1 because the sim's input follows the output that was just switched
// on.
TEST(TcpCommandLink, QueriesAndSends) {
  Rig r;
  r.sim.setValue("VR(614)", 3);
  ASSERT_TRUE(r.link.connect());
  EXPECT_EQ(r.link.query("?VR(614)\r\n"), 3.0);
  EXPECT_TRUE(r.link.send("OP(69,1)\r\n"));
  EXPECT_EQ(r.link.query("?IN(69)\r\n"), 1.0);
  EXPECT_EQ(r.sim.lines(), (std::vector<std::string>{"?VR(614)", "OP(69,1)", "?IN(69)"}));
}

// With split replies the sim sends the answer in pieces, and query must still return the whole
// value rather than a first fragment.
TEST(TcpCommandLink, SplitReplyIsReadWhole) {
  CommandLineSimOptions o;
  o.splitReplies = true;
  Rig r(o);
  r.sim.setValue("VR(5)", -12.5);
  EXPECT_EQ(r.link.query("?VR(5)\r\n"), -12.5);  // connects on first use
}

// Rig runs on a RealClock, so elapsed time is measured with steady_clock; the 2000 ms latency is
// far beyond the reply limit.
TEST(TcpCommandLink, LateReplyIsNoValue) {
  CommandLineSimOptions o;
  o.latency = std::chrono::milliseconds(2000);
  Rig r(o);
  ASSERT_TRUE(r.link.connect());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(r.link.query("?VR(1)\r\n"), std::nullopt);
  // Given up at the reply limit, well before the reply comes (with room for
  // a slow, sanitized machine).
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
}

// The posted query runs from inside the first query's wait on the loop. Each query still gets its
// own value (1, then 2), not the other's reply.
TEST(TcpCommandLink, SecondCommandWaitsForTheFirstReply) {
  CommandLineSimOptions o;
  o.latency = std::chrono::milliseconds(100);
  Rig r(o);
  r.sim.setValue("VR(1)", 1);
  r.sim.setValue("VR(2)", 2);
  ASSERT_TRUE(r.link.connect());
  std::optional<double> second;
  // Runs inside the first query's wait, as a button pressed meanwhile would.
  r.loop.post([&] { second = r.link.query("?VR(2)\r\n"); });
  EXPECT_EQ(r.link.query("?VR(1)\r\n"), 1.0);
  r.waiter.waitUntil([&] { return second.has_value(); }, std::chrono::milliseconds(2000));
  EXPECT_EQ(second, 2.0);
}

// The sim drops the connection after one line. The link must notice this and end Closed rather
// than Error, and the next send opens a second connection.
TEST(TcpCommandLink, DroppedConnectionIsMadeAgainBeforeTheNextCommand) {
  CommandLineSimOptions o;
  o.dropAfterLines = 1;
  Rig r(o);
  ASSERT_TRUE(r.link.connect());
  EXPECT_TRUE(r.link.send("OP(33,1)\r\n"));
  r.waiter.waitUntil([&] { return !r.link.connected(); }, std::chrono::milliseconds(2000));
  EXPECT_EQ(r.link.state(), LinkState::Closed);
  EXPECT_TRUE(r.link.send("OP(30,1)\r\n"));
  r.waiter.waitUntil([&] { return r.sim.lines().size() == 2; }, std::chrono::milliseconds(2000));
  EXPECT_EQ(r.sim.connections(), 2);
}

// A refused connection yields no value and no line ever reaches the sim.
TEST(TcpCommandLink, RefusingMachineGivesNoValue) {
  CommandLineSimOptions o;
  o.refuse = true;
  Rig r(o);
  EXPECT_EQ(r.link.query("?VR(614)\r\n"), std::nullopt);
  EXPECT_TRUE(r.sim.lines().empty());
}

// Stopping the sim and then reusing its port leaves nothing listening there. Both connect and
// query fail, and the last reported state is Error.
TEST(TcpCommandLink, UnreachableMachineFailsAtOnce) {
  Rig r;
  const int port = r.sim.port();
  r.sim.stop();
  r.link.setEndpoint("127.0.0.1", port);
  std::vector<LinkState> states;
  r.link.onStateChange([&](LinkState s) { states.push_back(s); });
  EXPECT_FALSE(r.link.connect());
  EXPECT_EQ(states.back(), LinkState::Error);
  EXPECT_EQ(r.link.query("?VR(1)\r\n"), std::nullopt);
  r.link.setEndpoint("10.1.2.3", 23);  // outside loopback: refused by the guard
  EXPECT_FALSE(r.link.connect());
}

TEST(TcpCommandLink, ConnectGivesUpAfterItsLimitOrWhenClosing) {
  CommandLineSim sim({});
  ASSERT_TRUE(sim.start());
  // The loop never runs in these waits, so the connect never completes.
  FakeClock clock;
  HeadlessEventLoop loop(clock);
  testing::FakeWaiter waiter(clock);
  TcpCommandLink link(loop, waiter);
  link.setEndpoint("127.0.0.1", sim.port());
  auto t0 = clock.steadyNow();
  EXPECT_FALSE(link.connect());
  // The FakeWaiter advances 10 ms per step until the limit, so connect uses exactly kConnectLimit
  // of fake time.
  EXPECT_EQ(clock.steadyNow() - t0, CommandLink::kConnectLimit);
  EXPECT_EQ(link.state(), LinkState::Error);
  t0 = clock.steadyNow();
  // Once one second of fake time has passed during the second connect, the waiter is marked
  // closing, so that connect ends early.
  waiter.onWait = [&] {
    if (clock.steadyNow() - t0 >= std::chrono::seconds(1)) waiter.setClosing();
  };
  EXPECT_FALSE(link.connect());
  EXPECT_LT(clock.steadyNow() - t0, std::chrono::seconds(2));
  EXPECT_FALSE(link.send("OP(33,1)\r\n"));  // closing: no reconnect
}

// Input 22 reads stuck for its first query. The expected lines show the console sending OP(22,0)
// again and then reading input 22 a second time, and the run must not end with the move failure
// message.
TEST(ConsoleOverTcp, ManualFunctionsPutTheirLinesOnTheMachine) {
  CommandLineSimOptions o;
  o.stuckInput = 22;
  o.stuckQueries = 1;
  Rig r(o);
  testing::RecordingConsoleView view;
  MachineConsole console(ConsoleKind::Job, r.loop, r.link, r.waiter, view);
  ConsoleSettings s;
  s.ethernetIp = "127.0.0.1";
  s.ethernetPort = r.sim.port();
  s.transferType = 1;
  console.applySettings(s);
  // Starting the console over a reachable sim lights the machine lamp.
  console.start();
  EXPECT_TRUE(view.lamps[Lamp::Machine]);
  EXPECT_TRUE(console.reset());
  EXPECT_TRUE(console.origin());
  EXPECT_TRUE(console.togglePump());
  EXPECT_TRUE(console.keyDown(ConsoleKey::Down));
  EXPECT_TRUE(console.keyUp(ConsoleKey::Down));
  EXPECT_EQ(r.sim.lines(), (std::vector<std::string>{
                               "OP(33,1)", "OP(30,1)", "?IN(69)", "OP(69,1)", "OP(22,1)", "OP(22,0)", "OP(21,0)",
                               "OP(23,0)", "OP(24,0)", "?IN(21)", "?IN(22)", "OP(22,0)", "?IN(22)", "?IN(23)",
                               "?IN(24)"}));
  EXPECT_NE(view.lastMessage(), "Error: Move Fail!");
}

}  // namespace
}  // namespace plotdesk::console
