#pragma once
// The label printer SDK, a closed shared library loaded by name at run time.
// This file alone knows its C signatures and how its ports are named here.
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plotdesk::console {

inline constexpr const char* kDefaultLabelSdk = "libMsprintsdkRM.so";
inline constexpr const char* kLabelSdkLoadFailed = "Loading DLL file failed!";

// The library to load: $PLOTDESK_LABEL_SDK, else `configured` (the SdkLibrary
// setting), else kDefaultLabelSdk.
std::string labelSdkLibraryName(const std::string& configured);

// The serial device of a port name: "COMn" is /dev/ttyS(n-1), a name with a
// '/' is a device path as given, anything else is returned unchanged.
std::string labelPortDevice(std::string_view portName);

// Every name the SDK exports; all are looked up, the called ones must exist.
inline constexpr std::string_view kLabelSdkNames[] = {
    "SetPrintport", "SetUsbportauto", "SetInit", "SetClose", "SetClean", "SetAlignment", "SetSizetext",
    "SetSizechar", "SetSizechinese", "SetLinespace", "SetLeftmargin", "SetBold", "SetSpacechar",
    "SetSpacechinese", "SetNvbmp", "PrintNvmbp", "PrintSelfcheck", "PrintString", "PrintFeedline",
    "PrintQrcode", "PrintRemainQR", "Print1Dbar", "PrintQRcode500II", "PrintCutpaper", "PrintMarkposition",
    "PrintMarkcutpaper", "SetPagemode", "SetPagestartposition", "PrintPagedata", "PrintDiskbmpfile",
    "PrintTransmit", "GetTransmit", "GetStatus", "PrintMarkpositionprint", "PrintMarkpositioncut",
    "SetUnderline", "SetRotate", "SetItalic", "SetDirection", "SetReadZKmode", "GetStatusspecial"};

// The functions the printer driver calls.
class LabelSdk {
 public:
  virtual ~LabelSdk() = default;
  virtual int setPrintPort(const std::string& device, int baud) = 0;
  virtual int setUsbPortAuto() = 0;
  virtual int setInit() = 0;  // 0: ready for use
  virtual int setClose() = 0;
  virtual int setClean() = 0;
  virtual int setAlignment(int n) = 0;
  virtual int setLeftMargin(int dots) = 0;
  virtual int setBold(int n) = 0;
  virtual int setItalic(int n) = 0;
  virtual int setUnderline(int n) = 0;
  virtual int printTransmit(const unsigned char* bytes, int count) = 0;
  // Sends `request`; the answer's length, negative on failure.
  virtual int getTransmit(const unsigned char* request, int count, unsigned char* answer, int room) = 0;
  virtual int getStatus() = 0;         // 0 fine, 1 must be opened again, other codes errors
  virtual int getStatusSpecial() = 0;  // 8: a printed label waits
};

// Loads `library` with dlopen and looks up every name. A library that is
// missing, or lacks a function the driver calls, fails with
// kLabelSdkLoadFailed and the reason.
Result<std::unique_ptr<LabelSdk>> loadLabelSdk(const std::string& library);

}  // namespace plotdesk::console
