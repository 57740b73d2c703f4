// A job console prints a job through the engine's console job and the real
// link of each family that works without the controller library.
#include <gtest/gtest.h>

#include <thread>

#include "console/job_console.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "tests/console/support/fake_command_link.h"
#include "tests/console/support/recording_console_view.h"
#include "tests/support/temp_dir.h"
#include "tools/machine_sim/machine_sim.h"

namespace plotdesk::console {
namespace {

using namespace std::chrono_literals;

// The job file holds "IN;SP1;PU0,0;PD400,0;PG;". The expected output has one command per CR LF
// line, FN1,1 and LT0,0,0 lines added, a closing "SP1;LT;PU0,0;" line, and no PG.
const char* kExpected = "IN;\r\nFN1,1;\r\nSP1;\r\nLT0,0,0;\r\nPU0,0;\r\nPD400,0;\r\nSP1;LT;PU0,0;\r\n";

struct PrintRig {
  // Members are built in declaration order: the loop and waiter share the fake clock, and the
  // console takes references to the link, waiter and view built before it.
  PrintRig() : loop(clock), waiter(clock), console(loop, link, waiter, view) {
    EXPECT_TRUE(writeFileAtomic(dir.file("a.plt"), "IN;SP1;PU0,0;PD400,0;PG;"));
    context.settings.programFolder = dir.slash();
    // The disposer is built with controlMacPrg set. kExpected reflects this, so changing the flag
    // changes the expected output.
    console.setDisposer(engineDisposer([] {
      engine::DisposeSettings s;
      s.controlMacPrg = true;
      return s;
    }));
    // The lambda reads context through this on each call. Settings a test writes into context
    // after construction, but before print(), therefore reach the link.
    console.setSender(registrySender([this] { return context; }));
  }
  void print(int type) {
    ConsoleSettings s;
    s.transferType = type;
    s.netPort = 0;
    s.programFolder = dir.slash();
    console.applySettings(s);
    console.start();
    console.addJob(dir.file("a.plt"));
    console.printJob(1);
    // After waitForPrint returns, runPending runs work still queued on the loop, so the view's
    // lastMessage holds the print result.
    console.waitForPrint();
    loop.runPending();
  }
  test::TempDir dir;
  FakeClock clock;
  HeadlessEventLoop loop;
  testing::FakeCommandLink link;
  testing::FakeWaiter waiter;
  testing::RecordingConsoleView view;
  JobConsole console;
  LinkContext context;
};

TEST(ConsolePrint, ParallelDevice) {
  PrintRig r;
  r.context.settings.parallel.device = r.dir.file("lp0");
  ASSERT_TRUE(writeFileAtomic(r.context.settings.parallel.device, ""));
  r.print(kTransferParallel);
  EXPECT_EQ(r.view.lastMessage(), "Print file to Machine OK.");
  EXPECT_EQ(readFile(r.dir.file("lp0")).value(), kExpected);
}

TEST(ConsolePrint, ParallelDeviceMissing) {
  PrintRig r;
  r.context.settings.parallel.device = r.dir.file("no/such/lp0");
  r.print(kTransferParallel);
  EXPECT_EQ(r.view.lastMessage(), "Error: Connect machine fail!");
}

TEST(ConsolePrint, SerialPort) {
  PtySink sink({}, 200ms);
  ASSERT_TRUE(sink.start());
  PrintRig r;
  r.context.settings.serial.comport = sink.devicePath();
  r.print(kTransferSerial);
  EXPECT_EQ(r.view.lastMessage(), "Print file to Machine OK.");
  // The sink may receive bytes after the print is reported done. This polls for up to 200 × 10 ms,
  // about two seconds, until enough has arrived.
  for (int i = 0; i < 200 && sink.received().size() < std::string(kExpected).size(); ++i) std::this_thread::sleep_for(10ms);
  // The serial link pads its last block with NUL bytes.
  const std::string got = sink.received();
  EXPECT_EQ(got.substr(0, std::string(kExpected).size()), kExpected);
  // Past the expected text, only NUL bytes may follow.
  EXPECT_EQ(got.find_first_not_of('\0', std::string(kExpected).size()), std::string::npos);
}

TEST(ConsolePrint, MachineTcp) {
  MachineSimulator machine({});
  ASSERT_TRUE(machine.start());
  PrintRig r;
  r.context.settings.tcp.address = "127.0.0.1";
  r.context.settings.tcp.port = machine.port();
  r.print(kTransferTcp);
  EXPECT_EQ(r.view.lastMessage(), "Print file to Machine OK.");
  ASSERT_EQ(machine.jobs().size(), 1u);
  EXPECT_EQ(machine.jobs()[0].data, kExpected);
  // After a TCP print the link is no longer held, so manual commands can be sent again.
  EXPECT_FALSE(r.link.held());  // manual commands work again
}

}  // namespace
}  // namespace plotdesk::console
