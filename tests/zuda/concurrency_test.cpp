// Hosts may call the library from several threads; calls are serialised, so
// every drawing comes out whole even while another thread prepares a file.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "zuda/canvas/recording_canvas.h"
#include "zuda/zuda.hpp"

namespace {

// Both files are drawn once on this thread to get reference steps; then two threads each draw 40
// times, and any run whose steps differ from the reference is counted as wrong.
TEST(Concurrency, DrawingsFromTwoThreadsStayWhole) {
  zuda::test::TempFolder folder;
  zuda_set_scratch_dir(folder.path().c_str());
  const std::string a = folder.file("a.plt");
  const std::string b = folder.file("b.plt");
  zuda::test::writeFile(a, "PU1,1;PD2,2;");
  zuda::test::writeFile(b, "PU0,0;PD10000,0,10000,10000,0,10000,0,0;PU2000,2000;PD3000,2000,3000,3000,2000,3000,2000,2000;");
  auto steps = [](const std::string& path) {
    zuda::RecordingCanvas canvas;
    zuda::draw(path, canvas, {1, true, true});
    return canvas.steps;
  };
  const std::vector<std::string> wantA = steps(a);
  const std::vector<std::string> wantB = steps(b);
  ASSERT_EQ(wantA.size(), 2u);
  // File b yields 12 steps: the frame gives one move and four lines, and the highlighted inner
  // square gives a move, a pen, four lines and a pop.
  ASSERT_EQ(wantB.size(), 12u);
  std::atomic<int> wrong{0};
  {
    // The jthreads join when this block ends, so wrong is read only after both threads have
    // finished.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 40; ++i) {
          // Thread 0 starts on a and thread 1 on b, so the two threads mostly draw different files
          // at the same moment.
          const bool useA = (i + t) % 2 == 0;
          if (steps(useA ? a : b) != (useA ? wantA : wantB)) ++wrong;
          // On iterations 0, 10, 20 and 30 this scan rewrites the scratch files while the other
          // thread may be drawing.
          if (i % 10 == 0) FindSP2(b.c_str(), nullptr, 0, 0, 0);
        }
      });
    }
  }
  EXPECT_EQ(wrong.load(), 0);
  // Resets the scratch folder so that later tests start from the default.
  zuda_set_scratch_dir(nullptr);
}

}  // namespace
