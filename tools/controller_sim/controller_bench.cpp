// plotdesk-controller-bench: 16 MiB on channel 5 through the multiplexer to
// the controller simulator over loopback TCP (rate and the writing thread's
// CPU time), then the CPU cost of an open, idle connection polled for input.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "plotdesk/controller.h"
#include "tools/controller_sim/controller_sim.h"

namespace {

// CPU time of the calling thread only, so the write figure leaves out other threads.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// User plus system CPU for the whole process, whatever threads it runs.
double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // 16 << 20 bytes is 16 MiB.
  const size_t total = size_t{16} << 20;
  // The optional first argument sets the idle phase in seconds, 5 by default.
  const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 5;
  plotdesk::ControllerSimulator sim(plotdesk::ControllerSimOptions{.remotePort = 0});
  if (!sim.startTcp()) return 1;
  void* c = ControllerClassNew();
  if (!ControllerOpenTCP(c, "127.0.0.1", static_cast<unsigned short>(sim.port()), 1)) return 1;
  // The seven bytes are "MPE(1)" and CR on channel 0, which turns the simulator's channel
  // multiplexing on.
  ControllerWrite(c, 0, "MPE(1)\r", 7);
  ControllerSetChannelMode(c, 1, 0);

  std::string chunk(4096, ' ');
  // A repeating 50-letter pattern.
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('A' + i % 50);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = threadCpuSeconds();
  for (size_t sent = 0; sent < total; sent += chunk.size()) {
    if (!ControllerWrite(c, 5, chunk.data(), static_cast<int>(chunk.size()))) return 1;
  }
  const double cpu = threadCpuSeconds() - cpuStart;
  while (sim.channelSize(5) < total) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("16 MiB through the multiplexer: %.1f MB/s, %.3f s CPU in the writing thread (%.3f s wall)\n",
              static_cast<double>(total) / seconds / 1e6, cpu, seconds);

  // Idle: a reader polls channel 0 every 10 ms, as a receive worker does.
  const double idleStart = processCpuSeconds();
  const auto idleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(idleSeconds);
  char buffer[256];
  while (std::chrono::steady_clock::now() < idleEnd) {
    // Reset each pass, because the length is handed over by pointer.
    int length = sizeof buffer;
    ControllerRead(c, 0, buffer, &length);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double idleCpu = processCpuSeconds() - idleStart;
  std::printf("open idle connection, polled every 10 ms: %.3f%% of a core over %d s\n",
              100.0 * idleCpu / idleSeconds, idleSeconds);
  ControllerClose(c, -1);
  ControllerClassDelete(c);
  return 0;
}
