// The TCP machine link against the in-process cutter simulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "links/tcp_machine_link.h"
#include "links/link_registry.h"
#include "tests/links/link_fixture.h"
#include "tools/machine_sim/machine_sim.h"

namespace plotdesk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The simulator runs on the fixture's recording clock, so tests can check the link's pauses
// through `clock_.sleeps()`.
class TcpLinkTest : public LinkTest {
 protected:
  // Starts the simulator and points the settings at it.
  MachineSimulator& startMachine(MachineSimOptions options = {}, int timeoutSeconds = 3, bool oldMode = false) {
    machine_ = std::make_unique<MachineSimulator>(options, clock_);
    EXPECT_TRUE(machine_->start().ok());
    SettingsStore s = store();
    EXPECT_TRUE(s.set_Ethernet_IP("127.0.0.1").ok());
    EXPECT_TRUE(s.set_Ethernet_Port(machine_->port()).ok());
    // A timeout of 0 disables the time limit. Time_Value still gets 3 so that the store holds a
    // valid value.
    EXPECT_TRUE(s.set_TimeOut_Enabled(timeoutSeconds > 0 ? 1 : 0).ok());
    EXPECT_TRUE(s.set_Time_Value(timeoutSeconds > 0 ? timeoutSeconds : 3).ok());
    EXPECT_TRUE(s.set_OldProram_Mode(oldMode ? 1 : 0).ok());
    return *machine_;
  }
  std::unique_ptr<MachineSimulator> machine_;
};

// One wire exchange. `errorCommands` is the number of error commands the simulator must have seen
// when the case ends.
struct TransferCase {
  const char* name;
  MachineSimOptions machine;
  bool oldMode;
  int timeoutSeconds;
  long long fileSize;  // -1: no file
  bool ok;
  const char* message;
  int jobs;
  int blocks;  // of the finished job
  int errorCommands;
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class TcpTransferTable : public TcpLinkTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TcpTransferTable, WireExchange) {
  const TransferCase& c = GetParam();
  MachineSimulator& machine = startMachine(c.machine, c.timeoutSeconds, c.oldMode);
  const std::string content = patternBytes(c.fileSize < 0 ? 0 : static_cast<size_t>(c.fileSize));
  const std::string path = c.fileSize < 0 ? file("missing.plt") : writeFile("job.plt", content);

  RecordingOwner owner;
  TcpMachineLink link(owner, path, context());
  EXPECT_EQ(link.transfer().ok(), c.ok);
  EXPECT_EQ(link.message(), c.message);
  // Progress starts at 1 and ends at 0 in every case, failures included.
  EXPECT_EQ(owner.progress().front(), 1);
  EXPECT_EQ(owner.progress().back(), 0);
  // Polled, as the simulator counts commands on its own side of the connection.
  ASSERT_TRUE(eventually([&] { return machine.errorCommands() == c.errorCommands; }));
  std::vector<SimJob> jobs = machine.jobs();
  ASSERT_EQ(static_cast<int>(jobs.size()), c.jobs);
  if (c.jobs == 1) {
    EXPECT_EQ(jobs[0].data, content);
    EXPECT_EQ(jobs[0].blocks, c.blocks);
    // The report just before the final 0 is 100 on a finished job.
    EXPECT_EQ(owner.progress()[owner.progress().size() - 2], 100);
  }
  // A refused start must stop the link before any data is sent.
  if (c.machine.refuseStart) {
    EXPECT_EQ(machine.dataBytesReceived(), 0);
  }
}

MachineSimOptions refusing() {
  MachineSimOptions o;
  o.refuseStart = true;
  return o;
}
MachineSimOptions dropping(int blocks) {
  MachineSimOptions o;
  o.dropAfterBlocks = blocks;
  return o;
}
MachineSimOptions silent() {
  MachineSimOptions o;
  o.neverAcknowledge = true;
  return o;
}
MachineSimOptions junk() {
  MachineSimOptions o;
  o.garbageAnswers = true;
  return o;
}

// TwoBlocks and ShortLastBlock show 1024-byte blocks: 2048 bytes make 2, and 4097 make 4 full
// blocks plus 1 byte. In old mode a silent machine still takes all 3 blocks of 3000 bytes. An
// empty or missing file sends one error command and no job.
INSTANTIATE_TEST_SUITE_P(
    Cases, TcpTransferTable,
    ::testing::Values(
        TransferCase{"TwoBlocks", {}, false, 3, 2048, true, "Print File OK.", 1, 2, 0},
        TransferCase{"ShortLastBlock", {}, false, 3, 4097, true, "Print File OK.", 1, 5, 0},
        TransferCase{"OldModeWithoutAcks", silent(), true, 3, 3000, true, "Print File OK.", 1, 3, 0},
        TransferCase{"EmptyFile", {}, false, 3, 0, false, "Error: Print File is Null!", 0, 0, 1},
        TransferCase{"MissingFile", {}, false, 3, -1, false, "Error: Print File is Null!", 0, 0, 1},
        TransferCase{"StartRefused", refusing(), false, 3, 2048, false, "Error: Machine Cut Running... ...", 0, 0, 0},
        TransferCase{"JunkAnswers", junk(), false, 3, 2048, false, "Error: Machine Cut Running... ...", 0, 0, 0},
        // The connection breaks after the second block: never a success.
        TransferCase{"DroppedMidway", dropping(2), false, 3, 5000, false, "Other Error!", 0, 0, 0},
        // No acknowledgement within the time limit: the data phase failed,
        // so the job is closed with the error command, not the end command.
        TransferCase{"AckTimeout", silent(), false, 1, 3000, false, "Other Error!", 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The simulator is started and stopped to get a port that nobody listens on. The result's `peer`
// names the address and port that were tried.
TEST_F(TcpLinkTest, ConnectFailures) {
  // A port nobody listens on.
  MachineSimulator& machine = startMachine();
  const int port = machine.port();
  machine.stop();
  RecordingOwner owner;
  TcpMachineLink closed("127.0.0.1", port, writeFile("a.plt", "IN;"), context());
  SendResult refused = closed.transfer();
  EXPECT_FALSE(refused);
  EXPECT_EQ(closed.message(), "Connect machine fail!");
  EXPECT_EQ(refused.peer, "127.0.0.1:" + std::to_string(port));  // the operator learns where it tried
  // An address outside loopback is refused before any packet leaves.
  TcpMachineLink outside("192.0.2.1", 23, file("a.plt"), context());
  SendResult blocked = outside.transfer();
  EXPECT_FALSE(blocked);
  EXPECT_EQ(outside.message(), "Connect machine fail!");
  EXPECT_EQ(blocked.peer, "192.0.2.1:23");
}

TEST_F(TcpLinkTest, CancelMidTransferEndsQuicklyWithErrorCommand) {
  // The machine never acknowledges and there is no time limit: only the
  // operator's cancel can end the wait.
  MachineSimulator& machine = startMachine(silent(), 0);
  RecordingOwner owner;
  TcpMachineLink link(owner, writeFile("job.plt", patternBytes(5000)), context());
  std::atomic<bool> result{true};
  std::jthread worker([&] { result = link.transfer().ok(); });
  ASSERT_TRUE(eventually([&] { return machine.dataBytesReceived() > 0; }));
  // The real clock, because the fixture clock records sleeps and does not measure the time taken.
  const auto cancelledAt = realClock().steadyNow();
  owner.requestStop();
  worker.join();
  EXPECT_LT(realClock().steadyNow() - cancelledAt, std::chrono::seconds(1));
  EXPECT_FALSE(result);
  EXPECT_EQ(link.message(), "Error: Zuda Printing be Canceled whit User!");
  // The cancelled job is closed with one error command and is never recorded as a job.
  EXPECT_TRUE(eventually([&] { return machine.errorCommands() == 1; }));
  EXPECT_TRUE(machine.jobs().empty());
}

// A clock that sets the cancel flag while the link waits for the answer to
// its second link command (the end command).
class CancelAtEndClock final : public Clock {
 public:
  explicit CancelAtEndClock(RecordingOwner& owner) : owner_(owner) {}
  std::chrono::system_clock::time_point wallNow() override { return inner_.wallNow(); }
  std::chrono::steady_clock::time_point steadyNow() override { return inner_.steadyNow(); }
  // Each command send pauses 500 ms and then 150 ms (see PausesFollowTheProtocol). Counting the
  // 500s, this requests the stop during the 150 ms after the second command, the end command, then
  // forwards to the inner clock.
  bool sleepFor(Ms d, std::stop_token stop) override {
    if (d == Ms(500)) ++commands_;
    if (d == Ms(150) && commands_ == 2) owner_.requestStop();
    return inner_.sleepFor(d, stop);
  }

 private:
  FakeClock inner_;
  RecordingOwner& owner_;
  int commands_ = 0;
};

// Once the end command is accepted, a cancel arriving while its answer is awaited does not undo
// the success.
TEST_F(TcpLinkTest, AcceptedEndCommandIsSuccessDespiteLateCancel) {
  MachineSimulator& machine = startMachine();
  RecordingOwner owner;
  CancelAtEndClock clock(owner);
  // The custom clock goes in through LinkContext in place of the fixture's clock.
  TcpMachineLink link(owner, writeFile("job.plt", patternBytes(3000)), LinkContext{readLinkSettings(home()), &clock});
  EXPECT_TRUE(link.transfer());
  EXPECT_EQ(link.message(), "Print File OK.");
  EXPECT_EQ(machine.jobs().size(), 1u);
}

TEST_F(TcpLinkTest, PausesFollowTheProtocol) {
  startMachine();
  RecordingOwner owner;
  TcpMachineLink link(owner, writeFile("job.plt", patternBytes(2048)), context());
  ASSERT_TRUE(link.transfer());
  using Ms = Clock::Ms;
  // start command, two blocks, end command, final pause
  EXPECT_THAT(clock_.sleeps(),
              ElementsAre(Ms(500), Ms(150), Ms(10), Ms(10), Ms(500), Ms(150), Ms(1000)));
}

struct StateCase {
  const char* name;
  MachineSimOptions machine;
  bool cutting;  // a job was just sent and the machine cuts it
  int state;
  const char* message;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class TcpStateTable : public TcpLinkTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(TcpStateTable, Query) {
  const StateCase& c = GetParam();
  MachineSimOptions options = c.machine;
  // Five minutes of cutting keeps a just-sent job running while the state is queried.
  options.cuttingTime = std::chrono::minutes(5);
  startMachine(options);
  if (c.cutting) {
    RecordingOwner owner;
    TcpMachineLink job(owner, writeFile("job.plt", "IN;PU0,0;"), context());
    ASSERT_TRUE(job.transfer());
  }
  RecordingOwner owner;
  // An empty path: this link only asks for state and sends no file.
  TcpMachineLink link(owner, "", context());
  EXPECT_EQ(link.queryMachineState(), c.state);
  EXPECT_EQ(link.message(), c.message);
  // resultByte is true only for the idle state.
  EXPECT_EQ(link.resultByte(), c.state == kStateIdle);
  // The same progress sequence comes back for every row, the error row included.
  EXPECT_THAT(owner.progress(), ElementsAre(1, 30, 5, 70, 100, 0));
}

MachineSimOptions split() {
  MachineSimOptions o;
  o.splitStateReply = true;
  return o;
}

// Split rows check that a state reply arriving in pieces is joined before parsing. Junk answers
// without the echo give the error state.
INSTANTIATE_TEST_SUITE_P(Cases, TcpStateTable,
                         ::testing::Values(StateCase{"Idle", {}, false, kStateIdle, ""},
                                           StateCase{"Cutting", {}, true, kStateBusy, ""},
                                           StateCase{"SplitReply", split(), false, kStateIdle, ""},
                                           StateCase{"SplitReplyCutting", split(), true, kStateBusy, ""},
                                           StateCase{"NoEcho", junk(), false, kStateError, "Other Error!_:_E"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpLinkTest, StateQueryUnreachable) {
  MachineSimulator& machine = startMachine();
  const int port = machine.port();
  machine.stop();
  // Unreachable reads as busy, so a poller keeps polling...
  TcpMachineLink ownerless("127.0.0.1", port, "", context());
  // This link has no owner, so there is no stop flag to check.
  EXPECT_EQ(ownerless.queryMachineState(), kStateBusy);
  // ...unless the operator asked to stop.
  RecordingOwner owner;
  owner.requestStop();
  SettingsStore s = store();
  // Makes the owner-built link, which reads its address from the store, target the stopped port.
  ASSERT_TRUE(s.set_Ethernet_Port(port).ok());
  TcpMachineLink link(owner, "", context());
  EXPECT_EQ(link.queryMachineState(), kStateError);
  EXPECT_EQ(link.message(), "Error: Zuda Printing be Canceled whit User!");
}

// With the stop already set, not even the state query is sent, as the simulator's zero count
// shows.
TEST_F(TcpLinkTest, StateQueryWithCancelSetAsksNothing) {
  MachineSimulator& machine = startMachine();
  RecordingOwner owner;
  owner.requestStop();
  TcpMachineLink link(owner, "", context());
  EXPECT_EQ(link.queryMachineState(), kStateError);
  EXPECT_EQ(link.message(), "Error: Zuda Printing be Canceled whit User!");
  EXPECT_EQ(machine.stateQueries(), 0);
}

TEST_F(TcpLinkTest, FileOverNotice) {
  MachineSimulator& machine = startMachine();
  TcpMachineLink good("127.0.0.1", machine.port(), "", context());
  EXPECT_TRUE(good.fileOverNotice());
  EXPECT_TRUE(good.resultByte());
  machine.setOptions(junk());  // answers "0"
  TcpMachineLink bad("127.0.0.1", machine.port(), "", context());
  EXPECT_FALSE(bad.fileOverNotice());
}

// Time_Value is in seconds: 7 becomes 7000 ms. The constructor's address and port override the
// stored ones, but the timeout and old-mode flags are still read from the store.
TEST_F(TcpLinkTest, SettingsAreRead) {
  SettingsStore s = store();
  ASSERT_TRUE(s.set_Ethernet_IP("127.0.0.9").ok());
  ASSERT_TRUE(s.set_Ethernet_Port(4321).ok());
  ASSERT_TRUE(s.set_Time_Value(7).ok());
  RecordingOwner owner;
  TcpMachineLink limited(owner, "", context());
  EXPECT_EQ(limited.address(), "127.0.0.9");
  EXPECT_EQ(limited.port(), 4321);
  EXPECT_EQ(limited.timeLimitMs(), 7000);
  EXPECT_FALSE(limited.oldProgramMode());
  ASSERT_TRUE(s.set_TimeOut_Enabled(0).ok());
  ASSERT_TRUE(s.set_OldProram_Mode(1).ok());
  TcpMachineLink unlimited("127.0.0.2", 99, "", context());
  EXPECT_EQ(unlimited.address(), "127.0.0.2");
  EXPECT_EQ(unlimited.port(), 99);
  EXPECT_EQ(unlimited.timeLimitMs(), TimedSocket::kNoLimit);
  EXPECT_TRUE(unlimited.oldProgramMode());
}

struct NumberCase {
  const char* reply;
  std::optional<int> number;
};

// The rows give the rules. The echo "?VR(580)" is matched case-insensitively anywhere in the
// reply. Only the integer part of the following number is kept ("2.5" gives 2). A minus sign
// counts only directly before a digit. A reply with no echo or a cut-off echo gives no number.
TEST(StateNumber, Extraction) {
  const NumberCase cases[] = {
      {"?VR(580)\r\n0.0000\r\n>", 0},
      {"?VR(580) 1.0000", 1},
      {"?vr(580)2.5", 2},
      {"noise?VR(580)\r\n12\r\n", 12},
      {"?VR(580)-1.0", -1},
      {"?VR(580)- 3", 3},       // the sign must touch the digit
      {"?VR(580)x7y.3.", 7},    // other characters are skipped, one trailing point dropped
      {"?VR(580)\r\n>", std::nullopt},
      {"?VR(580).5", std::nullopt},  // a point before any digit ends the scan
      {"0.0000\r\n", std::nullopt},  // no echo
      {"?VR(58", std::nullopt},
      {"", std::nullopt},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(extractStateNumber(c.reply), c.number) << c.reply;
  }
}

}  // namespace
}  // namespace plotdesk::test
