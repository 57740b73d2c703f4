/*
 * Checks how the label printer and label print settings are read from a settings snapshot, with
 * and without the QM_LabelSet and QR_ReceiptSet sections, and how makeLabelPrinter loads the SDK
 * named there.
 */
#include "console/label/label_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/settings_store.h"

namespace plotdesk::console {
namespace {

// An empty ini gives the defaults: offset 14, QR height 5, print mode 1, the status trace file in
// the home folder, and the default SDK library name.
TEST(LabelSettings, ReadFromTheStoreWithTheirDefaults) {
  const SettingsSnapshot defaults("/srv/pd/", "", "");
  const LabelPrinterSettings p = readLabelPrinterSettings(defaults);
  EXPECT_EQ(p.layout.offsetX, 14);
  EXPECT_EQ(p.layout.qrHeight, 5);
  EXPECT_EQ(p.printMode, 1);
  EXPECT_EQ(p.statusFile, "/srv/pd/labelStatusInfo.txt");
  EXPECT_EQ(defaults.SdkLibrary(), "libMsprintsdkRM.so");
  const LabelPrintSettings r = readLabelPrintSettings(defaults);
  EXPECT_FALSE(r.labelPrint);
  EXPECT_DOUBLE_EQ(r.run.labelDelay, 0.5);
  EXPECT_DOUBLE_EQ(r.axisXAvoidance, 2000.0);

  // PrintType=2 selects the QR layout; chkLabelPrint and ReceiptPort are read as given.
  const SettingsSnapshot set("/srv/pd/", "",
                             "[QM_LabelSet]\nPrintType=2\nQrHeight=9\nchkLabelPrint=1\nSdkLibrary=" FAKE_LABEL_SDK
                             "\n[QR_ReceiptSet]\nReceiptPort=9100\n");
  EXPECT_EQ(readLabelPrinterSettings(set).layout.kind, LabelKind::Qr);
  EXPECT_TRUE(readLabelPrintSettings(set).labelPrint);
  EXPECT_EQ(readLabelPrintSettings(set).receiptPort, 9100);

  ::unsetenv("PLOTDESK_LABEL_SDK");
  FakeClock clock;
  std::string error;
  // The environment override is cleared above, so the fake library named in the ini is the one
  // loaded.
  auto printer = makeLabelPrinter(set, clock, &error);
  EXPECT_TRUE(printer->available()) << error;
  EXPECT_EQ(printer->settings().layout.qrHeight, 7);  // kept as sent
  // The default library name cannot be found here, so the printer comes back unavailable and the
  // error starts with the load-failure text.
  auto none = makeLabelPrinter(defaults, clock, &error);
  EXPECT_FALSE(none->available());
  EXPECT_EQ(error.rfind("Loading DLL file failed!", 0), 0u);
}

}  // namespace
}  // namespace plotdesk::console
