// A label printer SDK for tests: every name of the real one is exported,
// calls and raw bytes are logged, status answers follow a script.
//
// Control (extern "C", for tests that open the same library): FakeSdkReset,
// FakeSdkScriptStatus, FakeSdkScriptSpecial, FakeSdkSetReadyByte, FakeSdkLog.
// PLOTDESK_FAKE_SDK_LOG names a file that gets every log line too, for runs
// of the whole program.
//
// Without a script the printer is fine, ready, and a printed label waits
// (special status 8) for three readings, as if the applicator then took it.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

namespace {

std::mutex mu;
std::string logText;
std::deque<int> statusScript, specialScript;
int readyByte = 0x60;
int labelReadings = 0;  // readings left in which a printed label still waits

void log(const std::string& line) {
  logText += line + "\n";
  if (const char* path = std::getenv("PLOTDESK_FAKE_SDK_LOG"); path != nullptr && *path != '\0') {
    if (FILE* f = std::fopen(path, "a")) {
      std::fputs((line + "\n").c_str(), f);
      std::fclose(f);
    }
  }
}

std::string hex(const unsigned char* bytes, int count) {
  std::string out;
  char b[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(b, sizeof b, " %02X", bytes[i]);
    out += b;
  }
  return out;
}

int call(const char* name) {
  std::lock_guard lock(mu);
  log(std::string(name) + "()");
  return 0;
}

int callInt(const char* name, int n) {
  std::lock_guard lock(mu);
  log(std::string(name) + "(" + std::to_string(n) + ")");
  return 0;
}

}  // namespace

#define PD_FAKE_VOID(name) \
  extern "C" __attribute__((visibility("default"))) int name() { return call(#name); }
#define PD_FAKE_INT(name) \
  extern "C" __attribute__((visibility("default"))) int name(int n) { return callInt(#name, n); }

extern "C" __attribute__((visibility("default"))) int SetPrintport(const char* port, int baud) {
  std::lock_guard lock(mu);
  log(std::string("SetPrintport(") + port + "," + std::to_string(baud) + ")");
  return 0;
}

extern "C" __attribute__((visibility("default"))) int PrintTransmit(const unsigned char* bytes, int count) {
  std::lock_guard lock(mu);
  log("PrintTransmit" + hex(bytes, count));
  // A label frame holds more than the few bytes of a format command.
  if (count > 9 && bytes[0] == 0x12 && bytes[1] == 0xAA) labelReadings = 3;
  return 0;
}

extern "C" __attribute__((visibility("default"))) int GetTransmit(const unsigned char* request, int count,
                                                                  unsigned char* answer, int room) {
  std::lock_guard lock(mu);
  log("GetTransmit" + hex(request, count));
  if (readyByte < 0 || room < 1) return readyByte < 0 ? -1 : 0;
  answer[0] = static_cast<unsigned char>(readyByte);
  return 1;
}

#ifndef FAKE_SDK_WITHOUT_GET_STATUS
extern "C" __attribute__((visibility("default"))) int GetStatus() {
  std::lock_guard lock(mu);
  int code = 0;
  if (!statusScript.empty()) {
    code = statusScript.front();
    statusScript.pop_front();
  }
  log("GetStatus()=" + std::to_string(code));
  return code;
}
#endif

extern "C" __attribute__((visibility("default"))) int GetStatusspecial() {
  std::lock_guard lock(mu);
  int value = 0;
  if (!specialScript.empty()) {
    value = specialScript.front();
    specialScript.pop_front();
  } else if (labelReadings > 0) {
    --labelReadings;
    value = 8;
  }
  log("GetStatusspecial()=" + std::to_string(value));
  return value;
}

PD_FAKE_VOID(SetUsbportauto)
PD_FAKE_VOID(SetInit)
PD_FAKE_VOID(SetClose)
PD_FAKE_VOID(SetClean)
PD_FAKE_INT(SetAlignment)
PD_FAKE_INT(SetSizetext)
PD_FAKE_INT(SetSizechar)
PD_FAKE_INT(SetSizechinese)
PD_FAKE_INT(SetLinespace)
PD_FAKE_INT(SetLeftmargin)
PD_FAKE_INT(SetBold)
PD_FAKE_INT(SetSpacechar)
PD_FAKE_INT(SetSpacechinese)
PD_FAKE_VOID(SetNvbmp)
PD_FAKE_VOID(PrintNvmbp)
PD_FAKE_VOID(PrintSelfcheck)
PD_FAKE_VOID(PrintString)
PD_FAKE_INT(PrintFeedline)
PD_FAKE_VOID(PrintQrcode)
PD_FAKE_VOID(PrintRemainQR)
PD_FAKE_VOID(Print1Dbar)
PD_FAKE_VOID(PrintQRcode500II)
PD_FAKE_INT(PrintCutpaper)
PD_FAKE_VOID(PrintMarkposition)
PD_FAKE_VOID(PrintMarkcutpaper)
PD_FAKE_INT(SetPagemode)
PD_FAKE_VOID(SetPagestartposition)
PD_FAKE_VOID(PrintPagedata)
PD_FAKE_VOID(PrintDiskbmpfile)
PD_FAKE_VOID(PrintMarkpositionprint)
PD_FAKE_VOID(PrintMarkpositioncut)
PD_FAKE_INT(SetUnderline)
PD_FAKE_INT(SetRotate)
PD_FAKE_INT(SetItalic)
PD_FAKE_INT(SetDirection)
PD_FAKE_INT(SetReadZKmode)

// Test control.
extern "C" __attribute__((visibility("default"))) void FakeSdkReset() {
  std::lock_guard lock(mu);
  logText.clear();
  statusScript.clear();
  specialScript.clear();
  readyByte = 0x60;
  labelReadings = 0;
}

extern "C" __attribute__((visibility("default"))) void FakeSdkScriptStatus(const int* codes, int n) {
  std::lock_guard lock(mu);
  statusScript.insert(statusScript.end(), codes, codes + n);
}

extern "C" __attribute__((visibility("default"))) void FakeSdkScriptSpecial(const int* values, int n) {
  std::lock_guard lock(mu);
  specialScript.insert(specialScript.end(), values, values + n);
}

// The first answer byte to the ready request; negative: the request fails.
extern "C" __attribute__((visibility("default"))) void FakeSdkSetReadyByte(int value) {
  std::lock_guard lock(mu);
  readyByte = value;
}

extern "C" __attribute__((visibility("default"))) const char* FakeSdkLog() {
  std::lock_guard lock(mu);
  static thread_local std::string copy;
  copy = logText;
  return copy.c_str();
}
