// The transports: device paths, serial line settings, USB reconnect order,
// Ethernet lines and PCI TABLE window chunking.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include "Controller/controller.h"
#include "Controller/device_paths.h"
#include "Controller/ethernet_port.h"
#include "Controller/hooks.h"
#include "Controller/pci_port.h"
#include "Controller/serial_port.h"
#include "Controller/usb_port.h"
#include "platform/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::controller {
namespace {

// formatDevicePath accepts exactly one int conversion, %d or %i with optional flags and width,
// plus "%%" literals. No conversion, a string or second conversion, %n, a positional argument, a
// length modifier or a trailing lone % all give nullopt.
TEST(DevicePaths, Patterns) {
  struct Case {
    const char* pattern;
    int number;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases{
      {"/dev/mc-%03d-mpe", 3, "/dev/mc-003-mpe"},
      {"/dev/mcpci-%03i-memory", 12, "/dev/mcpci-012-memory"},
      {"/tmp/dev%d", 7, "/tmp/dev7"},
      {"/tmp/%4d", 7, "/tmp/   7"},
      {"/tmp/100%%-%02d", 5, "/tmp/100%-05"},
      {"/dev/none", 1, std::nullopt},
      {"/dev/%s", 1, std::nullopt},
      {"/dev/%d-%d", 1, std::nullopt},
      {"/dev/%n", 1, std::nullopt},
      {"/dev/%1$d", 1, std::nullopt},
      {"/dev/%ld", 1, std::nullopt},
      {"/dev/%d%", 1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(formatDevicePath(c.pattern, c.number), c.path) << c.pattern;
}

// An environment pattern replaces the default for its device only while it is valid; "/tmp/%s%n"
// is ignored and the default path comes back.
TEST(DevicePaths, EnvironmentOverridesUnlessInvalid) {
  ::setenv("PLOTDESK_CONTROLLER_PCI_REMOTE", "/tmp/r-%02d", 1);
  EXPECT_EQ(devicePath(Device::PciRemote, 4), "/tmp/r-04");
  ::setenv("PLOTDESK_CONTROLLER_PCI_REMOTE", "/tmp/%s%n", 1);
  EXPECT_EQ(devicePath(Device::PciRemote, 4), "/dev/mcpci-004-remote");
  ::unsetenv("PLOTDESK_CONTROLLER_PCI_REMOTE");
  // setDevicePattern answers false for %x; an empty pattern restores the default.
  EXPECT_TRUE(setDevicePattern(Device::UsbMain, "/x/%d"));
  EXPECT_EQ(devicePath(Device::UsbMain, 0), "/x/0");
  EXPECT_FALSE(setDevicePattern(Device::UsbMain, "/x/%x"));
  EXPECT_TRUE(setDevicePattern(Device::UsbMain, ""));
  EXPECT_EQ(devicePath(Device::UsbMain, 0), "/dev/mc-000-mpe");
}

TEST(DevicePaths, SerialNames) {
  // COMn maps to /dev/ttyS(n-1) in either case of letters; a bare tty name gets /dev/ in front and
  // a full /dev path stays as given. COM0, a non-number, an empty name and the names with a parent
  // step are refused.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"COM1", "/dev/ttyS0"},      {"com3", "/dev/ttyS2"},        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"ttyACM0", "/dev/ttyACM0"}, {"COM0", std::nullopt},        {"COMx", std::nullopt},
      {"", std::nullopt},          {"../etc/passwd", std::nullopt}, {"..", std::nullopt}};
  for (auto& [name, path] : cases) EXPECT_EQ(serialDevicePath(name), path) << name;
}

// ---- serial ----

// Records the settings asked for; a pseudo terminal would force 8 bits and
// no parity (and refuses 7 bits once it has), so they are applied only on request.
class RecordingTermios : public TermiosIo {
 public:
  // By default the settings are only recorded; apply passes them on to the real TermiosIo::set.
  explicit RecordingTermios(bool apply = false) : apply_(apply) {}
  int set(int fd, const termios* t) override {
    written.push_back(*t);
    return apply_ ? TermiosIo::set(fd, t) : 0;
  }
  bool apply_;
  std::vector<termios> written;
};

struct Pty {
  // Opens a pseudo terminal master, then grants and unlocks it so the slave named by ptsname_r can
  // be opened by the port under test.
  Pty() {
    master.reset(::posix_openpt(O_RDWR | O_NOCTTY));
    ::grantpt(master.get());
    ::unlockpt(master.get());
    char name[128];
    ::ptsname_r(master.get(), name, sizeof name);
    slave = name;
  }
  UniqueFd master;
  std::string slave;
};

// Each row names a serial kind and the line mode set after opening, -1 meaning the settings
// straight from openSerial; only the last termios written is checked. For kind 1, mode 3 gives 8
// bits without parity or XON/XOFF, and mode 0 returns to the opening settings.
TEST(SerialPort, LineSettingsRows) {
  struct Case {
    int kind, mode;  // mode -1: just opened
    speed_t speed;
    tcflag_t size;
    bool parity, twoStops, xonXoff;
  };
  const std::vector<Case> cases{
      {1, -1, B9600, CS7, true, true, true},   {1, 3, B9600, CS8, false, true, false},
      {1, 0, B9600, CS7, true, true, true},    {2, -1, B38400, CS8, true, false, true},
      {2, 3, B38400, CS8, true, false, false}, {2, 1, B9600, CS7, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " mode " + std::to_string(c.mode));
    Pty pty;
    RecordingTermios rec;
    FakeClock clock;
    PortEnv env;
    env.clock = &clock;
    SerialPort port(env, &rec);
    ASSERT_EQ(port.openSerial(pty.slave.c_str(), c.kind, kMainLine), 1);
    if (c.mode >= 0) {
      ASSERT_EQ(port.setLineMode(c.mode, kMainLine), 1);
    }
    const termios& t = rec.written.back();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
    // PARODD clear means even parity wherever PARENB is set.
    EXPECT_EQ((t.c_cflag & PARODD) != 0, false);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.xonXoff);
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.xonXoff);
    EXPECT_EQ(t.c_cc[VSTART], 17);
    EXPECT_EQ(t.c_cc[VSTOP], 19);
    EXPECT_EQ(t.c_lflag & ICANON, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    // Each open or mode change ends with a 100 ms wait on the fake clock.
    EXPECT_EQ(clock.sleeps().back(), std::chrono::milliseconds(100));
  }
}

TEST(SerialPort, OneLineAtATimeAndKindZeroRefused) {
  Pty pty;
  RecordingTermios rec;
  FakeClock clock;
  PortEnv env;
  env.clock = &clock;
  SerialPort port(env, &rec);
  // Kind 0 is refused.
  EXPECT_EQ(port.openSerial(pty.slave.c_str(), 0, kMainLine), 0);
  ASSERT_EQ(port.openSerial(pty.slave.c_str(), 2, kMainLine), 1);
  size_t settings = rec.written.size();
  // Opening a line that is already open answers 1 but writes no new settings.
  EXPECT_EQ(port.openSerial(pty.slave.c_str(), 2, kMainLine), 1);  // already open: nothing reopened
  EXPECT_EQ(rec.written.size(), settings);
  // The serial port takes only the main line, so kRemoteLine is refused.
  EXPECT_EQ(port.openSerial(pty.slave.c_str(), 2, kRemoteLine), 0);
  EXPECT_EQ(port.portType(), PortType::Serial);
}

TEST(SerialPort, ReadsOnlyWhatIsQueued) {
  Pty pty;
  // Settings are applied here so the slave is raw and "hello" is not held back by line buffering.
  RecordingTermios rec(true);
  FakeClock clock;
  PortEnv env;
  env.clock = &clock;
  SerialPort port(env, &rec);
  ASSERT_EQ(port.openSerial(pty.slave.c_str(), 2, kMainLine), 1);
  char buffer[16];
  int length = sizeof buffer;
  // With nothing queued, read answers Ok with a length of 0 instead of blocking.
  EXPECT_EQ(port.read(kMainLine, buffer, &length), Io::Ok);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(::write(pty.master.get(), "hello", 5), 5);
  // Polls up to 100 times, 2 ms apart, since bytes written to the master take a moment to reach
  // the slave.
  for (int i = 0; i < 100 && length == 0; ++i) {
    length = sizeof buffer;
    ASSERT_EQ(port.read(kMainLine, buffer, &length), Io::Ok);
    if (length == 0) ::usleep(2000);
  }
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "hello");
}

// ---- USB ----

struct UsbRig {
  // Points both USB patterns into the temporary directory and records every path the controller
  // opens, relative to it. The host hooks encode each notice as message * 10 + wParam and collect
  // message boxes.
  UsbRig() {
    setDevicePattern(Device::UsbMain, dir.path() + "/mc-%03d-mpe");
    setDevicePattern(Device::UsbRemote, dir.path() + "/mc-%03d-remote");
    controller.setDeviceOpener([this](const std::string& path, int flags) {
      tried.push_back(path.substr(dir.path().size() + 1));
      return ::open(path.c_str(), flags);
    });
    setHostHooks({[this](void*, HostMessage m, long wParam, void* payload) {
                    notices.push_back(static_cast<int>(m) * 10 + static_cast<int>(wParam));
                    // When wParam is 1 and hostCancels is set, the hook writes 1 through payload,
                    // an std::atomic<int>, which lets the host end the reconnect.
                    if (wParam == 1 && hostCancels) static_cast<std::atomic<int>*>(payload)->store(1);
                    return 0L;
                  },
                  [this](const std::string& text) { boxes.push_back(text); }});
  }
  // Restores the default patterns and clears the hooks, so later tests see neither.
  ~UsbRig() {
    setDevicePattern(Device::UsbMain, "");
    setDevicePattern(Device::UsbRemote, "");
    setHostHooks({});
  }
  void device(int n, bool present) {
    // Builds "mc-003-mpe" style names for n up to 99, matching the "%03d" pattern.
    std::string path = dir.path() + "/mc-" + (n < 10 ? "00" : "0") + std::to_string(n) + "-mpe";
    if (present) {
      // An empty regular file is enough for open to succeed; reading it gives end of file.
      std::fclose(std::fopen(path.c_str(), "w"));
    } else {
      ::unlink(path.c_str());
    }
  }
  plotdesk::test::TempDir dir;
  FakeClock clock;
  Controller controller{clock};
  std::vector<std::string> tried, boxes;
  std::vector<int> notices;
  bool hostCancels = false;
};

TEST(UsbPort, ReconnectTriesTheFollowingDevicesInTurn) {
  UsbRig rig;
  rig.device(3, true);
  ASSERT_EQ(rig.controller.openUsb(3, kMainLine), 1);
  EXPECT_EQ(rig.tried, std::vector<std::string>{"mc-003-mpe"});
  rig.device(3, false);
  rig.device(1, true);
  rig.tried.clear();
  rig.controller.serviceInput();  // a regular file reads end of file: the line is gone
  std::vector<std::string> expected;
  // After device 3 is lost, the search starts at 3 itself, goes up to 15, wraps to 0 and stops at
  // 1, the first device that exists.
  for (int n : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}) {
    expected.push_back("mc-0" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "-mpe");
  }
  EXPECT_EQ(rig.tried, expected);
  // Exactly one 100 ms sleep is taken for the whole search of 15 paths.
  EXPECT_EQ(rig.clock.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(100)});
  // The same notice comes twice, first with wParam 1, then with 0.
  EXPECT_EQ(rig.notices, (std::vector<int>{0x504 * 10 + 1, 0x504 * 10}));
  EXPECT_EQ(rig.controller.isOpen(kMainLine), 1);
}

TEST(UsbPort, ReconnectEndsOnCancel) {
  // Runs once with the cancel flag set before the reconnect and once with the host setting it from
  // the wParam 1 notice. Either way the line ends closed and not ready, after both notices.
  for (bool byHost : {false, true}) {
    UsbRig rig;
    rig.device(0, true);
    ASSERT_EQ(rig.controller.openUsb(0, kMainLine), 1);
    rig.device(0, false);
    rig.hostCancels = byHost;
    if (!byHost) rig.controller.setCancel(1);
    rig.controller.serviceInput();
    EXPECT_EQ(rig.controller.isOpen(kMainLine), 0) << byHost;
    EXPECT_EQ(rig.controller.status(), Controller::kNotReady) << byHost;
    EXPECT_EQ(rig.notices.size(), 2u) << byHost;
  }
}

TEST(UsbPort, ADeviceIsNotShared) {
  UsbRig rig;
  rig.device(4, true);
  ASSERT_EQ(rig.controller.openUsb(4, kMainLine), 1);
  // A separate Controller cannot open the device held by the first until the first closes all its
  // lines.
  Controller second;
  EXPECT_EQ(second.openUsb(4, kMainLine), 0);
  rig.controller.close(kAllLines);
  EXPECT_EQ(second.openUsb(4, kMainLine), 1);
}

TEST(UsbPort, OpenFailureShowsTheMessageAndLeavesNoTransport) {
  UsbRig rig;
  // No mc-009-mpe exists, so opening fails, shows the box and leaves the controller without a
  // transport.
  EXPECT_EQ(rig.controller.openUsb(9, kMainLine), 0);
  EXPECT_EQ(rig.boxes, std::vector<std::string>{"Cannot open USB port"});
  EXPECT_EQ(rig.controller.status(), Controller::kNoTransport);
}

// ---- Ethernet ----

struct Listener {
  // Binds the address on port, 0 meaning any free port, and reads the chosen port back with
  // getsockname; ok records whether bind and listen both succeeded.
  explicit Listener(const std::string& address, uint16_t port = 0) {
    fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    ok = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd.get(), 4) == 0;
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    this->port = ntohs(a.sin_port);
  }
  // Non-blocking: with no pending connection the returned UniqueFd holds a failed descriptor and
  // tests false.
  UniqueFd accept() { return UniqueFd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)); }
  UniqueFd fd;
  uint16_t port = 0;
  bool ok = false;
};

// A loopback address whose remote port (3240) is free, with a listener on it.
struct RemoteSide {
  RemoteSide() {
    for (int i = 0; i < 100 && !remote; ++i) {
      address = "127.0." + std::to_string(20 + i) + "." + std::to_string(1 + ::getpid() % 250);
      remote = std::make_unique<Listener>(address, EthernetPort::kRemotePort);
      if (!remote->ok) remote.reset();
    }
  }
  std::string address;
  std::unique_ptr<Listener> remote;
};

// Opening both lines connects to the given port for the main line and to kRemotePort on the same
// address for the remote line; both connections must be waiting on their listeners.
TEST(EthernetPort, MainLineOnTheGivenPortRemoteLineOn3240) {
  RemoteSide side;
  ASSERT_TRUE(side.remote) << "no loopback address with a free remote port";
  std::string address = side.address;
  Listener main(address);
  Listener& remote = *side.remote;
  ASSERT_TRUE(main.ok);
  FakeClock clock;
  PortEnv env;
  env.clock = &clock;
  EthernetPort port(env);
  ASSERT_EQ(port.openTcpHost(address.c_str(), main.port, kMainLine | kRemoteLine), 1);
  UniqueFd m = main.accept(), r = remote.accept();
  ASSERT_TRUE(m && r);
  char buffer[64];
  int length = sizeof buffer;
  EXPECT_EQ(port.read(kMainLine, buffer, &length), Io::Ok);  // idle: success, nothing
  EXPECT_EQ(length, 0);
  ASSERT_EQ(::send(r.get(), "rem", 3, 0), 3);
  // Polls the remote line up to 200 times, 1 ms apart, for the three bytes.
  for (int i = 0; i < 200 && length == 0; ++i) {
    length = sizeof buffer;
    ASSERT_EQ(port.read(kRemoteLine, buffer, &length), Io::Ok);
    if (length == 0) ::usleep(1000);
  }
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "rem");
  ASSERT_EQ(port.write(kMainLine, "main", 4), Io::Ok);
  m.reset();  // the controller goes away
  Io result = Io::Ok;
  // Once the peer has closed, a read of the main line turns from Ok to Failed within 200 tries.
  for (int i = 0; i < 200 && result == Io::Ok; ++i) {
    length = sizeof buffer;
    result = port.read(kMainLine, buffer, &length);
    if (result == Io::Ok) ::usleep(1000);
  }
  EXPECT_EQ(result, Io::Failed);
}

TEST(EthernetPort, RemoteLineNotTriedWhenTheMainLineFails) {
  RemoteSide side;
  ASSERT_TRUE(side.remote);
  std::string address = side.address;
  Listener& remote = *side.remote;
  // Binding and then closing a listener leaves a port on this address that very likely refuses
  // connections.
  Listener closed(address);
  uint16_t refused = closed.port;
  closed.fd.reset();
  EthernetPort port(PortEnv{});
  // The main line fails, so the remote line is never tried: the remote listener has no connection
  // and no line is open.
  EXPECT_EQ(port.openTcpHost(address.c_str(), refused, kMainLine | kRemoteLine), 0);
  EXPECT_FALSE(remote.accept());
  EXPECT_EQ(port.openLines(), 0);
}

TEST(EthernetPort, ReconnectRetriesEvery100MsUntilCancelled) {
  std::string address = "127.0.0.1";
  Listener main(address);
  FakeClock clock;
  Controller controller(clock);
  ASSERT_EQ(controller.openTcp(address.c_str(), main.port, kMainLine), 1);
  main.fd.reset();  // nothing listens any more
  // Waits for three retry sleeps on the fake clock, then sets cancel, which ends the reconnect and
  // leaves the line closed.
  std::thread canceller([&] {
    while (clock.sleeps().size() < 3) std::this_thread::yield();
    controller.setCancel(1);
  });
  ASSERT_EQ(controller.write(0, "x", 1), 1);
  controller.serviceInput();  // sees nothing yet; the failure comes with the next write or read
  // Up to 200 rounds, 1 ms apart, until the main line is reported closed.
  for (int i = 0; i < 200 && controller.isOpen(kMainLine); ++i) {
    controller.serviceInput();
    ::usleep(1000);
  }
  canceller.join();
  EXPECT_EQ(controller.isOpen(kMainLine), 0);
  // Every sleep the reconnect took is exactly 100 ms.
  for (auto s : clock.sleeps()) EXPECT_EQ(s, std::chrono::milliseconds(100));
}

// ---- PCI ----

// A memory line with a 1024-entry window over 32000 TABLE entries; the
// window follows a base request at once (or never).
class FakeMemory : public PciMemory {
 public:
  // calls records window traffic as text with the base in force, and table holds TABLE entries by
  // absolute position. vrs holds the VR values, base is the window start, and baseFollows says
  // whether a base write takes effect.
  struct Log {
    std::vector<std::string> calls;
    std::map<int, float> table;
    std::map<int, float> vrs;
    int base = 0;
    bool baseFollows = true;
  };
  explicit FakeMemory(Log& log) : log_(log) {}
  bool readVr(int, int index, float* value) override {
    *value = log_.vrs[index];
    return true;
  }
  bool writeVr(int, int index, float value) override {
    log_.vrs[index] = value;
    return true;
  }
  bool readWindow(int, int first, int last, float* values) override {
    // Reading entry 1025 alone answers the current base. Other reads map window index i to
    // table[base + i], and indexes past 1023 read -1.
    if (first == 1025 && last == 1025) {
      values[0] = static_cast<float>(log_.base);
      return true;
    }
    log_.calls.push_back("read " + std::to_string(first) + ".." + std::to_string(last) + " @" + std::to_string(log_.base));
    for (int i = first; i <= last; ++i) values[i - first] = i < 1024 ? log_.table[log_.base + i] : -1.0f;
    return true;
  }
  bool writeWindow(int, const int* entries, const float* values, int count) override {
    // Writing entry 1024 alone requests a new base, logged as "base N"; with baseFollows false the
    // request is logged but the window stays put.
    if (count == 1 && entries[0] == 1024) {
      log_.calls.push_back("base " + std::to_string(static_cast<int>(values[0])));
      if (log_.baseFollows) log_.base = static_cast<int>(values[0]);
      return true;
    }
    log_.calls.push_back("write " + std::to_string(entries[0]) + ".." + std::to_string(entries[count - 1]) + " @" +
                         std::to_string(log_.base));
    // Window writes land at base + entry.
    for (int i = 0; i < count; ++i) log_.table[log_.base + entries[i]] = values[i];
    return true;
  }

 private:
  Log& log_;
};

struct PciRig {
  // Points the PCI memory pattern at an empty file in the temporary directory so openPci finds
  // device 0, then opens the VR and TABLE lines over FakeMemory.
  PciRig() {
    setDevicePattern(Device::PciMemory, dir.path() + "/memory-%d");
    std::fclose(std::fopen((dir.path() + "/memory-0").c_str(), "w"));
    PortEnv env;
    env.clock = &clock;
    port = std::make_unique<PciPort>(env, std::make_unique<FakeMemory>(log));
    ok = port->openPci(0, kVrLine | kTableLine) == 1;
  }
  ~PciRig() { setDevicePattern(Device::PciMemory, ""); }
  plotdesk::test::TempDir dir;
  FakeClock clock;
  FakeMemory::Log log;
  std::unique_ptr<PciPort> port;
  bool ok = false;
};

// Reading 1500 entries from 500: the window at base 0 covers 500..1023, or 524 entries; the base
// moves to 1024 and 0..975 gives the other 976. A base is requested only when the next entry falls
// outside the window.
TEST(PciPort, TableChunksFollowTheWindow) {
  PciRig rig;
  ASSERT_TRUE(rig.ok);
  for (int i = 0; i < 2000; ++i) rig.log.table[i] = static_cast<float>(i) / 4;
  std::vector<double> values(1500);
  ASSERT_EQ(rig.port->getTable(500, 1500, values.data()), 1);
  EXPECT_EQ(rig.log.calls, (std::vector<std::string>{"read 500..1023 @0", "base 1024", "read 0..975 @1024"}));
  // table[i] is i / 4, so value i must be (500 + i) / 4.
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(values[static_cast<size_t>(i)], (500 + i) / 4.0) << i;

  rig.log.calls.clear();
  std::vector<double> back(1100, 2.5);
  ASSERT_EQ(rig.port->setTable(1500, 1100, back.data()), 1);
  // Writing 1100 entries from 1500 reuses the window left at 1024: 476..1023 is 548 entries, then
  // base 2048 and 0..551 for the other 552, ending at entry 2599.
  EXPECT_EQ(rig.log.calls, (std::vector<std::string>{"write 476..1023 @1024", "base 2048", "write 0..551 @2048"}));
  EXPECT_EQ(rig.log.table[2599], 2.5f);
}

TEST(PciPort, WindowBaseIsClampedAndChunksStayInTheWindow) {
  PciRig rig;
  ASSERT_TRUE(rig.ok);
  std::vector<double> values(1000);
  // Base requests above 30976 are clamped, so the window ends at entry 31999;
  // a chunk never reaches the base registers behind it.
  EXPECT_EQ(rig.port->getTable(31500, 1000, values.data()), 0);
  // Worked: the first base request clamps to 30976, and 524..1023 covers entries 31500..31999, 500
  // of the 1000. Entry 32000 asks for a base again, which clamps to 30976; the window cannot move,
  // so getTable answers 0.
  EXPECT_EQ(rig.log.calls, (std::vector<std::string>{"base 30976", "read 524..1023 @30976", "base 30976"}));
  rig.log.calls.clear();
  // From 31000 all 1000 entries fit the window already in place, so no base request is made.
  EXPECT_EQ(rig.port->getTable(31000, 1000, values.data()), 1);
  EXPECT_EQ(rig.log.calls, (std::vector<std::string>{"read 24..1023 @30976"}));
}

TEST(PciPort, BadArgumentsAndAStuckBaseFail) {
  PciRig rig;
  ASSERT_TRUE(rig.ok);
  double value = 0;
  // A negative start or count, or a null buffer with a count, fails; a count of 0 succeeds even
  // with null.
  EXPECT_EQ(rig.port->getTable(-1, 1, &value), 0);
  EXPECT_EQ(rig.port->getTable(0, -1, &value), 0);
  EXPECT_EQ(rig.port->getTable(0, 1, nullptr), 0);
  EXPECT_EQ(rig.port->setTable(0, 1, nullptr), 0);
  EXPECT_EQ(rig.port->getTable(0, 0, nullptr), 1);
  // With the base stuck, the port waits on the fake clock before failing: at least 1 s and under
  // 1.1 s of total sleep.
  rig.log.baseFollows = false;
  EXPECT_EQ(rig.port->getTable(5000, 1, &value), 0);
  EXPECT_GE(rig.clock.totalSlept(), std::chrono::seconds(1));
  EXPECT_LT(rig.clock.totalSlept(), std::chrono::milliseconds(1100));
}

TEST(PciPort, VrsThroughTheMemoryLine) {
  PciRig rig;
  ASSERT_TRUE(rig.ok);
  // VR 614 goes out through writeVr and comes back through readVr of the memory line.
  ASSERT_EQ(rig.port->setVr(614, 1.25), 1);
  double value = 0;
  ASSERT_EQ(rig.port->getVr(614, &value), 1);
  EXPECT_EQ(value, 1.25);
  // After the lines are closed, a VR read fails.
  rig.port->close(kVrLine | kTableLine);
  EXPECT_EQ(rig.port->getVr(614, &value), 0);
}

// Each transport answers fixed values for its type number, block sizes and abilities, with no line
// open; the rows list them per port.
TEST(Transports, ConstantAnswers) {
  PortEnv env;
  UsbPort usb(env);
  SerialPort serial(env);
  EthernetPort ethernet(env);
  PciPort pci(env);
  struct Row {
    Port* port;
    int type, block, load, download, table, vr, escape;
  };
  for (const Row& r : std::vector<Row>{{&serial, 1, 16, 16, 1, 0, 0, 1},
                                       {&usb, 2, 32, 32, 0, 0, 0, 1},
                                       {&pci, 3, 160, 32, 1, 1, 1, 0},
                                       {&ethernet, 4, 64, 64, 1, 0, 0, 1}}) {
    SCOPED_TRACE(r.type);
    EXPECT_EQ(static_cast<int>(r.port->portType()), r.type);
    EXPECT_EQ(r.port->blockSize(), r.block);
    EXPECT_EQ(r.port->loadBlockSize(), r.load);
    EXPECT_EQ(r.port->canDownload(), r.download);
    EXPECT_EQ(r.port->canTableTransfer(), r.table);
    EXPECT_EQ(r.port->canVrTransfer(), r.vr);
    EXPECT_EQ(r.port->isEscapeRemoteChannel(), r.escape);
  }
  // Without an open line these calls answer 0: USB setLineMode, serial reconnect and PCI
  // reconnect.
  EXPECT_EQ(usb.setLineMode(0, kMainLine), 0);
  EXPECT_EQ(serial.reconnect(0), 0);
  EXPECT_EQ(pci.reconnect(0), 0);
}

}  // namespace
}  // namespace plotdesk::controller
