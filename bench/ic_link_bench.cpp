// Inkjet-cutting job throughput: every page part of a plot file in turn is
// rasterised at 300 dpi, turned into nozzle words and packets, and the
// packets are written to /dev/null. Prints the time and the peak memory.
//
//   plotdesk-bench-ic FILE [PAGE_WIDTH_MM PAGE_LENGTH_MM]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "links/ic_job.h"
#include "platform/numbers.h"

using namespace plotdesk;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plotdesk-bench-ic FILE [PAGE_WIDTH_MM PAGE_LENGTH_MM]\n");
    return 2;
  }
  IcLinkSettings settings;
  // Both page sizes are needed; with only one extra argument the defaults stay.
  if (argc >= 4) {
    settings.pageWidthMm = parseReal(argv[2]);
    settings.pageLengthMm = parseReal(argv[3]);
  }
  // The clock starts before loading, so the reported time covers reading and planning as well as
  // the parts.
  const auto start = std::chrono::steady_clock::now();
  Result<render::RasterSource> source = ic::loadDrawing(argv[1], settings, "");
  if (!source) {
    std::fprintf(stderr, "bench: %s\n", source.error().c_str());
    return 1;
  }
  Result<ic::JobPlan> first = ic::planJob(*source, settings);
  if (!first) {
    std::fprintf(stderr, "bench: %s\n", first.error().c_str());
    return 1;
  }
  std::FILE* sink = std::fopen("/dev/null", "wb");
  long long packets = 0;
  int parts = 0;
  const double end = first->along1;
  // Splits the planned span along the feed into parts of partMm: along0 0, along1 2500 and partMm
  // 1000 give parts ending at 1000, 2000 and 2500, and only the last has reachesEnd set.
  for (double at = first->along0; at < end; at += first->geometry.partMm, ++parts) {
    // Each part gets its own copy of the whole plan and fresh packet buffers.
    ic::JobPlan plan = *first;
    plan.along0 = at;
    plan.partEnd = std::min(at + first->geometry.partMm, end);
    plan.reachesEnd = plan.partEnd >= end;
    ic::PacketBuffers buffers;
    ic::JobHooks hooks;
    hooks.send = [&](const ic::Packet& p) {
      ++packets;
      // A short write to the sink reports the packet as failed.
      return std::fwrite(p.data(), 1, p.size(), sink) == p.size() ? ic::kAccepted : ic::kFailed;
    };
    hooks.cutFolder = "/tmp/";
    std::string message;
    if (ic::buildJob(*source, plan, buffers, hooks, message) != ic::kAccepted) {
      std::fprintf(stderr, "bench: part %d: %s\n", parts, message.c_str());
      return 1;
    }
  }
  std::fclose(sink);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("ic job: %d page parts, raster %d columns, %lld packets, %.2f s, peak memory %.1f MB\n", parts,
              first->rasterWidth, packets, seconds, usage.ru_maxrss / 1024.0);
  return 0;
}
