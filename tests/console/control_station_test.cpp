// `plotdesk --headless --mode control` against the command-line simulator,
// driven by typed commands, and a real Modbus client as the PLC.
#include <modbus.h>

#include <gtest/gtest.h>

#include <chrono>

#include "config/settings_store.h"
#include "console/job_list.h"
#include "platform/files.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tools/console_sim/command_line_sim.h"
#include "tools/machine_sim/machine_sim.h"

namespace plotdesk {
namespace {

using namespace std::chrono_literals;
using test::freeLoopbackPort;

// `plotdesk --headless --mode control` with typed input.
class Console : public test::Program {
 public:
  Console(const std::string& home, const std::string& logPath)
      : Program(PLOTDESK_BINARY, {"--home", home, "--headless", "--mode", "control"}, logPath, true) {}
};

// home is unused. The settings point the console at the machine on loopback with transfer type 1
// and give the net port for the PLC.
void consoleSettings(const std::string& home, int machinePort, int netPort, SettingsChanges& c) {
  c.set_SoftwareMutex(0);
  c.set_ControlMacType(0);
  c.set_Ethernet_IP("127.0.0.1");
  c.set_Ethernet_Port(machinePort);
  c.set_Net_Port(netPort);
  c.set_Transfer_Type(1);
  (void)home;
}

TEST(ControlStation, TypedCommandsPutTheirLinesOnTheMachine) {
  test::TempDir home;
  CommandLineSim sim({});
  ASSERT_TRUE(sim.start());
  SettingsChanges c;
  consoleSettings(home.path(), sim.port(), freeLoopbackPort(), c);
  ASSERT_TRUE(SettingsStore(home.path()).commit(c));
  Console console(home.path(), home.file("console.log"));
  ASSERT_TRUE(console.started());
  ASSERT_TRUE(console.logHas("lamp Mac: on")) << console.log();
  // Each typed line must be accepted. The expected lines below show which controller commands each
  // typed command sends.
  for (const char* line : {"reset", "origin", "pump", "jog x+", "stop"}) EXPECT_TRUE(console.type(line)) << line;
  ASSERT_TRUE(console.logHas("> stop: stopped")) << console.log();
  // The expected sequence is: reset gives OP(33,1), origin gives OP(30,1), pump reads IN(69) and
  // then sets OP(69,1), and jog x+ gives OP(21,1). stop clears outputs 21 to 24 and reads inputs
  // 21 to 24 back.
  EXPECT_EQ(sim.lines(), (std::vector<std::string>{"OP(33,1)", "OP(30,1)", "?IN(69)", "OP(69,1)", "OP(21,1)",
                                                   "OP(21,0)", "OP(22,0)", "OP(23,0)", "OP(24,0)", "?IN(21)",
                                                   "?IN(22)", "?IN(23)", "?IN(24)"}));
  EXPECT_NE(console.log().find("status: Connected OK."), std::string::npos);
  EXPECT_TRUE(console.type("quit"));
  EXPECT_EQ(console.wait(), 0) << console.log();
}

TEST(ControlStation, PlcReadsRegistersAndStartsAJob) {
  test::TempDir home;
  CommandLineSim sim({});
  ASSERT_TRUE(sim.start());
  sim.setValue("VR(614)", 7);
  sim.setValue("VR(605)", 1);
  sim.setValue("VR(610)", 1);
  sim.setValue("VR(613)", 1);
  PtySink sink({}, 200ms);
  ASSERT_TRUE(sink.start());
  const int netPort = freeLoopbackPort();
  SettingsChanges c;
  consoleSettings(home.path(), sim.port(), netPort, c);
  // Type 2 sends the print over the serial port, here the pseudo-terminal sink, while commands
  // still go to the simulator over TCP.
  c.set_Transfer_Type(2);
  c.set_Serial_Comport(sink.devicePath());
  c.set_ControlMacPrg(1);
  ASSERT_TRUE(SettingsStore(home.path()).commit(c));
  ASSERT_TRUE(writeFileAtomic(home.file("a.plt"), "IN;SP1;PU0,0;PD400,0;"));
  console::JobList jobs(home.file(console::kJobListFileName));
  console::JobRow row;
  row.name = "a.plt";
  row.folder = home.path();
  // The console reads this job list at start, so the file becomes job 1.
  ASSERT_TRUE(jobs.add(row));

  Console console(home.path(), home.file("console.log"));
  ASSERT_TRUE(console.started());
  ASSERT_TRUE(console.logHas("status: Server Opened.")) << console.log();
  ASSERT_TRUE(console.logHas("job 1: " + home.file("a.plt"))) << console.log();

  modbus_t* plc = modbus_new_tcp("127.0.0.1", netPort);
  ASSERT_NE(plc, nullptr);
  modbus_set_response_timeout(plc, 2, 0);
  ASSERT_EQ(modbus_connect(plc), 0);
  ASSERT_TRUE(console.logHas("lamp Plc: on")) << console.log();
  uint16_t regs[2] = {};
  ASSERT_EQ(modbus_read_registers(plc, 0, 2, regs), 2);
  EXPECT_EQ(regs[0], 7);
  // Reading two registers from address 0 gives VR(614)'s value, 7, in both.
  EXPECT_EQ(regs[1], 7);  // repeated
  ASSERT_EQ(modbus_read_registers(plc, 1, 1, regs), 1);
  // Register 1 is expected to be 9 for the VR values set above.
  EXPECT_EQ(regs[0], 1 + 8);  // VR605=1, VR610 not 0, VR613=1

  // Writing 1 to register 20 prints job 1. The file then appears on the serial sink.
  ASSERT_EQ(modbus_write_register(plc, 20, 1), 1);
  ASSERT_TRUE(console.logHas("status: Print file to Machine OK.")) << console.log();
  (void)console.waitFor([&] { return sink.received().find("PD400,0;") != std::string::npos; }, 3s);
  // rfind with position 0 equals 0 only when the received data starts with that header.
  EXPECT_EQ(sink.received().rfind("IN;\r\nFN1,1;\r\n", 0), 0u) << sink.received();

  // A 300 ms timeout makes the unanswered read below fail quickly.
  modbus_set_response_timeout(plc, 0, 300000);
  EXPECT_EQ(modbus_read_registers(plc, 5, 1, regs), -1);  // no answer: the client times out
  modbus_close(plc);
  modbus_free(plc);
  // Closing the Modbus client turns the PLC lamp off.
  ASSERT_TRUE(console.logHas("lamp Plc: off")) << console.log();
  EXPECT_TRUE(console.type("quit"));
  EXPECT_EQ(console.wait(), 0) << console.log();
}

}  // namespace
}  // namespace plotdesk
