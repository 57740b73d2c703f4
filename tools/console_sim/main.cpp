// plotdesk-console-sim: the motion controller's command line for the machine
// control console, and the cutter's TCP machine side for console printing:
// on the same port, as a real controller serves both, or on a second port.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/signals.h"
#include "tools/console_sim/command_line_sim.h"
#include "tools/machine_sim/machine_sim.h"

using namespace plotdesk;

namespace {

const char* kUsage =
    "usage: plotdesk-console-sim [options]\n"
    "  --address A          listen address (default 127.0.0.1)\n"
    "  --port P             command-line port (default 0: any free port)\n"
    "  --port-file FILE     write the command-line port into FILE once listening\n"
    "  --machine-port P     also serve the cutter's TCP machine side on P (0: any)\n"
    "  --machine-port-file FILE  write that port into FILE\n"
    "  --jobs DIR           write each job the machine side receives into DIR\n"
    "  --log FILE           write every command line received into FILE when stopped\n"
    "  --set NAME=VALUE     a value of the table, e.g. VR(614)=1 (repeatable)\n"
    "  --speed MM_PER_S     motion speed toward a move target (default 100)\n"
    "scripts:\n"
    "  --stuck-input N:Q    input N reads 1 for its first Q queries\n"
    "  --latency-ms N       wait N ms before each reply\n"
    "  --split-replies      send each reply in two segments\n"
    "  --drop-after N       close the connection after N lines\n"
    "  --refuse             close every connection at once\n";

// Accepts only a whole non-negative integer. parseInt must have used at least one character and
// all of them, so "" and "12x" fail.
bool number(const std::string& text, int& out) {
  size_t used = 0;
  out = parseInt(text, &used);
  return used > 0 && used == text.size() && out >= 0;
}

}  // namespace

// Any option whose value is missing or fails its check falls to the final branch, which prints the
// usage and exits 2.
int main(int argc, char** argv) {
  CommandLineSimOptions opt;
  std::string portFile, machinePortFile, jobs, logFile;
  int machinePort = -1;
  std::vector<std::pair<std::string, double>> values;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument as the value, so it is not read as an option; false when none is
    // left.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    int n = 0;
    if (a == "--address" && value(v)) {
      opt.address = v;
    } else if (a == "--port" && value(v) && number(v, n) && n <= 65535) {
      opt.port = n;
    } else if (a == "--port-file" && value(v)) {
      portFile = v;
    } else if (a == "--machine-port" && value(v) && number(v, n) && n <= 65535) {
      machinePort = n;
    } else if (a == "--machine-port-file" && value(v)) {
      machinePortFile = v;
    } else if (a == "--jobs" && value(v)) {
      jobs = v;
    } else if (a == "--log" && value(v)) {
      logFile = v;
    } else if (a == "--set" && value(v) && v.find('=') != std::string::npos) {
      // Splits at the first '='. The name is kept as typed, and setValue upper-cases it.
      values.emplace_back(v.substr(0, v.find('=')), parseReal(v.substr(v.find('=') + 1)));
    } else if (a == "--speed" && value(v) && parseReal(v) > 0) {
      opt.speed = parseReal(v);
    } else if (a == "--stuck-input" && value(v) && v.find(':') != std::string::npos &&
               number(v.substr(0, v.find(':')), n)) {
      opt.stuckInput = n;
      if (!number(v.substr(v.find(':') + 1), opt.stuckQueries)) {
        std::cerr << "plotdesk-console-sim: bad argument " << v << "\n";
        return 2;
      }
    } else if (a == "--latency-ms" && value(v) && number(v, n)) {
      opt.latency = std::chrono::milliseconds(n);
    } else if (a == "--split-replies") {
      opt.splitReplies = true;
    } else if (a == "--drop-after" && value(v) && number(v, n)) {
      opt.dropAfterLines = n;
    } else if (a == "--refuse") {
      opt.refuse = true;
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "plotdesk-console-sim: bad argument " << a << "\n" << kUsage;
      return 2;
    }
  }

  const StopSignalWait stopSignals;

  MachineSimOptions m;
  m.address = opt.address;
  m.port = machinePort;
  m.jobFolder = jobs;
  MachineSimulator machine(m, realClock(), &std::cout);
  // Without --machine-port (still -1), the machine side shares the command-line port through
  // machineSide. Otherwise it gets its own listener, with 0 picking a free port.
  const bool sharedPort = machinePort < 0;
  if (sharedPort) {
    // The lambda captures machine by reference. machine is declared before sim, so it is destroyed
    // after sim.
    opt.machineSide = [&machine](int fd, std::stop_token stop) { machine.serveConnection(fd, stop); };
  } else if (Status s = machine.start(); !s) {
    std::cerr << "plotdesk-console-sim: machine side: " << s.error() << "\n";
    return 1;
  }
  CommandLineSim sim(opt, realClock(), &std::cout);
  // Values are set before start, so the first client already sees them.
  for (auto& [name, v] : values) sim.setValue(name, v);
  if (Status s = sim.start(); !s) {
    std::cerr << "plotdesk-console-sim: " << s.error() << "\n";
    return 1;
  }
  auto writePort = [](const std::string& file, int port) {
    if (file.empty()) return true;
    if (Status s = writeFileAtomic(file, formatInt(port) + "\n"); !s) {
      std::cerr << "plotdesk-console-sim: " << s.error() << "\n";
      return false;
    }
    return true;
  };
  const int machineSidePort = sharedPort ? sim.port() : machine.port();
  // The machine port file is written first, so a script waiting on the command-line port file
  // finds both.
  if (!writePort(machinePortFile, machineSidePort) || !writePort(portFile, sim.port())) return 1;
  std::cout << "plotdesk-console-sim: command line on " << opt.address << ":" << sim.port() << ", machine side on "
            << machineSidePort << std::endl;
  stopSignals.wait();
  // The command-line server stops before the machine side, since shared-port connections call into
  // machine.
  sim.stop();
  machine.stop();
  // The log is written only after stopping, so it holds every line received.
  if (!logFile.empty()) {
    std::string text;
    for (const std::string& l : sim.lines()) text += l + "\n";
    if (Status s = writeFileAtomic(logFile, text); !s) std::cerr << "plotdesk-console-sim: " << s.error() << "\n";
  }
  std::cout << "plotdesk-console-sim: stopped" << std::endl;
  return 0;
}
