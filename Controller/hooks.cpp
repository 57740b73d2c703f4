/*
 * Keeps the host's hooks in a static guarded by a mutex and answers the library's messages to its
 * host. Each message or message box copies the hooks under the lock and calls them after releasing
 * it. A hook can therefore call setHostHooks without deadlock, and a replacement does not disturb
 * a call already running. Without hooks, messages fall back to environment-driven defaults on
 * stderr, and trace output is switched on by the environment.
 */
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

// Returns a copy, so the caller invokes the hooks without holding hooksMutex.
HostHooks currentHooks() {
  std::lock_guard lock(hooksMutex());
  return installedHooks();
}

// Without a host hook, PLOTDESK_CONTROLLER_PROGRESS=1 shows the loaders'
// texts on stderr: each time only what was added since the last time.
void printProgress(const std::string& text) {
  // Evaluated once per process: any non-empty value that does not begin with '0' enables output.
  static const bool enabled = [] {
    const char* v = std::getenv("PLOTDESK_CONTROLLER_PROGRESS");
    return v && *v && *v != '0';
  }();
  if (!enabled) return;
  static std::mutex mu;
  static std::string shown;
  std::lock_guard lock(mu);
  // Example: shown "Loading" and text "Loading 50%" prints only " 50%". Text that does not extend
  // the last one is printed whole.
  const bool grown = text.size() >= shown.size() && text.compare(0, shown.size(), shown) == 0;
  std::fputs(text.c_str() + (grown ? shown.size() : 0), stderr);
  std::fflush(stderr);
  shown = text;
}

}  // namespace

void setHostHooks(HostHooks hooks) {
  std::lock_guard lock(hooksMutex());
  installedHooks() = std::move(hooks);
}

// An installed message hook receives every message, and the built-in progress and key answers are
// then skipped. Without a hook, every message other than an answered key request returns 0.
long sendHostMessage(void* window, HostMessage message, long wParam, void* payload) {
  HostHooks hooks = currentHooks();
  if (hooks.message) return hooks.message(window, message, wParam, payload);
  if (message == HostMessage::Progress && payload) printProgress(*static_cast<const std::string*>(payload));
  if (message == HostMessage::ProjectKey && payload) {
    // Hosts of the shared library cannot set a hook; they answer this way.
    const char* key = std::getenv("PLOTDESK_CONTROLLER_PROJECT_KEY");
    // An unset or empty key returns 0 and leaves the payload's string unchanged.
    if (!key || !*key) return 0;
    *static_cast<std::string*>(payload) = key;
    return 1;
  }
  return 0;
}

void showMessageBox(const std::string& text) {
  HostHooks hooks = currentHooks();
  if (hooks.messageBox) {
    hooks.messageBox(text);
    return;
  }
  std::fprintf(stderr, "plotdesk controller: %s\n", text.c_str());
}

// The environment is checked once; any value, even an empty one, enables the trace.
void trace(const std::string& text) {
  static const bool enabled = std::getenv("PLOTDESK_CONTROLLER_DEBUG") != nullptr;
  if (enabled) std::fputs(text.c_str(), stderr);
}

}  // namespace plotdesk::controller
