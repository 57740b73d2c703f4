// The exported functions. A handle is looked up in a registry for every
// call, and the call keeps the controller alive until it returns, so a
// handle deleted by one thread never frees memory another thread's call is
// using; a deleted handle is refused like a null one. No exception leaves.
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "Controller/controller.h"
#include "Controller/hooks.h"
#include "Controller/program_loader.h"
#include "Controller/system_software_loader.h"
#include "Controller/tms.h"
#include "plotdesk/controller.h"

using plotdesk::controller::Controller;

namespace {

// Owns every live controller: the map key is the address handed out as the handle, and the value
// is the owning pointer. Lookups take the mutex shared; creating and deleting take it exclusively.
struct Registry {
  std::shared_mutex mu;
  std::map<void*, std::shared_ptr<Controller>> controllers;
};

// A function-local static is built on first use, and C++ makes that first construction
// thread-safe, so no exported function depends on static initialisation order.
Registry& registry() {
  static Registry r;
  return r;
}

// Returns a copy of the owning pointer, taken under the shared lock. Once the lock is released,
// that copy keeps the controller alive even if ControllerClassDelete erases the entry meanwhile. A
// null handle returns without locking; an unknown or deleted handle gives nullptr.
std::shared_ptr<Controller> find(void* handle) {
  if (!handle) return nullptr;
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  auto it = r.controllers.find(handle);
  return it == r.controllers.end() ? nullptr : it->second;
}

// Runs `fn` on the handle's controller; `failed` for an unknown handle or an exception.
template <class Fn, class R = std::invoke_result_t<Fn, Controller&>>
R call(void* handle, Fn fn, R failed = R{}) {
  // R is what `fn` returns, and `failed` defaults to R{}: 0 for int, 0u for unsigned, 0.0f for
  // float. Example: ControllerGetStatus on a deleted handle returns 0, and so does a call whose
  // body throws.
  try {
    std::shared_ptr<Controller> c = find(handle);
    return c ? fn(*c) : failed;
  } catch (...) {
    return failed;
  }
}

// The lambda never looks at the controller, so the result is 0 for known and unknown handles
// alike.
int unsupported(void* handle) {
  return call(handle, [](Controller&) { return 0; });
}

}  // namespace

extern "C" {

// The controller is built before the registry lock is taken, so construction never blocks other
// handles' lookups. The handle is the object's own address, so it is unique among live controllers
// and never null. If emplace throws, `c` still owns the object and releases it, and the caller
// gets nullptr.
void* ControllerClassNew(void) {
  try {
    auto c = std::make_shared<Controller>();
    void* handle = c.get();
    Registry& r = registry();
    std::unique_lock lock(r.mu);
    r.controllers.emplace(handle, std::move(c));
    return handle;
  } catch (...) {
    return nullptr;
  }
}

// A null, unknown or already deleted handle finds no entry and returns 0, so a second delete of
// the same handle is refused.
int ControllerClassDelete(void* handle) {
  try {
    std::shared_ptr<Controller> c;
    {
      Registry& r = registry();
      std::unique_lock lock(r.mu);
      auto it = r.controllers.find(handle);
      if (it == r.controllers.end()) return 0;
      // Moving the entry out keeps the controller alive for the close below, after the map no
      // longer holds it.
      c = std::move(it->second);
      r.controllers.erase(it);
    }
    // Runs outside the registry lock, so a slow close does not hold up calls on other handles.
    // Calls already running on this controller keep their own copies and may still be executing.
    c->close(plotdesk::controller::kAllLines);
    return 1;  // the object goes when the last running call returns
  } catch (...) {
    return 0;
  }
}

// The lambdas capture the arguments by reference; this is sound because `call` runs them before
// returning.
int ControllerOpenUSB(void* h, int device, int lines) {
  return call(h, [&](Controller& c) { return c.openUsb(device, lines); });
}
int ControllerOpenRS232(void* h, const char* port, int kind, int lines) {
  return call(h, [&](Controller& c) { return c.openSerial(port, kind, lines); });
}
int ControllerOpenTCP(void* h, const char* host, unsigned short port, int lines) {
  return call(h, [&](Controller& c) { return c.openTcp(host, port, lines); });
}
int ControllerOpenPCI(void* h, int card, int lines) {
  return call(h, [&](Controller& c) { return c.openPci(card, lines); });
}
// close returns nothing, so the call reports 1 whenever the handle is known.
int ControllerClose(void* h, int lines) {
  return call(h, [&](Controller& c) {
    c.close(lines);
    return 1;
  });
}
int ControllerOpenAdditional(void* h, int lines) {
  return call(h, [&](Controller& c) { return c.openAdditional(lines); });
}
int ControllerSetChannelMode(void* h, int mode, int force) {
  return call(h, [&](Controller& c) {
    c.setChannelMode(mode, force);
    return 1;
  });
}
int ControllerGetChannelMode(void* h) {
  return call(h, [](Controller& c) { return c.channelMode(); });
}
int ControllerIsOpen(void* h, int lines) {
  return call(h, [&](Controller& c) { return c.isOpen(lines); });
}
int ControllerGetStatus(void* h) {
  return call(h, [](Controller& c) { return c.status(); });
}
int ControllerGetPortType(void* h) {
  return call(h, [](Controller& c) { return c.portType(); });
}
int ControllerCanDownload(void* h) {
  return call(h, [](Controller& c) { return c.canDownload(); });
}
int ControllerCanTableTransfer(void* h) {
  return call(h, [](Controller& c) { return c.canTableTransfer(); });
}
int ControllerCanVrTransfer(void* h) {
  return call(h, [](Controller& c) { return c.canVrTransfer(); });
}
int ControllerGetTable(void* h, int first, int count, double* out) {
  return call(h, [&](Controller& c) { return c.getTable(first, count, out); });
}
int ControllerSetTable(void* h, int first, int count, const double* values) {
  return call(h, [&](Controller& c) { return c.setTable(first, count, values); });
}
int ControllerGetVr(void* h, int index, double* out) {
  return call(h, [&](Controller& c) { return c.getVr(index, out); });
}
int ControllerSetVr(void* h, int index, double value) {
  return call(h, [&](Controller& c) { return c.setVr(index, value); });
}
int ControllerOpenCaptureFile(void* h, const char* path) {
  return call(h, [&](Controller& c) { return c.openCaptureFile(path); });
}
int ControllerStartCapture(void* h, signed char channel) {
  return call(h, [&](Controller& c) { return c.startCapture(channel); });
}
int ControllerStopCapture(void* h, signed char channel) {
  return call(h, [&](Controller& c) { return c.stopCapture(channel); });
}
int ControllerCloseCaptureFile(void* h) {
  return call(h, [](Controller& c) {
    c.closeCaptureFile();
    return 1;
  });
}
int ControllerFlush(void* h, signed char channel) {
  return call(h, [&](Controller& c) { return c.flush(channel); });
}
int ControllerRead(void* h, signed char channel, char* buffer, int* length) {
  return call(h, [&](Controller& c) { return c.read(channel, buffer, length); });
}
int ControllerWrite(void* h, signed char channel, const char* data, int length) {
  return call(h, [&](Controller& c) { return c.write(channel, data, length); });
}
// The conversion does not use the controller; the handle only decides between the converted value
// and 0u.
unsigned int ControllerFloatToTms(void* h, float value) {
  return call(h, [&](Controller&) { return plotdesk::controller::floatToTms(value); }, 0u);
}
float ControllerTmsToFloat(void* h, unsigned int tms) {
  return call(h, [&](Controller&) { return plotdesk::controller::tmsToFloat(tms); }, 0.0f);
}
// A null path gives 0 without building a loader. A new loader is built for each call from the
// controller and the caller's window, and that window is what hooks receive with progress and key
// messages.
int ControllerProjectLoad(void* h, const char* path, void* window) {
  return call(h, [&](Controller& c) {
    return path ? plotdesk::controller::ProgramLoader(c, window).loadProject(path) : 0;
  });
}
int ControllerProgramLoad(void* h, const char* path, void* window) {
  return call(h, [&](Controller& c) {
    return path ? plotdesk::controller::ProgramLoader(c, window).loadProgram(path) : 0;
  });
}
int ControllerSystemSoftwareLoad(void* h, const char* path, void* window) {
  return call(h, [&](Controller& c) {
    return path ? plotdesk::controller::SystemSoftwareLoader(c, path, window).run() : 0;
  });
}
// The path and window are ignored.
int ControllerProjectSave(void* h, const char*, void*) { return unsupported(h); }
int ControllerProgramSave(void* h, const char*, void*) { return unsupported(h); }
int ControllerProjectCheck(void* h, const char*, void*) { return unsupported(h); }
// setCancel returns nothing, so a known handle always yields 1.
int ControllerSetCancel(void* h, int cancel) {
  return call(h, [&](Controller& c) {
    c.setCancel(cancel);
    return 1;
  });
}
int ControllerGetCancel(void* h) {
  return call(h, [](Controller& c) { return c.cancel(); });
}
int ControllerIsEscapeRemoteChannel(void* h) {
  return call(h, [](Controller& c) { return c.isEscapeRemoteChannel(); });
}

}  // extern "C"
