/*
 * Provides the build's version strings and build date, and the start-up mode chooser's logic.
 * init() loads the stored connection settings into disabled, read-only controls and translates the
 * dialog's texts. onButton() either stores the chosen mode with the remembered flag and closes the
 * dialog accepted, or closes it without a choice. chosen() then tells the caller which mode was
 * stored.
 */
#include "ui/mode_chooser.h"

#include <cstdio>
#include <string_view>

#include "ui/strings.h"

#ifndef PLOTDESK_VERSION_MAJOR
#define PLOTDESK_VERSION_MAJOR 0
#define PLOTDESK_VERSION_MINOR 0
#define PLOTDESK_VERSION_PATCH 0
#endif

namespace plotdesk {

std::string programVersion() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%i.%i.%i", PLOTDESK_VERSION_MAJOR, PLOTDESK_VERSION_MINOR, PLOTDESK_VERSION_PATCH);
  return buf;
}

std::string programVersionText() { return " Ver:<" + programVersion() + ">"; }

// Turns the compiler's date into "YYYY-MM-DD".
std::string programBuildDate() {
  // The compiler's "Mmm dd yyyy" (which follows SOURCE_DATE_EPOCH for repeatable builds).
  const std::string date = __DATE__;
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // Each month takes three characters of the table, so "Mar" found at index 6 gives 6 / 3 + 1 = 3.
  int month = static_cast<int>(kMonths.find(date.substr(0, 3)) / 3) + 1;
  // The day is space-padded: " 7" gives 0 * 10 + 7 = 7, and "17" gives 17.
  int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
  auto twoDigits = [](int v) { return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; };
  return date.substr(7, 4) + "-" + twoDigits(month) + "-" + twoDigits(day);
}

ModeChooserDialog::ModeChooserDialog(SettingsStore& store, ModeChooserView& view, std::string versionText)
    : store_(store), view_(view), versionText_(std::move(versionText)) {}

std::string ModeChooserDialog::title(const std::string& versionText) {
  return std::string(kCaption) + " [ " + versionText + " ] ";
}

void ModeChooserDialog::init() {
  // The flag is kept so that choose() writes it back unchanged.
  controlMacPrg_ = store_.ControlMacPrg() == 1;
  (void)store_.Locked_SelPrgID();
  std::string ip = store_.Ethernet_IP();
  (void)store_.Ethernet_Port();
  int transfer = store_.Transfer_Type();

  // A transfer type of 3 selects the Modbus radio, 5 the IC radio, and any other value the M3
  // radio.
  int radio = transfer == 3 ? kRadioModbus : transfer == 5 ? kRadioIC : kRadioM3;
  for (int id : {kRadioM3, kRadioIC, kRadioModbus}) view_.setChecked(id, id == radio);
  view_.setText(kIpEdit, ip);
  // The connection controls only show the stored values; all of them are disabled.
  for (int id : {kConnectGroup, kConnectLabel, kRadioM3, kRadioIC, kRadioModbus, kIpLabel, kIpEdit}) {
    view_.setEnabled(id, false);
  }
  for (ControlTextKey key : controlTextKeys()) {
    if (key.dialog == kDialogId) view_.setText(key.control, trControl(kDialogId, key.control));
  }
  view_.setTitle(title(versionText_));
}

// Both setting writes ignore their results. The dialog closes as accepted with the mode recorded.
void ModeChooserDialog::choose(OperatingMode mode) {
  (void)store_.set_ControlMacPrg(controlMacPrg_ ? 1 : 0);
  (void)store_.set_Locked_SelPrgID(static_cast<int>(mode));
  chosen_ = mode;
  view_.close(true);
}

void ModeChooserDialog::onButton(int controlId) {
  switch (controlId) {
    case kServer: choose(OperatingMode::Server); break;
    case kClient: choose(OperatingMode::Client); break;
    case kControl: choose(OperatingMode::Control); break;
    case kDemo:
      // The demo warning is shown before the demo mode is stored.
      view_.showMessage(tr(IDS_DEMO_WARNING), tr(IDS_ERROR));
      choose(OperatingMode::Demo);
      break;
    case kClose:
      chosen_.reset();
      view_.close(false);
      break;
    default: break;
  }
}

}  // namespace plotdesk
