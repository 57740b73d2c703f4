// The delivered interface: exactly the 38 exported names, in the shared
// library and in plotdesk, and the library's calls through dlopen.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>

#include "plotdesk/controller.h"

namespace {

// The exact export list. Both the library and the plotdesk binary are compared with it as a set.
const std::set<std::string> kExports{
    "ControllerClassNew", "ControllerClassDelete", "ControllerOpenUSB", "ControllerOpenRS232",
    "ControllerOpenTCP", "ControllerOpenPCI", "ControllerClose", "ControllerOpenAdditional",
    "ControllerSetChannelMode", "ControllerGetChannelMode", "ControllerIsOpen", "ControllerGetStatus",
    "ControllerGetPortType", "ControllerCanDownload", "ControllerCanTableTransfer", "ControllerCanVrTransfer",
    "ControllerGetTable", "ControllerSetTable", "ControllerGetVr", "ControllerSetVr",
    "ControllerOpenCaptureFile", "ControllerStartCapture", "ControllerStopCapture", "ControllerCloseCaptureFile",
    "ControllerFlush", "ControllerRead", "ControllerWrite", "ControllerFloatToTms",
    "ControllerTmsToFloat", "ControllerProjectLoad", "ControllerProgramLoad", "ControllerSystemSoftwareLoad",
    "ControllerProjectSave", "ControllerProgramSave", "ControllerProjectCheck", "ControllerSetCancel",
    "ControllerGetCancel", "ControllerIsEscapeRemoteChannel"};

// Defined dynamic symbols of `file` (version nodes left out), "@..." cut off.
std::set<std::string> dynamicSymbols(const std::string& file) {
  // Runs nm on the file. Each line is parsed as address, type letter and name, and type 'A'
  // entries are skipped. The "@version" suffix is cut so versioned names compare bare. If popen
  // fails, the set is empty.
  std::set<std::string> names;
  FILE* p = ::popen(("nm -D --defined-only '" + file + "' 2>/dev/null").c_str(), "r");
  if (!p) return names;
  std::array<char, 512> line;
  while (std::fgets(line.data(), line.size(), p)) {
    char type = 0;
    char name[400];
    if (std::sscanf(line.data(), "%*s %c %399s", &type, name) != 2 || type == 'A') continue;
    std::string n = name;
    names.insert(n.substr(0, n.find('@')));
  }
  ::pclose(p);
  return names;
}

std::set<std::string> controllerNames(const std::set<std::string>& all) {
  std::set<std::string> out;
  for (const auto& n : all) {
    // rfind with position 0 is a prefix test.
    if (n.rfind("Controller", 0) == 0) out.insert(n);
  }
  return out;
}

TEST(Exports, SharedLibraryExportsExactlyThe38) {
  EXPECT_EQ(kExports.size(), 38u);
  // Set equality: one extra export or one missing export fails the test.
  EXPECT_EQ(dynamicSymbols(PLOTDESK_CONTROLLER_SO), kExports);
}

#ifdef PLOTDESK_BINARY
TEST(Exports, PlotdeskExportsTheSame38) {
  // The binary exports other symbols too, so only names starting with "Controller" are compared.
  EXPECT_EQ(controllerNames(dynamicSymbols(PLOTDESK_BINARY)), kExports);
}
#endif

class Loaded : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every reference at load, so an undefined symbol fails SetUp here, not at a
    // later call.
    lib_ = ::dlopen(PLOTDESK_CONTROLLER_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
  }
  void TearDown() override {
    if (lib_) ::dlclose(lib_);
  }
  template <class F>
  F* fn(const char* name) {
    return reinterpret_cast<F*>(::dlsym(lib_, name));
  }
  void* lib_ = nullptr;
};

TEST_F(Loaded, ResolvesAll38) {
  for (const auto& name : kExports) EXPECT_NE(::dlsym(lib_, name.c_str()), nullptr) << name;
}

TEST_F(Loaded, CallsThroughTheLibrary) {
  auto classNew = fn<decltype(ControllerClassNew)>("ControllerClassNew");
  auto classDelete = fn<decltype(ControllerClassDelete)>("ControllerClassDelete");
  auto status = fn<decltype(ControllerGetStatus)>("ControllerGetStatus");
  auto toTms = fn<decltype(ControllerFloatToTms)>("ControllerFloatToTms");
  auto fromTms = fn<decltype(ControllerTmsToFloat)>("ControllerTmsToFloat");
  auto escape = fn<decltype(ControllerIsEscapeRemoteChannel)>("ControllerIsEscapeRemoteChannel");
  auto save = fn<decltype(ControllerProjectSave)>("ControllerProjectSave");
  auto check = fn<decltype(ControllerProjectCheck)>("ControllerProjectCheck");
  auto load = fn<decltype(ControllerProgramLoad)>("ControllerProgramLoad");
  auto write = fn<decltype(ControllerWrite)>("ControllerWrite");
  auto setCancel = fn<decltype(ControllerSetCancel)>("ControllerSetCancel");
  auto getCancel = fn<decltype(ControllerGetCancel)>("ControllerGetCancel");
  auto openTcp = fn<decltype(ControllerOpenTCP)>("ControllerOpenTCP");
  auto portType = fn<decltype(ControllerGetPortType)>("ControllerGetPortType");

  // A null handle: every entry point gives 0.
  EXPECT_EQ(status(nullptr), 0);
  EXPECT_EQ(toTms(nullptr, 1.0f), 0u);
  EXPECT_EQ(fromTms(nullptr, 0), 0.0f);
  EXPECT_EQ(escape(nullptr), 0);
  EXPECT_EQ(setCancel(nullptr, 1), 0);
  EXPECT_EQ(classDelete(nullptr), 0);

  void* c = classNew();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(status(c), 0);
  EXPECT_EQ(portType(c), 0);
  EXPECT_EQ(escape(c), 1);  // no transport
  // Fixed pairs: 0.5 converts to 0xFF000000, and 0xFF800000 converts to -1.0.
  EXPECT_EQ(toTms(c, 0.5f), 0xFF000000u);
  EXPECT_EQ(fromTms(c, 0xFF800000u), -1.0f);
  EXPECT_EQ(save(c, "x", nullptr), 0);
  EXPECT_EQ(check(c, "x", nullptr), 0);
  EXPECT_EQ(load(c, "x", nullptr), 0);
  // Data written before any transport is accepted.
  EXPECT_EQ(write(c, 0, "abc", 3), 1);  // held until a transport opens
  EXPECT_EQ(setCancel(c, 1), 1);
  EXPECT_EQ(getCancel(c), 1);
  // The ".invalid" name is reserved and never resolves, so the TCP open must fail with 0.
  EXPECT_EQ(openTcp(c, "no such host.invalid", 1, 1), 0);
  EXPECT_EQ(classDelete(c), 1);
  // A deleted handle is refused: status gives 0 and a second delete gives 0.
  EXPECT_EQ(status(c), 0);  // a deleted handle is refused
  EXPECT_EQ(classDelete(c), 0);
}

}  // namespace
