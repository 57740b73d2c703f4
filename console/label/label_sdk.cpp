/*
 * Loads the label printer SDK as a shared library and exposes it through LabelSdk. loadLabelSdk
 * opens the library, wraps the handle in LoadedSdk and calls bind. bind looks up every exported
 * name, then copies the fourteen functions the driver calls into typed pointers. The object is
 * handed out only when all fourteen exist. labelSdkLibraryName chooses the library to load, and
 * labelPortDevice turns "COMn" port names into device paths.
 */
#include "console/label/label_sdk.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>

#include "platform/numbers.h"

namespace plotdesk::console {
namespace {

// The SDK's C signatures.
using PortFn = int (*)(const char* port, int baud);
using VoidFn = int (*)();
using IntFn = int (*)(int);
using TransmitFn = int (*)(const unsigned char* bytes, int count);
using RequestFn = int (*)(const unsigned char* request, int count, unsigned char* answer, int room);

// Owns the dlopen handle. Copying is deleted so the destructor closes the handle exactly once.
class LoadedSdk final : public LabelSdk {
 public:
  explicit LoadedSdk(void* handle) : handle_(handle) {}
  ~LoadedSdk() override { ::dlclose(handle_); }
  LoadedSdk(const LoadedSdk&) = delete;
  LoadedSdk& operator=(const LoadedSdk&) = delete;

  // Looks up every name; false (with the first missing called one) when a
  // function the driver calls is absent.
  bool bind(std::string& missing) {
    std::map<std::string_view, void*> found;
    // Every listed name is looked up, including names the driver never calls; dlsym gives null for
    // absent ones.
    for (std::string_view name : kLabelSdkNames) found[name] = ::dlsym(handle_, std::string(name).c_str());
    auto take = [&](std::string_view name, auto& fn) {
      // operator[] also yields null for a name not in kLabelSdkNames, so such a name is reported
      // as missing.
      void* p = found[name];
      // Only the first missing name is kept. Binding goes on, so later pointers are still
      // assigned, some of them null.
      if (p == nullptr && missing.empty()) missing = name;
      // The target type comes from the member itself, so each take converts to that member's
      // signature.
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
    };
    take("SetPrintport", setPrintPort_);
    take("SetUsbportauto", setUsbPortAuto_);
    take("SetInit", setInit_);
    take("SetClose", setClose_);
    take("SetClean", setClean_);
    take("SetAlignment", setAlignment_);
    take("SetLeftmargin", setLeftMargin_);
    take("SetBold", setBold_);
    take("SetItalic", setItalic_);
    take("SetUnderline", setUnderline_);
    take("PrintTransmit", printTransmit_);
    take("GetTransmit", getTransmit_);
    take("GetStatus", getStatus_);
    take("GetStatusspecial", getStatusSpecial_);
    return missing.empty();
  }

  // The wrappers call the bound pointers unchecked. They are only reachable on an object whose
  // bind succeeded, because loadLabelSdk drops any other.
  int setPrintPort(const std::string& device, int baud) override { return setPrintPort_(device.c_str(), baud); }
  int setUsbPortAuto() override { return setUsbPortAuto_(); }
  int setInit() override { return setInit_(); }
  int setClose() override { return setClose_(); }
  int setClean() override { return setClean_(); }
  int setAlignment(int n) override { return setAlignment_(n); }
  int setLeftMargin(int dots) override { return setLeftMargin_(dots); }
  int setBold(int n) override { return setBold_(n); }
  int setItalic(int n) override { return setItalic_(n); }
  int setUnderline(int n) override { return setUnderline_(n); }
  int printTransmit(const unsigned char* bytes, int count) override { return printTransmit_(bytes, count); }
  int getTransmit(const unsigned char* request, int count, unsigned char* answer, int room) override {
    return getTransmit_(request, count, answer, room);
  }
  int getStatus() override { return getStatus_(); }
  int getStatusSpecial() override { return getStatusSpecial_(); }

 private:
  void* handle_;
  PortFn setPrintPort_ = nullptr;
  VoidFn setUsbPortAuto_ = nullptr, setInit_ = nullptr, setClose_ = nullptr, setClean_ = nullptr;
  IntFn setAlignment_ = nullptr, setLeftMargin_ = nullptr, setBold_ = nullptr, setItalic_ = nullptr,
        setUnderline_ = nullptr;
  TransmitFn printTransmit_ = nullptr;
  RequestFn getTransmit_ = nullptr;
  VoidFn getStatus_ = nullptr, getStatusSpecial_ = nullptr;
};

}  // namespace

std::string labelSdkLibraryName(const std::string& configured) {
  // The environment value wins only when it is non-empty; an empty variable falls through to the
  // setting.
  if (const char* env = std::getenv("PLOTDESK_LABEL_SDK"); env != nullptr && *env != '\0') return env;
  if (!configured.empty()) return configured;
  return kDefaultLabelSdk;
}

std::string labelPortDevice(std::string_view portName) {
  if (portName.find('/') != std::string_view::npos) return std::string(portName);
  // Only "COM" or "com" followed by at least one character is recognised. For example, "COM3"
  // becomes /dev/ttyS2.
  if (portName.size() > 3 && (portName.substr(0, 3) == "COM" || portName.substr(0, 3) == "com")) {
    size_t used = 0;
    const int n = parseInt(portName.substr(3), &used);
    // parseInt must consume the whole suffix and give at least 1, so "COM0" and "COM3x" are
    // returned unchanged.
    if (used == portName.size() - 3 && n >= 1) return "/dev/ttyS" + formatInt(n - 1);
  }
  return std::string(portName);
}

Result<std::unique_ptr<LabelSdk>> loadLabelSdk(const std::string& library) {
  // RTLD_NOW resolves all symbols at load time, so a library with unresolved dependencies fails
  // here rather than at its first call.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    // dlerror's text is preferred; the library name is shown only when dlerror gives nothing.
    return fail(std::string(kLabelSdkLoadFailed) + " (" + (why ? why : library) + ")");
  }
  // Created before binding, so a failed bind still closes the handle through the destructor.
  auto sdk = std::make_unique<LoadedSdk>(handle);
  std::string missing;
  if (!sdk->bind(missing)) {
    return fail(std::string(kLabelSdkLoadFailed) + " (" + library + " has no " + missing + ")");
  }
  return std::unique_ptr<LabelSdk>(std::move(sdk));
}

}  // namespace plotdesk::console
