#include "Controller/hooks.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plotdesk::controller {
namespace {

std::mutex& hooksMutex() {
  static std::mutex mu;
  return mu;
}

HostHooks& installedHooks() {
  static HostHooks hooks;
  return hooks;
}

HostHooks currentHooks() {
  std::lock_guard lock(hooksMutex());
  return installedHooks();
}

}  // namespace

void setHostHooks(HostHooks hooks) {
  std::lock_guard lock(hooksMutex());
  installedHooks() = std::move(hooks);
}

long sendHostMessage(void* window, HostMessage message, long wParam, void* payload) {
  HostHooks hooks = currentHooks();
  return hooks.message ? hooks.message(window, message, wParam, payload) : 0;
}

void showMessageBox(const std::string& text) {
  HostHooks hooks = currentHooks();
  if (hooks.messageBox) {
    hooks.messageBox(text);
    return;
  }
  std::fprintf(stderr, "plotdesk controller: %s\n", text.c_str());
}

void trace(const std::string& text) {
  static const bool enabled = std::getenv("PLOTDESK_CONTROLLER_DEBUG") != nullptr;
  if (enabled) std::fputs(text.c_str(), stderr);
}

}  // namespace plotdesk::controller
