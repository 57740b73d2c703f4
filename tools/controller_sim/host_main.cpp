// plotdesk-controller: a small host program for machine builders. It uses
// only the exported controller functions, so it is also their example.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/crc.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "plotdesk/controller.h"

namespace {

// Drives a controller from the command line through the exported C-style functions. main opens one
// transport named by the arguments, runs the remaining words as commands in order until one fails,
// and then closes and deletes the controller handle. Every command works on the same opaque
// handle, so an earlier mpe changes the channel that a later send uses. The helpers below turn
// escaped text into bytes, empty a channel into a file, run an interactive line on channel 0, and
// do the named file download with its CRC check.
const char* kUsage =
    "usage: plotdesk-controller open TRANSPORT [COMMAND...]\n"
    "transports:\n"
    "  tcp HOST[:PORT]     Ethernet (port default 3241; remote line on 3240)\n"
    "  serial DEV          COMn or a device path\n"
    "  usb N | pci N       device or card number\n"
    "commands, run in order:\n"
    "  mpe                 switch the multiplexed channels on\n"
    "  write CH TEXT       write TEXT (\\r, \\n, \\e and \\\\ escapes) on channel CH\n"
    "  read CH             print what has arrived on channel CH (waits 200 ms first)\n"
    "  terminal            an interactive command line on channel 0 (end with Ctrl-D)\n"
    "  vr get I | vr set I VALUE\n"
    "  table get FIRST COUNT | table set FIRST VALUE...\n"
    "  capture FILE        trace every channel and the raw lines into FILE\n"
    "  send FILE           download FILE as \"SD:\" file and check the controller's CRC\n"
    "                      (on channel 5 after mpe, else on channel 0; waits 10 s for the CRC)\n"
    "  load-program FILE   download a program (.bas, .gco, .txt)\n"
    "  load-project [--key KEY] FILE\n"
    "                      download every program a project file lists; KEY answers\n"
    "                      the controller's PROJECT_KEY for encrypted (.enc) programs\n"
    "                      (PLOTDESK_CONTROLLER_PROJECT_KEY in the environment does the\n"
    "                      same and keeps the key out of the process list)\n"
    "  load-system FILE    replace the system software with a COFF file\n"
    "The loads show their progress and log on stderr.\n";

// Turns the \r, \n and \e escapes into CR, LF and ESC. Any other escaped character stands for
// itself, so "\\" gives one backslash and "\x" gives "x". A backslash that ends the text is kept
// as it is.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 'e' ? '\x1b' : c;
  }
  return out;
}

// Succeeds only when parseInt consumed the whole text, so "12" is a number but "", "12a" and "1 2"
// are not.
bool integer(const std::string& text, int& out) {
  size_t used = 0;
  out = plotdesk::parseInt(text, &used);
  return used > 0 && used == text.size();
}

// length goes in as the buffer size and comes back as the count read. The loop keeps reading until
// a read fails or returns nothing, so one call empties what has arrived on the channel so far.
void readAll(void* c, signed char channel, FILE* to) {
  char buffer[4096];
  for (;;) {
    int length = sizeof buffer;
    if (!ControllerRead(c, channel, buffer, &length) || length == 0) return;
    std::fwrite(buffer, 1, static_cast<size_t>(length), to);
  }
}

// Alternates between printing what channel 0 has sent and polling stdin for 50 ms, so controller
// output shows even while nothing is typed. End of input (Ctrl-D) returns 0 and a failed write
// returns 1.
int terminal(void* c) {
  for (;;) {
    readAll(c, 0, stdout);
    std::fflush(stdout);
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char line[1024];
    if (!std::fgets(line, sizeof line, stdin)) return 0;
    std::string text(line);
    // The trailing newline becomes CR because the command line ends a line on CR. A line longer
    // than the buffer arrives in pieces, and only its last piece ends that way.
    if (!text.empty() && text.back() == '\n') text.back() = '\r';
    if (!ControllerWrite(c, 0, text.data(), static_cast<int>(text.size()))) return 1;
  }
}

// The named download as the controller link does it, on one channel.
int sendFile(void* c, const std::string& path) {
  plotdesk::Result<std::string> bytes = plotdesk::readFile(path);
  if (!bytes) {
    std::fprintf(stderr, "plotdesk-controller: %s\n", bytes.error().c_str());
    return 1;
  }
  // After mpe the channel mode is 1 and the download goes on channel 5; otherwise it goes on
  // channel 0.
  const signed char channel = ControllerGetChannelMode(c) == 1 ? 5 : 0;
  std::string_view file = plotdesk::fileNamePart(path);
  const size_t dot = file.rfind('.');
  // The frame is SOH, "SD:", the name, STX, the escaped data and ETX. The name keeps at most 8
  // characters before the last dot, plus the dot and at most 3 after it, so "spindle_profile.txt"
  // goes out as "spindle_.txt".
  std::string wire = "\x01SD:";
  wire += file.substr(0, dot).substr(0, 8);
  if (dot != std::string_view::npos) wire += file.substr(dot).substr(0, 4);
  wire += '\x02';
  // Escaping keeps STX and ETX out of the data: 0x02 becomes "\s", 0x03 becomes "\e" and a
  // backslash is doubled.
  for (char b : *bytes) {
    if (b == 2) wire += "\\s";
    else if (b == 3) wire += "\\e";
    else if (b == '\\') wire += "\\\\";
    else wire += b;
  }
  wire += '\x03';
  // The CRC covers the file bytes before escaping, and the controller's answer is compared with
  // this value.
  const uint16_t crc = plotdesk::CrcEngine::crc16(*bytes);
  // Writes in pieces of at most 32768 bytes, so a 70000-byte frame goes out as 32768, 32768 and
  // 4464.
  for (size_t at = 0; at < wire.size(); at += 32768) {
    const int n = static_cast<int>(std::min<size_t>(32768, wire.size() - at));
    if (!ControllerWrite(c, channel, wire.data() + at, n)) return 1;
  }
  std::string reply;
  bool collecting = false;
  // Only empty reads count toward the limit, each after a 1 ms sleep, so the wait ends after about
  // 10000 idle reads; bytes that keep arriving do not use it up.
  for (int waited = 0; waited < 10000;) {
    char byte = 0;
    int length = 1;
    ControllerRead(c, channel, &byte, &length);
    if (length == 0) {
      ::usleep(1000);
      ++waited;
      continue;
    }
    // An STX starts a fresh reply and drops anything collected before it. Bytes outside an
    // STX...ETX pair are ignored.
    if (byte == 2) {
      collecting = true;
      reply.clear();
    } else if (byte == 3 && collecting) {
      collecting = false;
      // "CRC=" is taken in either case and the rest is parsed as hex. Any other framed reply is
      // printed and counts as a failure.
      if (reply.size() >= 4 && (reply.compare(0, 4, "CRC=") == 0 || reply.compare(0, 4, "crc=") == 0)) {
        const unsigned long got = std::strtoul(reply.c_str() + 4, nullptr, 16);
        std::printf("CRC calculated $%x, received $%lx\n", crc, got);
        return got == crc ? 0 : 1;
      }
      std::printf("controller: %s\n", reply.c_str());
      return 1;
    } else if (collecting) {
      reply += byte;
    }
  }
  std::fprintf(stderr, "plotdesk-controller: no CRC from the controller\n");
  return 1;
}

}  // namespace

// The exit status is 0 on success, 1 when opening or a command fails, and 2 for a usage error.
int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  // With no arguments or "--help", the usage goes to stdout with status 0. Anything else short of
  // "open TRANSPORT ARG" prints it on stderr with status 2.
  if (a.size() < 3 || a[0] != "open") {
    std::fputs(kUsage, a.empty() || a[0] == "--help" ? stdout : stderr);
    return a.empty() || a[0] == "--help" ? 0 : 2;
  }
  void* c = ControllerClassNew();
  if (!c) return 1;
  int number = 0;
  int opened = 0;
  const std::string& kind = a[1];
  if (kind == "tcp") {
    std::string host = a[2];
    int port = 3241;
    if (size_t colon = host.rfind(':'); colon != std::string::npos) {
      if (!integer(host.substr(colon + 1), port) || port < 1 || port > 65535) {
        std::fprintf(stderr, "plotdesk-controller: bad port in '%s'\n", host.c_str());
        return 2;
      }
      host.resize(colon);
    }
    opened = ControllerOpenTCP(c, host.c_str(), static_cast<unsigned short>(port), 1);
  } else if (kind == "serial") {
    opened = ControllerOpenRS232(c, a[2].c_str(), 2, 1);
  } else if ((kind == "usb" || kind == "pci") && integer(a[2], number) && number >= 0) {
    opened = kind == "usb" ? ControllerOpenUSB(c, number, 1) : ControllerOpenPCI(c, number, 1 | 4 | 8);
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!opened) {
    std::fprintf(stderr, "plotdesk-controller: cannot open the %s transport\n", kind.c_str());
    ControllerClassDelete(c);
    return 1;
  }
  int status = 0;
  // Commands run in order, and the loop stops after the first one that sets a nonzero status.
  for (size_t i = 3; i < a.size() && status == 0; ++i) {
    const std::string& cmd = a[i];
    // more(n) tells whether at least n arguments follow the current command.
    auto more = [&](size_t n) { return i + n < a.size(); };
    int ch = 0, index = 0, count = 0;
    if (cmd == "mpe") {
      // The switch command goes out on channel 0 before the library's channel mode changes, so it
      // is sent unframed.
      static const char kOn[] = "MPE(1)\r";
      ControllerWrite(c, 0, kOn, 7);
      ControllerSetChannelMode(c, 1, 0);
    } else if (cmd == "write" && more(2) && integer(a[i + 1], ch)) {
      std::string text = unescape(a[i + 2]);
      i += 2;
      if (!ControllerWrite(c, static_cast<signed char>(ch), text.data(), static_cast<int>(text.size()))) status = 1;
    } else if (cmd == "read" && more(1) && integer(a[i + 1], ch)) {
      ++i;
      ::usleep(200000);
      readAll(c, static_cast<signed char>(ch), stdout);
      std::fflush(stdout);
    } else if (cmd == "terminal") {
      status = terminal(c);
    } else if (cmd == "vr" && more(2) && a[i + 1] == "get" && integer(a[i + 2], index)) {
      i += 2;
      double value = 0;
      if (ControllerGetVr(c, index, &value)) {
        std::printf("%s\n", plotdesk::formatGeneral(value).c_str());
      } else {
        status = 1;
      }
    } else if (cmd == "vr" && more(3) && a[i + 1] == "set" && integer(a[i + 2], index)) {
      double value = plotdesk::parseReal(a[i + 3]);
      i += 3;
      if (!ControllerSetVr(c, index, value)) status = 1;
    } else if (cmd == "table" && more(3) && a[i + 1] == "get" && integer(a[i + 2], index) &&
               integer(a[i + 3], count) && count >= 0 && count <= 1 << 20) {
      i += 3;
      // The count was checked to lie within 0..1048576 before it sizes this buffer.
      std::vector<double> values(static_cast<size_t>(count));
      if (ControllerGetTable(c, index, count, values.data())) {
        for (double v : values) std::printf("%s\n", plotdesk::formatGeneral(v).c_str());
      } else {
        status = 1;
      }
    } else if (cmd == "table" && more(3) && a[i + 1] == "set" && integer(a[i + 2], index)) {
      std::vector<double> values;
      // table set takes every remaining argument as a value, so it can only be the last command.
      for (i += 3; i < a.size(); ++i) values.push_back(plotdesk::parseReal(a[i]));
      if (!ControllerSetTable(c, index, static_cast<int>(values.size()), values.data())) status = 1;
    } else if (cmd == "send" && more(1)) {
      status = sendFile(c, a[++i]);
    } else if (cmd == "load-project" && more(1) && (a[i + 1] != "--key" || more(3))) {
      // The library asks for the key through its host message; a host of
      // the shared library answers it through the environment.
      std::optional<std::string> key;
      // With --key, load-project takes three arguments (--key, KEY and FILE); otherwise it takes
      // one.
      if (a[i + 1] == "--key") {
        key = a[i + 2];
        i += 2;
      }
      const std::string& file = a[++i];
      // An empty key, or one containing CR or LF, is a usage error. Status 2 and the break end the
      // command loop without the failure message.
      if (key && (key->empty() || key->find_first_of("\r\n") != std::string::npos)) {
        std::fprintf(stderr, "plotdesk-controller: the project key must be one line, not empty\n");
        status = 2;
        break;
      }
      // The previous value is saved so that the key set here lasts only for this load. Afterwards
      // it is restored, or removed if there was none.
      const char* before = std::getenv("PLOTDESK_CONTROLLER_PROJECT_KEY");
      const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
      if (key) ::setenv("PLOTDESK_CONTROLLER_PROJECT_KEY", key->c_str(), 1);
      ::setenv("PLOTDESK_CONTROLLER_PROGRESS", "1", 1);
      const int ok = ControllerProjectLoad(c, file.c_str(), nullptr);
      if (key) {
        if (saved) {
          ::setenv("PLOTDESK_CONTROLLER_PROJECT_KEY", saved->c_str(), 1);
        } else {
          ::unsetenv("PLOTDESK_CONTROLLER_PROJECT_KEY");
        }
      }
      // A newline on stderr follows the load's own stderr output, whether the load succeeded or
      // not.
      std::fputs("\n", stderr);
      if (!ok) status = 1;
    } else if ((cmd == "load-program" || cmd == "load-system") && more(1)) {
      const std::string& file = a[++i];
      ::setenv("PLOTDESK_CONTROLLER_PROGRESS", "1", 1);
      int ok = cmd == "load-program" ? ControllerProgramLoad(c, file.c_str(), nullptr)
                                     : ControllerSystemSoftwareLoad(c, file.c_str(), nullptr);
      std::fputs("\n", stderr);
      if (!ok) status = 1;
    } else if (cmd == "capture" && more(1)) {
      if (!ControllerOpenCaptureFile(c, a[++i].c_str())) {
        status = 1;
      } else {
        // Capture starts on each listed channel only after the capture file opened.
        for (signed char channel : {0, 5, 6, 7, 8, 9, -1, 98, -99}) ControllerStartCapture(c, channel);
      }
    } else {
      std::fprintf(stderr, "plotdesk-controller: bad command '%s'\n%s", cmd.c_str(), kUsage);
      status = 2;
    }
    // Only status 1 names the failed command; usage errors have already printed their own message.
    if (status == 1) std::fprintf(stderr, "plotdesk-controller: %s failed\n", cmd.c_str());
  }
  // Runs whatever the status, including after the break for a bad key: the link is closed first,
  // then the capture file, then the handle is deleted.
  ControllerClose(c, -1);
  ControllerCloseCaptureFile(c);
  ControllerClassDelete(c);
  return status;
}
