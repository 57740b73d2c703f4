#pragma once
// Reaches the control functions of the fake label printer SDK that a test
// loaded (the same library, opened a second time, is the same instance).
#include <dlfcn.h>

#include <string>
#include <vector>

namespace plotdesk::console::testing {

class FakeSdkControl {
 public:
  explicit FakeSdkControl(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) { reset(); }
  ~FakeSdkControl() {
    if (handle_) ::dlclose(handle_);
  }
  FakeSdkControl(const FakeSdkControl&) = delete;
  FakeSdkControl& operator=(const FakeSdkControl&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  void reset() { fn<void (*)()>("FakeSdkReset")(); }
  void scriptStatus(const std::vector<int>& codes) {
    fn<void (*)(const int*, int)>("FakeSdkScriptStatus")(codes.data(), static_cast<int>(codes.size()));
  }
  void scriptSpecial(const std::vector<int>& values) {
    fn<void (*)(const int*, int)>("FakeSdkScriptSpecial")(values.data(), static_cast<int>(values.size()));
  }
  void setReadyByte(int value) { fn<void (*)(int)>("FakeSdkSetReadyByte")(value); }
  std::string log() { return fn<const char* (*)()>("FakeSdkLog")(); }

 private:
  template <class F>
  F fn(const char* name) {
    return reinterpret_cast<F>(::dlsym(handle_, name));
  }
  void* handle_;
};

}  // namespace plotdesk::console::testing
