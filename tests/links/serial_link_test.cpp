// The serial link: line settings mapped to termios (on a recording fake, as a
// pty cannot carry parity or modem lines), the block protocol, and a real pty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <deque>

#include "links/serial_link.h"
#include "links/link_registry.h"
#include "tests/links/link_fixture.h"
#include "tools/machine_sim/machine_sim.h"

namespace plotdesk::test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::Eq;

// Records what the link asks of the port. The device keeps the attributes it
// is given, except those in `refusedCflag`, which it silently drops.
class FakePort final : public SerialPortIo {
 public:
  // Shared by the test and each FakePort through a shared_ptr, so the test can still read what
  // happened after the link has closed and destroyed its port. `mu` guards `set`, `modem` and the
  // write fields.
  struct State {
    std::mutex mu;
    // Every termios handed to setAttributes, in call order. getAttributes reads back the last one.
    std::vector<termios> set;
    int raisedLines = 0;
    std::string written;
    std::vector<size_t> writeSizes;
    bool openFails = false;
    tcflag_t refusedCflag = 0;
    std::deque<Result<int>> modem;  // answers to modem-status calls; the last repeats
    long writeBudget = -1;          // bytes accepted before writes fail; -1 unlimited
    // Runs at the start of each modemStatus call, before the lock is taken. Tests use it to count
    // polls and to request a stop from inside the link's ready wait.
    std::function<void()> onModemPoll;
    bool closed = false;
    int drains = 0;
  };
  explicit FakePort(std::shared_ptr<State> s) : s_(std::move(s)) {}

  // The path is ignored. The open fails only when `openFails` is set.
  Status open(const std::string&) override {
    if (s_->openFails) return fail("no such port");
    return {};
  }
  // Before any setAttributes call, this returns a cooked 9600-baud line with echo, canonical input
  // and CR/NL translation on, so tests can see that the link clears them. After a call, it returns
  // the last attributes set, minus `refusedCflag`. The link's read-back then differs from what it
  // asked for.
  Result<termios> getAttributes() override {
    std::lock_guard g(s_->mu);
    if (s_->set.empty()) {
      termios t{};
      t.c_cflag = CS8 | CREAD | HUPCL;
      t.c_iflag = ICRNL | IXON;
      t.c_oflag = OPOST | ONLCR;
      t.c_lflag = ECHO | ICANON | ISIG;
      cfsetospeed(&t, B9600);
      cfsetispeed(&t, B9600);
      return t;
    }
    termios t = s_->set.back();
    t.c_cflag &= ~s_->refusedCflag;
    return t;
  }
  Status setAttributes(const termios& t) override {
    std::lock_guard g(s_->mu);
    s_->set.push_back(t);
    return {};
  }
  // ORs the lines in, so repeated calls add up. MapsToTermios expects DTR|RTS after an open.
  Status raiseModemLines(int lines) override {
    s_->raisedLines |= lines;
    return {};
  }
  // An empty queue answers CTS|DSR, which means ready. Otherwise the front answer is popped unless
  // it is the last one, which then repeats. For example, {0, error, CTS} gives 0, then the error,
  // then CTS on every later poll.
  Result<int> modemStatus() override {
    if (s_->onModemPoll) s_->onModemPoll();
    std::lock_guard g(s_->mu);
    if (s_->modem.empty()) return TIOCM_CTS | TIOCM_DSR;
    Result<int> r = s_->modem.front();
    if (s_->modem.size() > 1) s_->modem.pop_front();
    return r;
  }
  Status discardQueues() override { return {}; }
  // A budget of -1 accepts everything. A positive budget caps each write at what is left and then
  // shrinks. At 0 the write returns -1. Example: with a budget of 100, a 64-byte write takes 64
  // (36 left), the next takes 36 (0 left), and the one after fails.
  long writeSome(const void* data, size_t size, int) override {
    std::lock_guard g(s_->mu);
    if (s_->writeBudget == 0) return -1;
    if (s_->writeBudget > 0) size = std::min(size, static_cast<size_t>(s_->writeBudget));
    if (s_->writeBudget > 0) s_->writeBudget -= static_cast<long>(size);
    s_->written.append(static_cast<const char*>(data), size);
    s_->writeSizes.push_back(size);
    return static_cast<long>(size);
  }
  Result<int> outputPending() override { return 0; }
  // Counted so BlocksArePaddedToFullSize can require exactly one drain per transfer.
  Status drain() override {
    ++s_->drains;
    return {};
  }
  void discardOutput() override {}
  void close() override { s_->closed = true; }

 private:
  std::shared_ptr<State> s_;
};

// Every test starts on COM2, which serialDevicePath turns into /dev/ttyS1.
class SerialLinkTest : public LinkTest {
 protected:
  SerialLinkTest() { EXPECT_TRUE(store().set_Serial_Comport("COM2").ok()); }
  // Runs one transfer of `content` on the fake port.
  bool run(const std::string& content, RecordingOwner& owner, std::string* message = nullptr) {
    // A new FakePort is built on the current `port_` for each run. Tests that swap in a fresh
    // State get a fresh port for the next run.
    SerialLink link(owner, writeFile("job.plt", content), 0, context(), std::make_unique<FakePort>(port_));
    EXPECT_EQ(link.devicePath(), "/dev/ttyS1");
    bool ok = link.transfer().ok();
    if (message) *message = link.message();
    // Checked after every run, failed opens included: the port is closed on each path.
    EXPECT_TRUE(port_->closed);
    return ok;
  }
  // Tests replace this between runs to reset every counter and answer queue.
  std::shared_ptr<FakePort::State> port_ = std::make_shared<FakePort::State>();
};

// One row of line settings and the termios bits they must produce. Rows with `opens` false only
// check that the open fails, so their expected bits are zero.
struct LineCase {
  const char* name;
  const char* baud;
  int parity;
  const char* dataBits;
  int stopBits;
  int handshake;
  bool opens;
  tcflag_t cflagLine;  // CSIZE|PARENB|PARODD|CMSPAR|CSTOPB|CRTSCTS bits expected
  tcflag_t iflagFlow;  // IXON|IXOFF expected
  speed_t speed;
};

// Lets gtest print a failing row by its name instead of its bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class SerialLineTable : public SerialLinkTest, public ::testing::WithParamInterface<LineCase> {};

// The table rows give the codes: parity 0–4 runs none, odd, even, mark, space; stop bits 0, 1, 2
// mean one, one and a half, two; handshake 0–3 is none, RTS/CTS, DTR/DSR, Xon/Xoff.
TEST_P(SerialLineTable, MapsToTermios) {
  const LineCase& c = GetParam();
  SettingsStore s = store();
  ASSERT_TRUE(s.set_Serial_Baudrate(c.baud).ok());
  ASSERT_TRUE(s.set_Serial_Parity(c.parity).ok());
  ASSERT_TRUE(s.set_Serial_DataBits(c.dataBits).ok());
  ASSERT_TRUE(s.set_Serial_StopBits(c.stopBits).ok());
  ASSERT_TRUE(s.set_Serial_Protocol(c.handshake).ok());
  RecordingOwner owner;
  std::string message;
  EXPECT_EQ(run("IN;", owner, &message), c.opens);
  if (!c.opens) {
    EXPECT_EQ(message, "Serial_Open_Fail");
    EXPECT_TRUE(port_->written.empty());
    return;
  }
  // The link sets the attributes once. A second call would mean it retried or adjusted them.
  ASSERT_EQ(port_->set.size(), 1u);
  const termios& t = port_->set[0];
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), c.cflagLine);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.iflagFlow);
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(cfgetispeed(&t), c.speed);
  // Raw, and the fields the line does not name keep their values.
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & ICRNL, 0u);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
  // CLOCAL is added although the default line lacked it, and CREAD stays.
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(t.c_cflag & HUPCL, static_cast<tcflag_t>(HUPCL));
  // Xon/Xoff uses the standard DC1 and DC3 control characters as start and stop.
  if (c.handshake == 3) {
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
  }
  // DTR and RTS are raised on every successful open, whatever the handshake.
  EXPECT_EQ(port_->raisedLines, TIOCM_DTR | TIOCM_RTS);
}

// The last five rows must fail: one and a half stop bits work only with five data bits, and four
// data bits, rate 12345, parity 5 and handshake 4 are outside the accepted values.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialLineTable,
    ::testing::Values(LineCase{"Defaults", "38400", 0, "8", 0, 0, true, CS8, 0, B38400},
                      LineCase{"OddTwoStopRtsCts", "9600", 1, "7", 2, 1, true, CS7 | PARENB | PARODD | CSTOPB | CRTSCTS, 0, B9600},
                      LineCase{"EvenDtrDsr", "115200", 2, "8", 0, 2, true, CS8 | PARENB, 0, B115200},
                      LineCase{"MarkXonXoff", "19200", 3, "6", 0, 3, true, CS6 | PARENB | PARODD | CMSPAR, IXON | IXOFF, B19200},
                      LineCase{"SpaceOneAndHalfStop", "1200", 4, "5", 1, 0, true, CS5 | PARENB | CMSPAR | CSTOPB, 0, B1200},
                      LineCase{"OneAndHalfStopWithEightBits", "9600", 0, "8", 1, 0, false, 0, 0, 0},
                      LineCase{"FourDataBits", "9600", 0, "4", 0, 0, false, 0, 0, 0},
                      LineCase{"UnknownRate", "12345", 0, "8", 0, 0, false, 0, 0, 0},
                      LineCase{"UnknownParity", "9600", 5, "8", 0, 0, false, 0, 0, 0},
                      LineCase{"UnknownHandshake", "9600", 0, "8", 0, 4, false, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Even parity is requested but the device drops PARENB, so the read-back mismatch fails the open.
// The second run fails in open itself.
TEST_F(SerialLinkTest, DeviceDroppingASettingFailsTheOpen) {
  ASSERT_TRUE(store().set_Serial_Parity(2).ok());
  port_->refusedCflag = PARENB;
  RecordingOwner owner;
  std::string message;
  EXPECT_FALSE(run("IN;", owner, &message));
  EXPECT_EQ(message, "Serial_Open_Fail");
  port_->refusedCflag = 0;
  port_->openFails = true;
  EXPECT_FALSE(run("IN;", owner, &message));
  EXPECT_EQ(message, "Serial_Open_Fail");
  // Only the final pause of each attempt: nothing was sent.
  EXPECT_EQ(clock_.sleeps(), (std::vector<Clock::Ms>{Clock::Ms(1000), Clock::Ms(1000)}));
}

TEST_F(SerialLinkTest, BlocksArePaddedToFullSize) {
  struct Case {
    size_t size;
    size_t written;
  } cases[] = {{0, 0}, {1, 4096}, {4096, 4096}, {4097, 8192}};
  for (const Case& c : cases) {
    // A fresh State per case, so `written` and `drains` count only that case.
    port_ = std::make_shared<FakePort::State>();
    RecordingOwner owner;
    const std::string content = patternBytes(c.size);
    // Preset so the test proves the message is cleared to empty on success.
    std::string message = "x";
    EXPECT_TRUE(run(content, owner, &message)) << c.size;
    EXPECT_EQ(message, "");
    ASSERT_EQ(port_->written.size(), c.written) << c.size;
    EXPECT_EQ(port_->written.substr(0, c.size), content);
    EXPECT_THAT(port_->written.substr(c.size), Each(Eq('\0')));
    EXPECT_EQ(owner.progress().front(), 1);
    EXPECT_EQ(owner.progress().back(), 0);
    EXPECT_EQ(port_->drains, 1);
  }
}

// An empty file still succeeds. The clock records a 200 ms pause and two 1000 ms pauses, against
// the single 1000 ms of a failed open.
TEST_F(SerialLinkTest, EmptyFilePauses) {
  RecordingOwner owner;
  EXPECT_TRUE(run("", owner));
  using Ms = Clock::Ms;
  EXPECT_EQ(clock_.sleeps(), (std::vector<Ms>{Ms(200), Ms(1000), Ms(1000)}));
}

TEST_F(SerialLinkTest, WriteFailures) {
  RecordingOwner owner;
  std::string message;
  // The port stops taking bytes within the first of three blocks.
  port_->writeBudget = 100;
  // 9000 bytes make blocks of 4096, 4096 and 808. With a budget of 100 the first block fails, and
  // the message gives the counts in hex: $1000 is 4096 asked, $64 is 100 taken.
  EXPECT_FALSE(run(patternBytes(9000), owner, &message));
  EXPECT_EQ(message, "File transfer failed(Transfer=$1000, Received=$64)");
  // Losing padding of the last block is harmless...
  port_ = std::make_shared<FakePort::State>();
  port_->writeBudget = 4096 + 50;
  // The last block holds 10 file bytes and 4086 padding. With 4096+50 accepted, all 10 file bytes
  // got through.
  EXPECT_TRUE(run(patternBytes(4096 + 10), owner, &message));
  // ...losing file bytes of the last block is not.
  port_ = std::make_shared<FakePort::State>();
  port_->writeBudget = 4096 + 5;
  EXPECT_FALSE(run(patternBytes(4096 + 10), owner, &message));
  // Only 5 of the last block's 10 file bytes got through. Here Transfer counts file bytes, $a
  // being 10, not the padded block size.
  EXPECT_EQ(message, "File transfer failed(Transfer=$a, Received=$5)");
}

TEST_F(SerialLinkTest, MissingFile) {
  RecordingOwner owner;
  SerialLink link(owner, file("nope.plt"), 0, context(), std::make_unique<FakePort>(port_));
  EXPECT_FALSE(link.transfer());
  EXPECT_EQ(link.message(), "Open Transfer-File Fail.");
}

// Progress starts with one entry, so the second entry is the report after the first block.
// Stopping there leaves exactly one block written.
TEST_F(SerialLinkTest, CancelWhileSending) {
  RecordingOwner owner;
  owner.onProgress = [&](int) {
    if (owner.progress().size() == 2) owner.requestStop();  // after the first block
  };
  std::string message;
  EXPECT_FALSE(run(patternBytes(3 * 4096), owner, &message));
  EXPECT_EQ(message, "File transfer cancelled by user.");
  EXPECT_EQ(port_->written.size(), 4096u);
}

TEST_F(SerialLinkTest, ReadyWaitByHandshake) {
  using Ms = Clock::Ms;
  // RTS/CTS: CTS comes up on the third poll; the polls sleep 10 ms apart.
  ASSERT_TRUE(store().set_Serial_Protocol(1).ok());
  // The failed poll counts as not ready and is retried. Two 10 ms sleeps come before the third
  // poll sees CTS, then the 200 ms pause follows.
  port_->modem = {Result<int>(0), Result<int>(fail("io")), Result<int>(TIOCM_CTS)};
  RecordingOwner owner;
  EXPECT_TRUE(run("IN;", owner));
  EXPECT_EQ(port_->written.size(), 4096u);
  EXPECT_EQ(clock_.sleeps()[0], Ms(10));
  EXPECT_EQ(clock_.sleeps()[1], Ms(10));
  EXPECT_EQ(clock_.sleeps()[2], Ms(200));

  // CTS never comes: the operator's cancel ends the wait, message empty.
  port_ = std::make_shared<FakePort::State>();
  port_->modem = {Result<int>(TIOCM_DSR)};
  int polls = 0;
  port_->onModemPoll = [&] {
    // The fifth poll requests the stop. A cancel during the ready wait leaves the message empty,
    // unlike a cancel between blocks.
    if (++polls == 5) owner.requestStop();
  };
  std::string message = "x";
  EXPECT_FALSE(run("IN;", owner, &message));
  EXPECT_EQ(message, "");
  EXPECT_TRUE(port_->written.empty());

  // Xon/Xoff is ready at once, whatever the modem lines say.
  ASSERT_TRUE(store().set_Serial_Protocol(3).ok());
  port_ = std::make_shared<FakePort::State>();
  port_->modem = {Result<int>(0)};
  RecordingOwner nextSend;  // each send has its own stop
  EXPECT_TRUE(run("IN;", nextSend));
  EXPECT_EQ(port_->written.size(), 4096u);
}

// Under DTR/DSR the block goes out in 64-byte writes, 4096/64 = 64 of them, and DSR is polled
// before each. The one poll without DSR costs a 10 ms sleep and a retry, not a failure.
TEST_F(SerialLinkTest, DsrIsCheckedBeforeEachSmallWrite) {
  ASSERT_TRUE(store().set_Serial_Protocol(2).ok());
  // Ready, then DSR drops once in the middle of the block.
  port_->modem = {Result<int>(TIOCM_DSR), Result<int>(TIOCM_DSR), Result<int>(TIOCM_DSR), Result<int>(0),
                  Result<int>(TIOCM_DSR)};
  RecordingOwner owner;
  EXPECT_TRUE(run("IN;", owner));
  EXPECT_EQ(port_->written.size(), 4096u);
  EXPECT_THAT(port_->writeSizes, Each(Eq(64u)));
  EXPECT_THAT(clock_.sleeps(), Contains(Clock::Ms(10)));
}

// COMn maps to /dev/ttyS(n-1), case-insensitively. Absolute paths pass through and bare names get
// /dev/. COM0 has no ttyS number, so it is treated as a bare name.
TEST(SerialDevicePath, Names) {
  EXPECT_EQ(serialDevicePath("COM1"), "/dev/ttyS0");
  EXPECT_EQ(serialDevicePath("com3"), "/dev/ttyS2");
  EXPECT_EQ(serialDevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(serialDevicePath("ttyUSB1"), "/dev/ttyUSB1");
  EXPECT_EQ(serialDevicePath("COM0"), "/dev/COM0");
}

// The real port code on a pseudo terminal, through the link factory.
TEST_F(SerialLinkTest, PtyEndToEnd) {
  PtySink sink({}, std::chrono::milliseconds(100));
  ASSERT_TRUE(sink.start().ok());
  SettingsStore s = store();
  ASSERT_TRUE(s.set_Serial_Comport(sink.devicePath()).ok());
  const std::string content = patternBytes(4097);
  const std::string path = writeFile("job.plt", content);
  RecordingOwner owner;
  for (int job = 1; job <= 2; ++job) {  // the port opens again for the next job
    auto link = makeMachineLink(kTransferSerial, owner, path, 4097, context());
    EXPECT_TRUE(link->transfer()) << link->message();
    // 4097 bytes pad to two blocks, 8192 bytes, so after job n the sink holds 8192·n bytes.
    ASSERT_TRUE(eventually([&] { return sink.received().size() == 8192u * job; }));
  }
  const std::string got = sink.received().substr(0, 8192);
  EXPECT_EQ(got.substr(0, 4097), content);
  EXPECT_EQ(got.substr(4097), std::string(4095, '\0'));

  // A pty cannot carry parity: the open fails rather than send a wrong line.
  ASSERT_TRUE(s.set_Serial_Parity(2).ok());
  auto parity = makeMachineLink(kTransferSerial, owner, path, 4097, context());
  EXPECT_FALSE(parity->transfer());
  EXPECT_EQ(parity->message(), "Serial_Open_Fail");
  // A tty path that does not exist fails the same way as a refused setting.
  ASSERT_TRUE(s.set_Serial_Comport(file("no-such-tty")).ok());
  auto missing = makeMachineLink(kTransferSerial, owner, path, 4097, context());
  EXPECT_FALSE(missing->transfer());
  EXPECT_EQ(missing->message(), "Serial_Open_Fail");
}

}  // namespace
}  // namespace plotdesk::test
