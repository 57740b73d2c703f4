// plotdesk-controller-sim: a motion controller stand-in for trying the
// controller library and plotdesk without hardware.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "tools/controller_sim/controller_sim.h"

using namespace plotdesk;

namespace {

// Runs the simulator from the command line. The arguments fill a ControllerSimOptions, the
// simulator starts on TCP or on a pseudo terminal, and its address or pty path is printed. The
// process then sleeps until SIGINT or SIGTERM and stops the simulator. With --record, it then
// writes every non-empty channel and everything the store holds into the record directory. Any
// argument that does not parse ends the program with status 2.
const char* kUsage =
    "usage: plotdesk-controller-sim [options]\n"
    "  --address A         listen address (default 127.0.0.1)\n"
    "  --port P            main line TCP port (default 0: any free port)\n"
    "  --remote-port P     remote line TCP port (default 3240; 0: none)\n"
    "  --port-file FILE    write the main line's port into FILE once listening\n"
    "  --pty               serve on a pseudo terminal instead (prints its path)\n"
    "  --link PATH         with --pty: make PATH a symlink to it (e.g. /tmp/mc-000-mpe\n"
    "                      with PLOTDESK_CONTROLLER_USB_MPE=/tmp/mc-%03d-mpe)\n"
    "  --record DIR        on exit, write what came in on each channel to DIR/channel-N\n"
    "  --project-key KEY   answer PROJECT_KEY and take only KEY; encrypted (.enc)\n"
    "                      programs are refused until it was given\n"
    "faults:\n"
    "  --drop-after N      drop the main line once N bytes have come in\n"
    "  --stall             never answer\n"
    "  --garbage           answer with junk\n"
    "  --answer-channel C  answer on channel C instead of 0 (multiplexed mode)\n"
    "  --crc KIND          answer a file download with: right (default), wrong, lower,\n"
    "                      no-digits, silent or other-channel\n"
    "  --abort-after N     answer \"ABORT\" once a download has N data bytes\n"
    "  --program-nak       refuse the first block of a program load\n"
    "  --program-silent    never answer a program load\n"
    "  --wrong-echo-at K   echo byte K of a system load wrongly\n"
    "  --no-warning        answer LOADSYSTEM without the warning\n"
    "With --record, downloads, programs and loaded sections are written too\n"
    "(download-NAME, program-NAME, section-ADDRESS as little-endian words).\n";

// Set only by the signal handler; volatile sig_atomic_t lets the main loop see the change after
// pause returns.
volatile sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

// Succeeds only when parseInt64 consumed all of the text.
bool number(const std::string& text, long long& out) {
  size_t used = 0;
  out = parseInt64(text, &used);
  return used > 0 && used == text.size();
}

}  // namespace

int main(int argc, char** argv) {
  // Ignoring SIGPIPE keeps a write to a connection the host has closed from ending the process.
  signal(SIGPIPE, SIG_IGN);
  ControllerSimOptions opt;
  bool pty = false;
  std::string link, portFile, record;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i past it. With none left it fails, and the option is then
    // reported as a bad argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--address" && value(v)) {
      opt.address = v;
    } else if (a == "--port" && value(v) && number(v, n) && n >= 0 && n <= 65535) {
      opt.port = static_cast<int>(n);
    } else if (a == "--remote-port" && value(v) && number(v, n) && n >= 0 && n <= 65535) {
      opt.remotePort = static_cast<int>(n);
    } else if (a == "--port-file" && value(v)) {
      portFile = v;
    } else if (a == "--pty") {
      pty = true;
    } else if (a == "--link" && value(v)) {
      link = v;
    } else if (a == "--record" && value(v)) {
      record = v;
    } else if (a == "--project-key" && value(v) && !v.empty()) {
      opt.projectKey = v;
    } else if (a == "--drop-after" && value(v) && number(v, n) && n >= 0) {
      opt.dropAfterBytes = static_cast<long>(n);
    } else if (a == "--stall") {
      opt.stall = true;
    } else if (a == "--garbage") {
      opt.garbage = true;
    } else if (a == "--answer-channel" && value(v) && number(v, n) && (n == -1 || n == 0 || (n >= 5 && n <= 9))) {
      opt.answerChannel = static_cast<int>(n);
    } else if (a == "--crc" && value(v)) {
      using C = ControllerSimOptions::CrcAnswer;
      if (v == "right") opt.crcAnswer = C::Right;
      else if (v == "wrong") opt.crcAnswer = C::Wrong;
      else if (v == "lower") opt.crcAnswer = C::LowerCase;
      else if (v == "no-digits") opt.crcAnswer = C::NoDigits;
      else if (v == "silent") opt.crcAnswer = C::Silent;
      else if (v == "other-channel") opt.crcAnswer = C::OtherChannel;
      else {
        std::fprintf(stderr, "plotdesk-controller-sim: bad --crc '%s'\n%s", v.c_str(), kUsage);
        return 2;
      }
    } else if (a == "--abort-after" && value(v) && number(v, n) && n >= 0) {
      opt.abortAfterBytes = static_cast<long>(n);
    } else if (a == "--program-nak") {
      opt.programNak = true;
    } else if (a == "--program-silent") {
      opt.programSilent = true;
    } else if (a == "--wrong-echo-at" && value(v) && number(v, n) && n >= 0) {
      opt.wrongEchoAt = static_cast<long>(n);
    } else if (a == "--no-warning") {
      opt.noWarning = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "plotdesk-controller-sim: bad argument '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  ControllerSimulator sim(opt);
  Status s = pty ? sim.startPty(link) : sim.startTcp();
  if (!s) {
    std::fprintf(stderr, "plotdesk-controller-sim: %s\n", s.error().c_str());
    return 1;
  }
  if (pty) {
    std::printf("pty %s\n", sim.slavePath().c_str());
  } else {
    std::printf("listening on %s:%d (remote line %d)\n", opt.address.c_str(), sim.port(), opt.remotePort);
    // The printed and written port is the one actually bound, so with --port 0 it is the free port
    // that was picked.
    if (!portFile.empty()) std::ofstream(portFile) << sim.port() << "\n";
  }
  // Flushing makes the address or path visible at once to a parent that reads stdout through a
  // pipe.
  std::fflush(stdout);
  // The handlers are installed only after startup succeeded and only set the flag. pause returns
  // after each caught signal and the loop checks the flag again.
  signal(SIGINT, onSignal);
  signal(SIGTERM, onSignal);
  while (!stopRequested) pause();
  sim.stop();
  if (!record.empty()) {
    // A file is written only for a channel that received bytes.
    for (int channel : {0, 5, 6, 7, 8, 9, -1, 98}) {
      std::string bytes = sim.channelBytes(channel);
      if (!bytes.empty()) std::ofstream(record + "/channel-" + std::to_string(channel), std::ios::binary) << bytes;
    }
    // Stored names are the controller's, never paths.
    auto safe = [](std::string name) {
      // Replaces '/' and NUL with '_' and prefixes "." and ".." with '_', so each file stays
      // directly inside DIR. For example, "../x" becomes ".._x" and ".." becomes "_..".
      for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
      }
      return name == "." || name == ".." ? "_" + name : name;
    };
    // One copy of the store, taken after stop, supplies all three kinds of file.
    const SimStore store = sim.store();
    for (const auto& [name, bytes] : store.downloads) {
      std::ofstream(record + "/download-" + safe(name), std::ios::binary) << bytes;
    }
    for (const auto& [name, text] : store.programs) {
      std::ofstream(record + "/program-" + safe(name), std::ios::binary) << text;
    }
    for (const auto& [address, words] : store.sections) {
      char name[32];
      // The load address goes into the file name in hex, so address 0x8000 gives "section-0x8000".
      std::snprintf(name, sizeof name, "/section-0x%x", address);
      std::ofstream out(record + name, std::ios::binary);
      for (uint32_t w : words) {
        // Each word is written low byte first, so 0x12345678 becomes the bytes 78 56 34 12.
        const char le[4] = {static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                            static_cast<char>(w >> 24)};
        out.write(le, 4);
      }
    }
  }
  return 0;
}
