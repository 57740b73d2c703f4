// plotdesk-ic-machine: an inkjet-cutter simulator to try the IC links
// without a machine. Each finished job's packets and its rebuilt print raster
// (PBM) are written into the jobs folder.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/numbers.h"
#include "tools/ic_sim/ic_sim.h"

using namespace plotdesk;

namespace {

const char* kUsage =
    "usage: plotdesk-ic-machine [options]\n"
    "  --port P          TCP port (default 0: any free port; printed once listening)\n"
    "  --jobs DIR        write packets (job-N.bin) and raster (job-N.pbm) of each job into DIR\n"
    "  --job-file        take the job as a file (old program) instead of a packet stream\n"
    "  --busy-headers K  answer 00 (busy) to the first K headers\n"
    "  --resend-at N     answer 02 once to packet N (counted from 0)\n"
    "  --cancel-at N     answer 0A to packet N\n"
    "  --close-at N      close the connection at packet N\n";

// Set by the SIGINT and SIGTERM handler and polled by the main loop; sig_atomic_t keeps the
// handler's write well-defined.
volatile sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

// Takes the next argument as an int and advances i past it. It fails when the value is missing,
// empty, or has text parseInt did not use, such as "12x".
bool intArg(const std::vector<std::string>& a, std::size_t& i, int& v) {
  if (i + 1 >= a.size()) return false;
  std::size_t used = 0;
  const std::string& text = a[++i];
  v = parseInt(text, &used);
  return used == text.size() && !text.empty();
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> a(argv + 1, argv + argc);
  IcSimOptions opt;
  std::string jobs;
  for (std::size_t i = 0; i < a.size(); ++i) {
    bool ok = true;
    if (a[i] == "--help" || a[i] == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // A --jobs with no value falls to the final else and is reported as a bad argument.
    if (a[i] == "--port") ok = intArg(a, i, opt.port);
    else if (a[i] == "--jobs" && i + 1 < a.size()) jobs = a[++i];
    else if (a[i] == "--job-file") opt.jobFileMode = true;
    else if (a[i] == "--busy-headers") ok = intArg(a, i, opt.busyHeaders);
    else if (a[i] == "--resend-at") ok = intArg(a, i, opt.resendAt);
    else if (a[i] == "--cancel-at") ok = intArg(a, i, opt.cancelAt);
    else if (a[i] == "--close-at") ok = intArg(a, i, opt.closeAt);
    else ok = false;
    if (!ok) {
      std::cerr << "plotdesk-ic-machine: bad argument '" << a[i] << "'\n" << kUsage;
      return 2;
    }
  }
  IcMachineSim sim(opt);
  if (Status s = sim.start(); !s) {
    std::cerr << "plotdesk-ic-machine: " << s.error() << "\n";
    return 1;
  }
  // The port is printed only once listening, so with --port 0 a caller reads the chosen port from
  // the first output line. The handlers are set after this, so an earlier SIGINT still ends the
  // process the default way.
  std::cout << sim.port() << std::endl;
  ::signal(SIGINT, onSignal);
  ::signal(SIGTERM, onSignal);
  int written = 0;
  std::size_t kept = 0;  // packets of the jobs already written
  while (!gStop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The loop wakes every 200 ms and writes at most one job per wake-up, so several jobs finished
    // together are written on successive turns.
    if (jobs.empty() || sim.jobsFinished() <= written) continue;
    ++written;
    std::vector<IcPacket> packets = sim.packets();
    // Packets written for earlier jobs are dropped by count, and everything kept since goes into
    // this job's files.
    packets.erase(packets.begin(), packets.begin() + static_cast<long>(std::min(kept, packets.size())));
    kept += packets.size();
    std::string bytes;
    for (const IcPacket& p : packets) bytes.append(reinterpret_cast<const char*>(p.data()), p.size());
    const std::string base = joinPath(jobs, "job-" + std::to_string(written));
    Status s1 = writeFileAtomic(base + ".bin", bytes);
    Status s2 = writeFileAtomic(base + ".pbm", toPbm(rebuildRaster(packets)));
    if (!s1 || !s2) std::cerr << "plotdesk-ic-machine: cannot write " << base << "\n";
    else std::cout << base << ".pbm" << std::endl;
  }
  // Stops the server explicitly; sim's destructor would also do it.
  sim.stop();
  return 0;
}
