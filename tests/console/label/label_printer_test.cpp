/*
 * Drives LabelPrinter and the SDK loader against a fake print SDK library that logs each call it
 * receives and returns scripted status values. The fixture builds each printer on a fake clock and
 * writes its status trace into a temporary folder, so the tests can compare the SDK call log, the
 * trace file and the recorded sleeps. A printer built with no SDK is checked to fail every
 * operation.
 */
#include "console/label/label_printer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"
#include "tests/console/label/fake_sdk_control.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::console {
namespace {

using Ms = Clock::Ms;

// A library that loads but lacks GetStatus is rejected, with an error that begins with
// kLabelSdkLoadFailed and names the missing function. The PLOTDESK_LABEL_SDK environment variable
// is cleared first because, once set, it overrides the configured name.
TEST(LabelSdk, LoadsByNameAndRequiresTheCalledFunctions) {
  EXPECT_TRUE(loadLabelSdk(FAKE_LABEL_SDK).ok());
  const auto noStatus = loadLabelSdk(FAKE_LABEL_SDK_NO_STATUS);
  ASSERT_FALSE(noStatus.ok());
  EXPECT_EQ(noStatus.error().rfind(kLabelSdkLoadFailed, 0), 0u);
  EXPECT_NE(noStatus.error().find("GetStatus"), std::string::npos);
  EXPECT_FALSE(loadLabelSdk("/nonexistent/libMsprintsdkRM.so").ok());

  ::unsetenv("PLOTDESK_LABEL_SDK");
  EXPECT_EQ(labelSdkLibraryName(""), "libMsprintsdkRM.so");
  EXPECT_EQ(labelSdkLibraryName("/opt/sdk/libx.so"), "/opt/sdk/libx.so");
  ::setenv("PLOTDESK_LABEL_SDK", "/tmp/liby.so", 1);
  EXPECT_EQ(labelSdkLibraryName("/opt/sdk/libx.so"), "/tmp/liby.so");
  ::unsetenv("PLOTDESK_LABEL_SDK");
}

// Only COM followed by a number from 1 up is mapped, to /dev/ttyS with the number minus one: COM12
// becomes /dev/ttyS11. Any other name passes through unchanged.
TEST(LabelSdk, PortNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"COM1", "/dev/ttyS0"}, {"COM12", "/dev/ttyS11"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"COM0", "COM0"},       {"COMx", "COMx"},         {"LPT1", "LPT1"}};
  for (const auto& [name, device] : cases) EXPECT_EQ(labelPortDevice(name), device) << name;
}

class LabelPrinterTest : public ::testing::Test {
 protected:
  LabelPrinter make(LabelPrinterSettings settings = {}) {
    settings.statusFile = dir.file("labelStatusInfo.txt");
    auto sdk = loadLabelSdk(FAKE_LABEL_SDK);
    EXPECT_TRUE(sdk.ok());
    return LabelPrinter(std::move(*sdk), clock, settings);
  }
  test::TempDir dir;
  FakeClock clock;
  testing::FakeSdkControl fake{FAKE_LABEL_SDK};
};

// Serial mode opens the first serial device at 115200 baud, and printMode 0 opens through
// SetUsbportauto instead. Each open waits 200 ms on the clock after SetInit.
TEST_F(LabelPrinterTest, OpensOnItsPortAndCloses) {
  LabelPrinter serial = make();
  EXPECT_TRUE(serial.open());
  serial.close();
  serial.close();  // closed once only
  LabelPrinterSettings usb;
  usb.printMode = 0;
  LabelPrinter viaUsb = make(usb);
  EXPECT_TRUE(viaUsb.open());
  EXPECT_EQ(fake.log(),
            "SetPrintport(/dev/ttyS0,115200)\nSetInit()\nSetClose()\nSetUsbportauto()\nSetInit()\n");
  EXPECT_EQ(clock.sleeps(), (std::vector<Ms>{Ms(200), Ms(200)}));
}

// A status call with scripted readings of 3 reads five times and returns 3. Each nonzero reading
// adds its digit to the trace file, but the final 0 is not written, so the file grows only by "1".
TEST_F(LabelPrinterTest, StatusCodesGoToTheTraceFile) {
  LabelPrinter printer = make();
  fake.scriptStatus({3, 3, 3, 3, 3});
  EXPECT_EQ(printer.status(), 3);
  EXPECT_EQ(*readFile(dir.file("labelStatusInfo.txt")), "33333");
  fake.scriptStatus({1, 0});
  EXPECT_EQ(printer.status(), 0);
  EXPECT_EQ(*readFile(dir.file("labelStatusInfo.txt")), "333331");
  EXPECT_EQ(printer.lastStatus(), 0);
}

// The cases fit these readings: 0 once two 0s have been read, 8 once three 8s have been read, and
// otherwise 0 after five readings. For example, 8,1,8,1,1 reads five times and returns 0.
TEST_F(LabelPrinterTest, SpecialStatusStopsEarly) {
  LabelPrinter printer = make();
  struct Case {
    std::vector<int> script;
    int result, readings;
  };
  for (const Case& c : std::vector<Case>{{{0, 0, 8}, 0, 2}, {{8, 8, 8, 0}, 8, 3}, {{8, 0, 8, 0, 8}, 0, 4}, {{8, 1, 8, 1, 8}, 8, 5},
                                         {{8, 1, 8, 1, 1}, 0, 5}}) {
    fake.reset();
    fake.scriptSpecial(c.script);
    EXPECT_EQ(printer.specialStatus(), c.result);
    const std::string log = fake.log();
    int readings = 0;
    for (size_t at = log.find("GetStatusspecial"); at != std::string::npos; at = log.find("GetStatusspecial", at + 1))
      ++readings;
    EXPECT_EQ(readings, c.readings);
  }
}

// One GetTransmit query per call; an answer byte of 0x61, or no answer at all (-1), means not
// ready.
TEST_F(LabelPrinterTest, ReadyOnlyOnAnAnswerThatSaysSo) {
  LabelPrinter printer = make();
  EXPECT_TRUE(printer.ready());
  EXPECT_EQ(fake.log(), "GetTransmit 12 AA 00 03 1D 72 01 00 90\n");
  fake.setReadyByte(0x61);
  EXPECT_FALSE(printer.ready());
  fake.setReadyByte(-1);
  EXPECT_FALSE(printer.ready());
}

// prepare is a no-op until a status read has returned 0. After that it cleans, sets the margin and
// the format, then the layout's alignment, bold, italic and underline. print sends the label text
// in one PrintTransmit frame.
TEST_F(LabelPrinterTest, PrepareSetsTheFormatThenPrintSendsTheFrame) {
  LabelPrinterSettings s;
  s.layout.underline = 1;
  s.layout.bold = 1;
  LabelPrinter printer = make(s);
  printer.prepare();
  EXPECT_EQ(fake.log(), "");  // the status was never read as 0
  fake.scriptStatus({0});
  printer.status();
  fake.reset();
  printer.prepare();
  printer.print("A1");
  EXPECT_EQ(fake.log(),
            "SetClean()\nPrintTransmit 1C 21 80\nSetLeftmargin(112)\nPrintTransmit 1C 21 03\nPrintTransmit 1B 4D 06\n"
            "SetAlignment(1)\nSetBold(1)\nSetItalic(0)\nSetUnderline(1)\n"
            "PrintTransmit 12 AA 00 18 1B 40 1D 4C 70 00 1B 61 01 0A 0A 0A 0A 1C 21 03 1B 4D 06 41 31 0A 1D 0C 03 2C\n");
}

// prepare and close are only called here to show that they return when there is no SDK.
TEST(LabelPrinterWithoutSdk, EveryOperationFails) {
  FakeClock clock;
  LabelPrinter printer(nullptr, clock, {});
  EXPECT_FALSE(printer.available());
  EXPECT_FALSE(printer.open());
  EXPECT_EQ(printer.status(), -1);
  EXPECT_FALSE(printer.ready());
  EXPECT_FALSE(printer.print("A1"));
  printer.prepare();
  printer.close();
}

}  // namespace
}  // namespace plotdesk::console
