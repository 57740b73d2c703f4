#pragma once
// The label printer's and the label console's settings, read from the store
// (QM_LabelSet, QR_ReceiptSet).
#include <memory>
#include <string>

#include "console/label/label_console.h"
#include "console/label/label_printer.h"
#include "platform/clock.h"

namespace plotdesk {
class SettingsReader;
}

namespace plotdesk::console {

inline constexpr const char* kLabelStatusFile = "labelStatusInfo.txt";

LabelPrinterSettings readLabelPrinterSettings(const SettingsReader& store);
LabelPrintSettings readLabelPrintSettings(const SettingsReader& store);

// The label printer over the SDK named by SdkLibrary (or $PLOTDESK_LABEL_SDK).
// When the SDK cannot be loaded the printer has none and `loadError` (if
// given) gets the reason, which starts "Loading DLL file failed!".
std::unique_ptr<LabelPrinter> makeLabelPrinter(const SettingsReader& store, Clock& clock,
                                               std::string* loadError = nullptr);

}  // namespace plotdesk::console
