// The built plug-in as the CAD program meets it: loaded by file name, its
// exports found by name, and a whole marker through the host and back.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>

#include "engine/plot_reader.h"
#include "tests/ovhpgl/fixture.h"

namespace ovhpgl::test {
namespace {

namespace fs = std::filesystem;

class OvhpglPlugin : public OvhpglKernel {
 protected:
  void SetUp() override {
    OvhpglKernel::SetUp();
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
    OvhpglKernel::TearDown();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  template <class F>
  F find(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }

  void* handle_ = dlopen(OVHPGL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  fs::path folder_ = fs::temp_directory_path() / ("ovhpgl_plugin_" + std::to_string(getpid()));
};

TEST_F(OvhpglPlugin, ExportsResolveByTheirNames) {
  ASSERT_NE(handle_, nullptr) << dlerror();
  using Load = bool (*)(const char*);
  using Save = bool (*)(const char*, double, short);
  using Export = bool (*)(const char*, unsigned int, double, short);
  using SaveAt = bool (*)(const char*, double, short, double, double, double);
  const auto importPlt = find<Load>("import_plt");
  const auto exportPlt = find<Export>("export_plt");
  const auto exportPltEx = find<Export>("export_plt_ex");
  const auto saveAt = find<SaveAt>("api_ov_save_hpgl_file_by_lp_point");
  const auto load = find<Load>("_Z21api_ov_load_hpgl_filePKc");
  const auto save = find<Save>("_Z21api_ov_save_hpgl_filePKcds");
  for (void* f : {reinterpret_cast<void*>(importPlt), reinterpret_cast<void*>(exportPlt),
                  reinterpret_cast<void*>(exportPltEx), reinterpret_cast<void*>(saveAt),
                  reinterpret_cast<void*>(load), reinterpret_cast<void*>(save)}) {
    EXPECT_NE(f, nullptr);
  }
  EXPECT_EQ(reinterpret_cast<void*>(exportPlt), reinterpret_cast<void*>(exportPltEx));
  const auto sample = find<int (*)()>("fnOvhpgl");
  const auto counter = find<int*>("nOvhpgl");
  ASSERT_NE(sample, nullptr);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(sample(), 42);
  EXPECT_EQ(*counter, 0);
  EXPECT_NE(dlsym(handle_, "_ZN7COvhpglC1Ev"), nullptr);
  EXPECT_EQ(dlsym(handle_, "_ZN6ovhpgl12loadHpglFileEPKc"), nullptr);  // internals stay hidden

  const fs::path plot = folder_ / "in.plt";
  std::ofstream(plot) << "PU0,0;PD400,200;";
  EXPECT_FALSE(importPlt(nullptr));
  ASSERT_TRUE(importPlt(plot.c_str()));
  EXPECT_EQ(drawing().entities.size(), 1U);  // the plug-in shares this kernel
  operation_.drawing = ovk::Drawing{};
  ASSERT_TRUE(load(plot.c_str()));
  EXPECT_EQ(drawing().entities.size(), 1U);
  const std::string expected = "IN;;SP2;PU0,0;PD400,200;PG;PG;";
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(exportPltEx((folder_ / "a.plt").c_str(), 7, 1.5, 0));
  EXPECT_EQ(read(folder_ / "a.plt"), expected);
  ASSERT_TRUE(save((folder_ / "b.plt").c_str(), 0, 0));
  EXPECT_EQ(read(folder_ / "b.plt"), expected);
  ASSERT_TRUE(saveAt((folder_ / "c.plt").c_str(), 0, 0, 0, 0, 10));
  EXPECT_EQ(read(folder_ / "c.plt"), "IN;;SP2;PU0,0;PD400,200;PU0,0;PG;PG;");
  EXPECT_FALSE(exportPlt((folder_ / "no" / "d.plt").c_str(), 0, 0, 0));
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(OvhpglPlugin, HostCommands) {
  std::ofstream(folder_ / "in.plt") << "SP2;PU0,0;PD400,200;";
  std::ofstream(folder_ / "drawing.txt") << "line 0 0 10 5\n*point 1 1\n";
  struct HostCase {
    std::string args;
    int status;
    std::string output;  // expected start of the output file, or of what the host prints
  };
  const std::vector<HostCase> cases = {
      {"import in.plt", 0, "#1 type 24 pen 2 colour 0x0000FF points 0.0000,0.0000 10.0000,5.0000\n1 entities"},
      {"export drawing.txt out1.plt", 0, "IN;;SP2;PU0,0;PD400,200;PU40,40;PD40,41;PG;"},
      {"export drawing.txt out2.plt --mode -2 --scale 2", 0, "IN;;SP2;PU80,80;PD80,82;PG;PG;"},
      {"roundtrip in.plt out3.plt", 0, "IN;;SP2;PU0,0;PD400,200;PG;PG;"},
      {"import missing.plt", 1, ""},
      {"export drawing.txt out4.plt --mode", 2, ""},
      {"frobnicate in.plt", 2, ""},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string command = "cd '" + folder_.string() + "' && '" + OVHPGL_HOST_PATH + "' " + c.args +
                                " > host.out 2> host.err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    if (c.output.empty()) continue;
    const size_t out = c.args.find("out");
    const fs::path result = out == std::string::npos ? folder_ / "host.out" : folder_ / c.args.substr(out, 8);
    EXPECT_EQ(readFile(result).substr(0, c.output.size()), c.output);
  }
}

// Every drawn segment, end points in order, in whole plotter units.
using Segment = std::array<long long, 4>;

std::vector<Segment> segments(const plotdesk::engine::Drawing& d, double dx, double dy) {
  std::vector<Segment> out;
  for (const auto& line : d.polylines) {
    for (size_t i = 0; i + 1 < line.vertices.size(); ++i) {
      const auto& a = line.vertices[i];
      const auto& b = line.vertices[i + 1];
      Segment s{std::llround(a.x + dx), std::llround(a.y + dy), std::llround(b.x + dx), std::llround(b.y + dy)};
      if (s[0] == s[2] && s[1] == s[3]) continue;
      if (std::tie(s[2], s[3]) < std::tie(s[0], s[1])) s = {s[2], s[3], s[0], s[1]};
      out.push_back(s);
    }
  }
  return out;
}

TEST_F(OvhpglPlugin, MarkerRoundTripKeepsEveryPolyline) {
  const std::string source = std::string(PLOTDESK_TEST_SOURCE_DIR) + "/../shared/data/marker-fabric-s.plt";
  if (!fs::exists(source)) GTEST_SKIP() << "no marker at " << source;
  const fs::path out = folder_ / "roundtrip.plt";
  const std::string command = std::string("'") + OVHPGL_HOST_PATH + "' roundtrip '" + source + "' '" +
                              out.string() + "' > '" + (folder_ / "host.log").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);

  plotdesk::engine::Drawing original;
  plotdesk::engine::Drawing exported;
  plotdesk::engine::PlotReader(original, {}).loadFile(source);
  ASSERT_TRUE(plotdesk::engine::PlotReader(exported, {}).loadFile(out.string()));
  double left = INFINITY, bottom = INFINITY;
  for (const auto& line : original.polylines) {
    for (const auto& v : line.vertices) {
      left = std::min(left, v.x);
      bottom = std::min(bottom, v.y);
    }
  }
  ASSERT_GT(original.polylines.size(), 1000U);
  // The export moves the drawing to its lower left corner and truncates to
  // whole units; joined polylines keep their segments.
  std::vector<Segment> want = segments(original, -left, -bottom);
  std::vector<Segment> got = segments(exported, 0, 0);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  ASSERT_EQ(got.size(), want.size());
  size_t off = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    for (int k = 0; k < 4; ++k) off += std::llabs(got[i][k] - want[i][k]) > 1 ? 1 : 0;
  }
  EXPECT_EQ(off, 0U);
}

}  // namespace
}  // namespace ovhpgl::test
