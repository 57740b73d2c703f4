/*
 * Each ConsoleView override stores its argument in a public map or field keyed by the control,
 * replacing the previous value, so a test reads the final state directly. Only status part 1 also
 * keeps a history of every text. enabled and lastMessage give defaults for buttons never set and
 * messages never shown.
 */
#pragma once
// A console view for tests: keeps the last state of every control and the
// messages shown in status part 1.
#include <map>
#include <string>
#include <vector>

#include "console/machine_console.h"

namespace plotdesk::console::testing {

class RecordingConsoleView final : public ConsoleView {
 public:
  // parts keeps only the newest text of each part, while messages appends every part-1 text, even
  // one that repeats the last.
  void showStatus(int part, const std::string& text) override {
    parts[part] = text;
    if (part == 1) messages.push_back(text);
  }
  void setLamp(Lamp lamp, bool on) override { lamps[lamp] = on; }
  void setButtonEnabled(ConsoleButton b, bool enabled) override { buttons[b] = enabled; }
  void setMenuEnabled(ConsoleMenu m, bool enabled) override { menus[m] = enabled; }
  void setProgress(int percent) override { progress = percent; }
  void setCaption(const std::string& c) override { caption = c; }

  // A button that was never set reads as disabled.
  bool enabled(ConsoleButton b) const {
    auto it = buttons.find(b);
    return it != buttons.end() && it->second;
  }
  // Returns an empty string while nothing has been shown in part 1.
  std::string lastMessage() const { return messages.empty() ? "" : messages.back(); }

  std::map<int, std::string> parts;
  std::vector<std::string> messages;
  std::map<Lamp, bool> lamps;
  std::map<ConsoleButton, bool> buttons;
  std::map<ConsoleMenu, bool> menus;
  // -1 means setProgress has not been called yet.
  int progress = -1;
  std::string caption;
};

}  // namespace plotdesk::console::testing
