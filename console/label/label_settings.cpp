/*
 * Builds the label printer and label console settings from the settings store. It also makes the
 * printer by loading the SDK named by the environment or the store.
 */
#include "console/label/label_settings.h"

#include "config/settings_store.h"
#include "platform/files.h"

namespace plotdesk::console {

LabelPrinterSettings readLabelPrinterSettings(const SettingsReader& store) {
  LabelPrinterSettings s;
  LabelLayout& l = s.layout;
  l.offsetX = store.OffsetX();
  l.offsetY = store.OffsetY();
  l.height = store.Height();
  l.bold = store.Bold();
  l.italic = store.Italic();
  l.underline = store.Underline();
  l.align = store.Align();
  const int type = store.PrintType();
  // PrintType 1 is barcode and 2 is QR; any other value, including 0, is text.
  l.kind = type == 1 ? LabelKind::Barcode : type == 2 ? LabelKind::Qr : LabelKind::Text;
  l.barOffsetX = store.BarOffsetX();
  l.barOffsetY = store.BarOffsetY();
  l.barHeight = store.BarHeight();
  l.qrOffsetX = store.QrOffsetX();
  l.qrOffsetY = store.QrOffsetY();
  l.qrHeight = store.QrHeight();
  s.printMode = store.PrintMode();
  s.com = store.Com();
  // The status trace is always kept in the program folder.
  s.statusFile = joinPath(store.programFolder(), kLabelStatusFile);
  return s;
}

LabelPrintSettings readLabelPrintSettings(const SettingsReader& store) {
  LabelPrintSettings s;
  // Only a stored value of 1 turns these options on.
  s.labelPrint = store.chkLabelPrint() == 1;
  s.receipt = store.chkReceipt() == 1;
  s.receiptLayout.offsetX = store.ReceiptOffsetX();
  s.receiptLayout.length = store.ReceiptLength();
  s.axisXAvoidance = store.AxisXAvoidance();
  s.receiptIp = store.ReceiptIP();
  s.receiptPort = store.ReceiptPort();
  s.run.labelDelay = store.LabelDelay();
  s.run.sockDelay = store.SockDelay();
  s.run.biasX = store.BiasX();
  s.run.biasY = store.BiasY();
  return s;
}

std::unique_ptr<LabelPrinter> makeLabelPrinter(const SettingsReader& store, Clock& clock, std::string* loadError) {
  auto sdk = loadLabelSdk(labelSdkLibraryName(store.SdkLibrary()));
  // The error is stored only when a pointer is given. A printer is returned either way, with no
  // SDK on failure, so callers check available().
  if (!sdk && loadError) *loadError = sdk.error();
  return std::make_unique<LabelPrinter>(sdk ? std::move(*sdk) : nullptr, clock, readLabelPrinterSettings(store));
}

}  // namespace plotdesk::console
