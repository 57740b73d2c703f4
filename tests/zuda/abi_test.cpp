// The shared library as a host sees it: loaded by name, every export resolved,
// a file drawn through plain C callbacks, and nothing else of ours exported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "fixture.h"
#include "zuda/zuda.h"

namespace {

// The callbacks below count their calls in this struct and keep the last point drawn; it travels
// to them as the user pointer.
struct Tally {
  int moves = 0;
  int lines = 0;
  int pushes = 0;
  int pops = 0;
  int lastX = 0;
  int lastY = 0;
};

// The callbacks are declared extern "C" to match the plain C function pointer types in
// zuda_canvas, and each casts u back to the Tally it was given.
extern "C" void onMove(void* u, int x, int y) {
  auto* t = static_cast<Tally*>(u);
  ++t->moves;
  t->lastX = x;
  t->lastY = y;
}
extern "C" void onLine(void* u, int x, int y) {
  auto* t = static_cast<Tally*>(u);
  ++t->lines;
  t->lastX = x;
  t->lastY = y;
}
extern "C" void onPush(void* u, unsigned char, unsigned char, unsigned char, int) { ++static_cast<Tally*>(u)->pushes; }
extern "C" void onPop(void* u) { ++static_cast<Tally*>(u)->pops; }

// The exact set of defined dynamic symbols, three of them mangled C++ names. ExportsNothingElse
// compares against it for equality, so any export that is added or removed must be changed here
// too.
const std::set<std::string> kExports{
    "fnDrawCDC", "fnDrawCDC_1", "CreateFile_11", "FindSP2", "GetFileSize", "fnData", "nData",
    "zuda_set_scratch_dir", "zuda_set_word_ini", "zuda_set_notifier",
    "_ZN5CDataC1Ev", "_ZN5CDataC2Ev", "_ZN5CDataaSERKS_"};

TEST(SharedLibrary, LoadsAndDrawsThroughCCallbacks) {
  // RTLD_NOW resolves every symbol while loading, so an unresolved dependency fails here rather
  // than at the first call.
  void* lib = dlopen(ZUDA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const std::string& name : kExports) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;

  auto setScratch = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "zuda_set_scratch_dir"));
  auto draw = reinterpret_cast<int (*)(const char*, const zuda_canvas*, int, int, int)>(dlsym(lib, "fnDrawCDC"));
  auto size = reinterpret_cast<Zuda (*)(const char*)>(dlsym(lib, "GetFileSize"));
  auto data = reinterpret_cast<int (*)()>(dlsym(lib, "fnData"));
  ASSERT_TRUE(setScratch && draw && size && data);

  zuda::test::TempFolder folder;
  setScratch(folder.path().c_str());
  const std::string plot = folder.file("square.plt");
  // The file draws four sides of a square and then a two-segment path. That gives two pen-up moves
  // and 4 + 2 = 6 lines, and with these draw arguments the last point, 3000,3000, arrives as
  // 300,300.
  zuda::test::writeFile(plot, "IN;PU0,0;PD10000,0,10000,10000,0,10000,0,0;PU2000,2000;PD3000,2000,3000,3000;");
  Tally tally;
  zuda_canvas canvas{&tally, onMove, onLine, onPush, onPop};
  EXPECT_EQ(draw(plot.c_str(), &canvas, 10, 1, 1), 1);
  EXPECT_EQ(tally.moves, 2);
  EXPECT_EQ(tally.lines, 6);
  EXPECT_EQ(tally.lastX, 300);
  EXPECT_EQ(tally.lastY, 300);
  // Equal push and pop counts mean every state the library pushes is popped again.
  EXPECT_EQ(tally.pushes, tally.pops);
  Zuda s = size(plot.c_str());
  EXPECT_EQ(s.x, 10000);
  EXPECT_EQ(s.y, 10000);
  EXPECT_EQ(data(), 42);
  setScratch(nullptr);
  EXPECT_EQ(dlclose(lib), 0);
}

TEST(SharedLibrary, ExportsNothingElse) {
  // nm lists only the defined dynamic symbols, and the last word of each line is the symbol name.
  // The names collected are compared with kExports exactly.
  FILE* nm = popen("nm -D --defined-only " ZUDA_LIBRARY_PATH, "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> found;
  char line[512];
  while (fgets(line, sizeof line, nm)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    std::size_t space = s.rfind(' ');
    if (space != std::string::npos) found.insert(s.substr(space + 1));
  }
  // pclose returning 0 means nm exited successfully, so an empty or partial list cannot pass
  // unnoticed.
  ASSERT_EQ(pclose(nm), 0);
  EXPECT_EQ(found, kExports);
}

}  // namespace
