/*
 * Entry point: sets process-wide signal and memory behaviour, then passes the arguments after the
 * program name to plotdeskMain with the standard streams.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/app_main.h"
#include "app/windows.h"
#include "platform/memory_tuning.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  plotdesk::ignoreBrokenPipe();
  plotdesk::keepFreedMemoryForReuse();
  std::vector<std::string> args(argv + 1, argv + argc);
  plotdesk::AppHooks hooks = plotdesk::makeAppHooks(argc, argv);
  return plotdesk::plotdeskMain(args, hooks, std::cout, std::cerr);
}
