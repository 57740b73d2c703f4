#pragma once
// What the library tells its host. The host sets these once, before opening;
// every call may come on a worker thread.
#include <atomic>
#include <functional>
#include <string>

namespace plotdesk::controller {

enum class HostMessage : unsigned {
  Progress = 0x502,        // loaders: wParam percent, payload const std::string* (the text so far)
  ProjectKey = 0x503,      // loaders: payload std::string* the host fills with the key; 0 for none
  ReconnectNotice = 0x504  // a transport reconnects (start, end)
};

struct HostHooks {
  // Window messages as calls: `window` is what the caller handed to a
  // loader (null for the reconnect notice). For ReconnectNotice, wParam 1
  // starts with `cancel` set (the host may store non-zero to give up) and
  // wParam 0 ends with `cancel` null. The result matters for ProjectKey only.
  std::function<long(void* window, HostMessage message, long wParam, void* payload)> message;
  // Fatal conditions shown to the user; the default writes one line to stderr.
  std::function<void(const std::string& text)> messageBox;
};

// Without a message hook, PLOTDESK_CONTROLLER_PROGRESS=1 in the environment
// writes the growth of each progress text to stderr (for console hosts), and
// a non-empty PLOTDESK_CONTROLLER_PROJECT_KEY answers the project key request.
// Replaces the hooks (empty members keep the defaults).
void setHostHooks(HostHooks hooks);
long sendHostMessage(void* window, HostMessage message, long wParam, void* payload);
void showMessageBox(const std::string& text);
// Debug trace: to stderr when PLOTDESK_CONTROLLER_DEBUG is set.
void trace(const std::string& text);

}  // namespace plotdesk::controller
