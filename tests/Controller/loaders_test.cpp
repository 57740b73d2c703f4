// The CRC, the program loader's block protocol and the system software
// loader with its COFF reader: worked examples, a table of controller
// answers against the simulator over loopback TCP, a table of COFF images.
// The library's waits run on a fake clock.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

#include "Controller/coff_image.h"
#include "Controller/controller.h"
#include "Controller/hooks.h"
#include "Controller/program_loader.h"
#include "Controller/system_software_loader.h"
#include "platform/crc.h"
#include "tests/Controller/coff_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/controller_sim/controller_sim.h"

namespace plotdesk::controller::test {
namespace {

using plotdesk::test::TempDir;

// Each row's CRC is checked twice, once in one call and once fed as two halves through update, so
// the engine must carry its state between calls. For "123456789" the halves are "1234" and
// "56789"; for the empty row both halves are empty and the value stays 0.
TEST(Crc, WorkedExamplesAndThreeCharacterForm) {
  struct Row {
    std::string bytes;
    uint32_t crc;
    std::string crc3;  // empty: not checked
  } rows[] = {
      {"123456789", 0xFEE8, "\x2F\x5B\x48"},
      {std::string("\x02\x03\x5C", 3), 0x8BE3, ""},
      {"", 0, "\x20\x20\x20"},
      {std::string("MAIN\x1C" "0"), 0x3F55, "\x23\x5D\x35"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    EXPECT_EQ(CrcEngine::crc16(r.bytes), r.crc);
    CrcEngine split(kCrc16);
    split.update(r.bytes.substr(0, r.bytes.size() / 2));
    split.update(r.bytes.substr(r.bytes.size() / 2));
    EXPECT_EQ(split.value(), r.crc);
    if (!r.crc3.empty()) {
      // crc3 turns the 16-bit value into the three characters that follow ETX in a block header;
      // rows without a given form skip this check.
      EXPECT_EQ(crc3(static_cast<uint16_t>(r.crc)), r.crc3);
    }
  }
  // Other models from the same engine: reflected, 32 bits, final XOR.
  CrcEngine arc({16, 0x8005, 0, true, 0});
  arc.update("123456789");
  EXPECT_EQ(arc.value(), 0xBB3Du);
  // The model fields read as width, polynomial, initial value, reflection and final XOR, judging
  // by these two rows: the 32-bit model both starts from all ones and XORs its result with all
  // ones.
  CrcEngine crc32({32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF});
  crc32.update("123456789");
  EXPECT_EQ(crc32.value(), 0xCBF43926u);
  // The header of entry "MAIN" FS "0".
  EXPECT_EQ(std::string("\x01") + loadEntry("MAIN", 0) + "\x03" + crc3(CrcEngine::crc16(loadEntry("MAIN", 0))) + "\x02",
            std::string("\x01\x4D\x41\x49\x4E\x1C\x30\x03\x23\x5D\x35\x02"));
}

// Every character of the stream is fed and found is sticky, so a row passes if the pattern ends
// anywhere in the stream. For "PROJECT_PROJECT_KEY\r\n", the 'P' that breaks the first "PROJECT_K"
// must itself restart the match.
TEST(StreamMatcher, RestartsAfterAPartialMatch) {
  struct Row {
    const char* pattern;
    const char* stream;
    bool found;
  } rows[] = {
      {"LOAD\r\n", "LOAD\r\n", true},
      {"aab", "aaab", true},  // the naive matcher drops the second 'a' and misses it
      {"abab", "ababab", true},
      {"abc", "abxabd", false},
      {"PROJECT_KEY\r\n", "PROJECT_PROJECT_KEY\r\n", true},
  };
  for (const Row& r : rows) {
    StreamMatcher m(r.pattern);
    bool found = false;
    // feed answers true on the character that completes the pattern; OR-ing keeps an earlier hit
    // once later characters answer false.
    for (const char* p = r.stream; *p; ++p) found = m.feed(*p) || found;
    EXPECT_EQ(found, r.found) << r.pattern << " in " << r.stream;
  }
}

// Host hooks that record the message boxes and the last progress text.
struct HookRecorder {
  // Installs process-wide host hooks on construction and clears them in the destructor, so no hook
  // calls into a recorder that is gone. mu guards the vectors and strings that the hooks write.
  HookRecorder() {
    HostHooks hooks;
    hooks.messageBox = [this](const std::string& text) {
      std::lock_guard lock(mu);
      boxes.push_back(text);
    };
    hooks.message = [this](void*, HostMessage message, long wParam, void* payload) -> long {
      // A ProjectKey request answers 0 while key is empty, meaning the host gives no key;
      // otherwise it writes key into the std::string behind payload and answers 1.
      if (message == HostMessage::ProjectKey) {
        if (key.empty()) return 0;
        *static_cast<std::string*>(payload) = key;
        return 1;
      }
      // Every other message is taken as progress: payload is read as the progress text and wParam
      // as its percent. The callback is copied under the lock and called after the lock is
      // released, so onProgress may call into the controller (as the cancel row does) without mu
      // held.
      std::function<void(const std::string&)> hook;
      {
        std::lock_guard lock(mu);
        text = *static_cast<const std::string*>(payload);
        percents.push_back(wParam);
        hook = onProgress;
      }
      if (hook) hook(text);
      return 1;
    };
    setHostHooks(hooks);
  }
  ~HookRecorder() { setHostHooks({}); }
  std::mutex mu;
  std::vector<std::string> boxes;
  std::vector<long> percents;
  std::string text;
  // Empty means the host gives no project key.
  std::string key;
  // Optional; called with each progress text after it is recorded.
  std::function<void(const std::string&)> onProgress;
};

// True when the last byte is EOT, which the program loader sends after its blocks; used to wait
// for a transmission to end.
bool endsWithEot(const std::string& wire) { return !wire.empty() && wire.back() == '\x04'; }

// The simulator reads on its own thread: bytes a loader wrote just before it
// returned may still be on their way. True once `arrived` holds (5 s at most).
template <class F>
bool eventually(F arrived) {
  // Polls every 5 ms, up to 1000 times, then checks once more so the answer reflects the final
  // state even when the loop ran out.
  for (int i = 0; i < 1000 && !arrived(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return arrived();
}

// A controller on the fake clock connected to a simulator over loopback TCP.
class LoaderTest : public ::testing::Test {
 protected:
  // Starts a fresh simulator with the given options and a new controller on the shared fake clock,
  // then opens the main line to the simulator's listening port. Rows that call this again reset
  // the controller and stop the simulator first.
  void connect(ControllerSimOptions options = {}) {
    options.remotePort = 0;
    sim = std::make_unique<ControllerSimulator>(options);
    ASSERT_TRUE(sim->startTcp().ok());
    controller = std::make_unique<Controller>(clock);
    ASSERT_EQ(controller->openTcp("127.0.0.1", static_cast<uint16_t>(sim->port()), kMainLine), 1);
  }
  // Writes content verbatim in binary mode into the temporary directory and returns the full path.
  std::string writeFile(const std::string& name, const std::string& content) {
    const std::string path = dir.file(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
  }
  // Drops the controller before stopping the simulator, and copes with a test that never
  // connected.
  void TearDown() override {
    controller.reset();
    if (sim) sim->stop();
  }

  TempDir dir;
  // Declared before sim and controller and so destroyed after them: the Controller is built on
  // this clock and must not outlive it.
  FakeClock clock;
  // Likewise outlives the controller, so no hook fires into a destroyed recorder during teardown.
  HookRecorder hooks;
  std::unique_ptr<ControllerSimulator> sim;
  std::unique_ptr<Controller> controller;
};

// The program sits in a folder whose name has a dot, so the type must come from the file name
// alone ("prog.BAS"), and the name sent is "prog" without the folder.
TEST_F(LoaderTest, ProgramLoadAnswersOfTheController) {
  ASSERT_EQ(::mkdir(dir.file("dir.x").c_str(), 0700), 0);
  const std::string path = writeFile("dir.x/prog.BAS", "PRINT 1\nPRINT 2\n\n");
  // The three rows are a controller that acknowledges, one that refuses with NAK, and one that
  // never answers. A silent controller leaves the loader waiting until a cancel arrives, which is
  // then reported as kUserAbort.
  struct Row {
    const char* name;
    bool nak, silent;
    int result;
    uint32_t error;
    bool stored;
  } rows[] = {
      {"acknowledged", false, false, 1, ProgramLoader::kCompleted, true},
      {"nak", true, false, 0, ProgramLoader::kControllerAbort, false},
      {"silent", false, true, 0, ProgramLoader::kUserAbort, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ControllerSimOptions options;
    options.programNak = r.nak;
    options.programSilent = r.silent;
    connect(options);
    std::jthread canceller;
    if (r.silent) {
      // Waits up to 2 s for the load command to reach the simulator, then 100 ms more so the
      // loader is already waiting when setCancel ends it.
      canceller = std::jthread([&] {
        for (int i = 0; i < 200 && sim->channelBytes(0).find("LOAD_PROJECT(0)\r") == std::string::npos; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        controller->setCancel(1);
      });
    }
    ProgramLoader loader(*controller, nullptr);
    EXPECT_EQ(loader.loadProgram(path), r.result);
    EXPECT_EQ(loader.errorWord(), r.error);
    if (canceller.joinable()) canceller.join();
    SimStore store = sim->store();
    EXPECT_EQ(store.programs.count("prog") == 1, r.stored);
    if (r.stored) {
      // Line breaks are dropped and the empty last line adds nothing: "PRINT 1\nPRINT 2\n\n" is
      // stored as "PRINT 1PRINT 2".
      EXPECT_EQ(store.programs["prog"], "PRINT 1PRINT 2");
    }
    // The last bytes may still be on their way to the simulator.
    for (int i = 0; i < 400 && !r.silent && !endsWithEot(sim->channelBytes(0)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string wire = sim->channelBytes(0);
    if (!r.silent) {
      // The name has no folder; EOT follows even a refused block.
      EXPECT_NE(wire.find("\x01prog\x1c" "0\x03" + crc3(CrcEngine::crc16("prog\x1c" "0")) + "\x02"), std::string::npos);
      ASSERT_FALSE(wire.empty());
      EXPECT_EQ(wire.back(), '\x04');
    }
    // Each row builds its own simulator and controller; both are released here so the next connect
    // starts clean.
    controller.reset();
    sim->stop();
  }
  // No row shows a message box: even the refused and cancelled loads report only through their
  // return value and errorWord.
  EXPECT_TRUE(hooks.boxes.empty());
}

// In multiplexed mode the load command goes on the line channel 8 and the
// blocks on the selected channel, ESC '/' first.
TEST_F(LoaderTest, ProgramLoadInMultiplexedMode) {
  // A ".txt" file goes out with type 3, seen in the "\x1c" "3" of the header checked below.
  const std::string path = writeFile("mpe.txt", "X=1\nY=2\n");
  connect();
  // MPE(1) is sent on channel 0 while still in normal mode; only then is the controller switched
  // to multiplexed mode.
  ASSERT_EQ(controller->write(0, "MPE(1)\r", 7), 1);
  controller->setChannelMode(kMultiplexedMode, 0);
  EXPECT_EQ(ProgramLoader(*controller, nullptr).loadProgram(path), 1);
  EXPECT_EQ(sim->store().programs["mpe"], "X=1Y=2");
  EXPECT_EQ(sim->channelBytes(8), "LOAD_PROJECT(1)\n\x14");
  // Channel -1 is read here as the selected channel; its bytes end with EOT once the loader is
  // done.
  for (int i = 0; i < 400 && !endsWithEot(sim->channelBytes(-1)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // rawReceived holds the bytes before they are split into channels, where the ESC '/' prefix is
  // still visible.
  const std::string raw = sim->rawReceived();
  EXPECT_NE(raw.find("\x1b/\x01mpe\x1c" "3\x03"), std::string::npos);
  const std::string selected = sim->channelBytes(-1);
  ASSERT_FALSE(selected.empty());
  EXPECT_EQ(selected.back(), '\x04');
}

// None of these files exists and nothing reaches channel 0, so the type is judged from the name
// before the file is opened or the controller is addressed; "a.b/noext" shows that a dot in the
// folder does not count.
TEST_F(LoaderTest, InvalidProgramTypesAreRefusedAtOnce) {
  connect();
  for (const char* name : {"prog.doc", "noext", "a.b/noext"}) {
    hooks.boxes.clear();
    EXPECT_EQ(ProgramLoader(*controller, nullptr).loadProgram(dir.file(name)), 0) << name;
    EXPECT_EQ(hooks.boxes, std::vector<std::string>{"Invalid file type"});
  }
  EXPECT_EQ(sim->channelBytes(0), "");
}

// The project lists programs under [Programs] with numbered keys, here with a gap, and their types
// under [ProgramType]; readProjectFile turns them into load entries in key order.
TEST_F(LoaderTest, ProjectLoadsItsProgramsInKeyOrder) {
  const std::string project = writeFile("job.prj",
                                        "[Programs]\r\nProgram00=MAIN\r\nProgram02=SUB\r\n"
                                        "[ProgramType]\r\nMAIN=0\r\nSUB=3\r\n");
  writeFile("MAIN.bas", "A\nB\n");
  writeFile("SUB.txt", "C\n");
  const ProjectEntries entries = readProjectFile(project);
  EXPECT_EQ(entries.entries, (std::vector<std::string>{loadEntry("MAIN", 0), loadEntry("SUB", 3)}));
  // No program has type 1, so no key is asked for.
  EXPECT_FALSE(entries.needsKey);

  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);  // project programs are found beside the caller
  // A NAK on the first block ends the whole project: nothing is stored and exactly one abort box
  // is shown.
  for (bool nak : {false, true}) {
    SCOPED_TRACE(nak);
    hooks.boxes.clear();
    ControllerSimOptions options;
    options.programNak = nak;
    connect(options);
    EXPECT_EQ(ProgramLoader(*controller, nullptr).loadProject(project), nak ? 0 : 1);
    const SimStore store = sim->store();
    const std::string wire = sim->channelBytes(0);
    EXPECT_EQ(wire.find("PROJECT_KEY"), std::string::npos);
    // The first block follows the load command directly, after a single "\x08" byte.
    EXPECT_NE(wire.find("LOAD_PROJECT(0)\r\x08\x01MAIN"), std::string::npos);
    if (nak) {
      EXPECT_EQ(hooks.boxes, std::vector<std::string>{"Operation aborted by motion controller"});
      EXPECT_TRUE(store.programs.empty());
    } else {
      EXPECT_TRUE(hooks.boxes.empty());
      EXPECT_EQ(store.programs.at("MAIN"), "AB");
      EXPECT_EQ(store.programs.at("SUB"), "C");
      // The progress text ends up listing the files found, each with its extension and a line
      // break.
      EXPECT_EQ(hooks.text, "MAIN.bas\nSUB.txt\n");
    }
    controller.reset();
    sim->stop();
  }
  // A program of type 1 needs the key; a host that gives none ends the load.
  const std::string keyed = writeFile("keyed.prj", "[Programs]\nProgram00=ENC\n[ProgramType]\nENC=1\n");
  EXPECT_TRUE(readProjectFile(keyed).needsKey);
  connect();
  // With no key from the host the load fails before any dialogue: only a lone CR reaches the
  // simulator.
  EXPECT_EQ(ProgramLoader(*controller, nullptr).loadProject(keyed), 0);
  eventually([&] { return sim->channelBytes(0) == "\r"; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // and nothing follows
  EXPECT_EQ(sim->channelBytes(0), "\r");
  ASSERT_EQ(::chdir(old), 0);
}

// Encrypted programs need the project key: the controller's PROJECT_KEY
// dialogue on channel 0 (also in multiplexed mode) before LOAD_PROJECT.
TEST_F(LoaderTest, ProjectKeyDialogue) {
  // ENC has type 1, so the key dialogue is needed; MAIN in the same project shows that the
  // remaining programs load after it.
  const std::string project = writeFile("keyed.prj",
                                        "[Programs]\nProgram00=ENC\nProgram01=MAIN\n"
                                        "[ProgramType]\nENC=1\nMAIN=0\n");
  // The encrypted program's lines are sent as they stand: the store must hold the two copies
  // joined without their line breaks.
  const std::string encrypted = "#9f3a!Qz/x7~ENC-BODY";
  writeFile("ENC.enc", encrypted + "\n" + encrypted + "\n");
  writeFile("MAIN.bas", "A=1\nB=2\n");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  // simKey is the key the simulator accepts, "" meaning it has none.
  struct Row {
    const char* name;
    std::string simKey, hostKey;  // host "": the host gives none
    bool multiplexed;
    int result;
    std::vector<std::string> boxes;
  } rows[] = {
      {"right key", "s3cret", "s3cret", false, 1, {}},
      {"right key, multiplexed", "s3cret", "s3cret", true, 1, {}},
      {"wrong key", "s3cret", "s3cre", false, 0, {"Error setting project key"}},
      {"controller without keys", "", "s3cret", false, 0, {"Error setting project key"}},
      {"line break in the key", "s3cret", "s3\rcret", false, 0, {"Error setting project key"}},
      {"no key given", "s3cret", "", false, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    hooks.boxes.clear();
    hooks.key = r.hostKey;
    ControllerSimOptions options;
    options.projectKey = r.simKey;
    connect(options);
    if (r.multiplexed) {
      ASSERT_EQ(controller->write(0, "MPE(1)\r", 7), 1);
      controller->setChannelMode(kMultiplexedMode, 0);
      // Waits up to 2 s for the simulator to switch, so the dialogue does not start before it.
      for (int i = 0; i < 400 && !sim->multiplexed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Only sleeps taken during this row's load are searched below.
    const size_t sleepsBefore = clock.sleeps().size();
    EXPECT_EQ(ProgramLoader(*controller, nullptr).loadProject(project), r.result);
    EXPECT_EQ(hooks.boxes, r.boxes);
    // The pause after the first CR runs on the controller's clock.
    const std::vector<Clock::Ms> sleeps = clock.sleeps();
    EXPECT_NE(std::find(sleeps.begin() + static_cast<long>(sleepsBefore), sleeps.end(), std::chrono::milliseconds(500)),
              sleeps.end());

    const SimStore store = sim->store();
    // The simulator marks the key accepted only on the rows that load.
    EXPECT_EQ(store.projectKeyAccepted, r.result == 1);
    const std::string wire = sim->channelBytes(0);
    if (r.result == 1) {
      EXPECT_EQ(store.programs.at("ENC"), encrypted + encrypted);
      EXPECT_EQ(store.programs.at("MAIN"), "A=1B=2");
      const std::string dialogue = "PROJECT_KEY\r" + r.hostKey + "\r";
      // In normal mode the key dialogue and the load command share channel 0; in multiplexed mode
      // the load command moves to channel 8 and only the dialogue stays on channel 0.
      EXPECT_NE(wire.find(r.multiplexed ? dialogue : dialogue + "LOAD_PROJECT(0)\r"), std::string::npos) << wire;
      EXPECT_EQ(sim->channelBytes(8), r.multiplexed ? "LOAD_PROJECT(1)\n\x14" : "");
    } else {
      EXPECT_TRUE(store.programs.empty());
      // Refused before the load command; without a usable key nothing of the dialogue goes out.
      const bool dialogue = !r.hostKey.empty() && r.hostKey.find('\r') == std::string::npos;
      const std::string sent =
          dialogue ? "\rPROJECT_KEY\r" + std::string(r.simKey.empty() ? "" : r.hostKey + "\r") : std::string("\r");
      eventually([&] { return sim->channelBytes(0) == sent; });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // and nothing follows
      EXPECT_EQ(sim->channelBytes(0), sent);
    }
    controller.reset();
    sim->stop();
  }
  ASSERT_EQ(::chdir(old), 0);
}

// The simulated controller refuses an encrypted program until the key was given.
TEST(SimulatedController, EncryptedProgramNeedsTheKey) {
  // Drives the simulator's state machine directly, without sockets: each receive returns what the
  // controller would echo and answer.
  ControllerSimOptions options;
  options.projectKey = "k";
  const std::string entry = loadEntry("ENC", 1);
  const std::string header = "\x01" + entry + "\x03" + crc3(CrcEngine::crc16(entry)) + "\x02";
  SimController sim;
  EXPECT_EQ(sim.receive("LOAD_PROJECT(0)\r", options), "LOAD_PROJECT(0)\r\n\x05");
  // Before the key is given, the header of a type 1 entry is refused with NAK.
  EXPECT_EQ(sim.receive("\x08" + header, options), "\x15");
  EXPECT_EQ(sim.receive("\x04", options), "");
  EXPECT_EQ(sim.receive("PROJECT_KEY\r", options), "PROJECT_KEY\r\nEnter project key: ");
  // A wrong key gets an error line and the prompt back, and leaves the key unaccepted.
  EXPECT_EQ(sim.receive("x\r", options), "x\r\nInvalid project key\r\n>>");
  EXPECT_EQ(sim.receive("PROJECT_KEY\rk\r", options), "PROJECT_KEY\r\nEnter project key: k\r\n>>");
  EXPECT_TRUE(sim.store.projectKeyAccepted);
  // After the key, the same header is acknowledged.
  EXPECT_EQ(sim.receive("LOAD_PROJECT(0)\r\x08" + header, options), "LOAD_PROJECT(0)\r\n\x05\x06");
  sim.resetSession();  // a new connection must give the key again
  EXPECT_FALSE(sim.store.projectKeyAccepted);
}

// The system load's texts for the sections it sends.
std::string sectionLog(const std::string& name, uint32_t address, size_t words) {
  // Builds the header, then one mark per progress step: m is words per sixteenth, and for each j
  // from 2 that is a multiple of m a mark is added, at most 15, every fourth one a "|". For 16
  // words m is 1 and j runs 2..15, giving "..|...|...|..." between the outer bars; for 2 words m
  // is 0 and the result is "||".
  char head[96];
  std::snprintf(head, sizeof head, "load section %s [0x%x:0x%zx] ", name.c_str(), address, words);
  std::string out = std::string(head) + "|";
  const size_t m = words / 16;
  for (size_t j = 2; j <= words; ++j) {
    if (m != 0 && j % m == 0 && j / m <= 15) out += (j / m) % 4 == 0 ? "|" : ".";
  }
  return out + "|\r\n";
}

// The dialogue the loader logs after opening the COFF file, up to the first section line.
const char kPreamble[] =
    "LOADSYSTEM\r\nWARNING: This will stop the controller\r\nContinue [Y/N] ? "
    "Y\b\r\nSystem will shut down in 5 seconds.\r\nWait ......\r\n";

// One .text section of two words at 0x100; the load must return 1 and leave the controller in
// normal mode.
TEST_F(LoaderTest, SystemLoadWorkedExample) {
  connect();
  const std::string path =
      writeFile("sys.out", buildCoff({{".text", 0x100, {0x44332211, 0x88776655}}}));
  // A prompt left from earlier must not spoil the echo of the command.
  sim->sendOnChannel(0, "\r\n>>");
  // The pause lets the stale prompt arrive before the loader starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SystemSoftwareLoader loader(*controller, path, nullptr);
  EXPECT_EQ(loader.run(), 1);
  const std::string wire = sim->channelBytes(0);
  // Everything after the answer "Y\r" is the binary load.
  const size_t at = wire.find("Y\r");
  ASSERT_NE(at, std::string::npos);
  // Trace: 00 00 00 02 is the word count, 00 00 01 00 the address 0x100, then both words most
  // significant byte first, and four zero bytes end the load.
  EXPECT_EQ(wire.substr(at + 2), std::string("\0\0\0\x02\0\0\x01\0\x44\x33\x22\x11\x88\x77\x66\x55\0\0\0\0", 20));
  // The checksum is the 32-bit sum of the words sent: 0x44332211 + 0x88776655 = 0xCCAA8866.
  EXPECT_EQ(loader.checksum(), 0xCCAA8866u);
  const std::string log = loader.log();
  const std::string expected = "COFF file " + path + " opened\r\n" + kPreamble + sectionLog(".text", 0x100, 2);
  EXPECT_EQ(log.substr(0, expected.size()), expected);
  EXPECT_NE(log.find(";checksum = 0xccaa8866]\r\n", expected.size()), std::string::npos) << log;
  // The Done line starts right where the section lines end; the checksum text found above lies
  // within that same line.
  EXPECT_EQ(log.rfind("Done [duration = 00:00:00:", expected.size()), expected.size()) << log;
  const SimStore store = sim->store();
  EXPECT_TRUE(store.systemLoadEnded);
  EXPECT_EQ(store.sections.at(0x100), (std::vector<uint32_t>{0x44332211, 0x88776655}));
  EXPECT_EQ(controller->channelMode(), kNormalMode);
  int seconds = 0;
  // Counts one-second sleeps on the fake clock; no real time passes.
  for (auto ms : clock.sleeps()) seconds += ms.count() == 1000;
  EXPECT_EQ(seconds, 6);  // the restart wait, on the fake clock
  // The last progress report is 100 percent.
  EXPECT_EQ(hooks.percents.back(), 100);
}

TEST_F(LoaderTest, SystemLoadSectionsMarksAndChecksum) {
  connect();
  // Each plan gives a name, an address, words and optionally flags; "skipped" has flags 0 and must
  // be neither sent nor logged.
  std::vector<uint32_t> w16(16), w32(32), w1{7};
  for (uint32_t i = 0; i < 32; ++i) w32[i] = 0x01010101u * i;
  for (uint32_t i = 0; i < 16; ++i) w16[i] = 1000 + i;
  const std::string path = writeFile("sys.out", buildCoff({{"first", 0x10, w16},
                                                           {"skipped", 0x20, {1, 2}, 0x0000},
                                                           {"long", 0x30, w32},
                                                           {"one", 0x40, w1}}));
  SystemSoftwareLoader loader(*controller, path, nullptr);
  EXPECT_EQ(loader.run(), 1);
  const std::string expected = "COFF file " + path + " opened\r\n" + kPreamble + sectionLog("first", 0x10, 16) +
                               sectionLog("long", 0x30, 32) + sectionLog("one", 0x40, 1);
  EXPECT_EQ(loader.log().substr(0, expected.size()), expected);
  // 16 marks for 16 words (the first "|", 14 marks, the closing "|").
  EXPECT_EQ(sectionLog("first", 0x10, 16), "load section first [0x10:0x10] |..|...|...|...|\r\n");
  // The expected checksum takes only the last two words of "first", every word of "long" and the
  // single word of "one"; "skipped" adds nothing.
  uint32_t sum = w16[14] + w16[15] + 7;
  for (uint32_t w : w32) sum += w;
  EXPECT_EQ(loader.checksum(), sum);
  const SimStore store = sim->store();
  // The skipped section's address never reaches the simulator.
  EXPECT_EQ(store.sections.count(0x20), 0u);
  EXPECT_EQ(store.sections.at(0x30), w32);
  EXPECT_TRUE(store.systemLoadEnded);
}

TEST_F(LoaderTest, SystemLoadFailures) {
  // 40 words give 160 data bytes after the 8 bytes of size and address.
  std::vector<uint32_t> words(40);
  for (uint32_t i = 0; i < 40; ++i) words[i] = 0xA0A0A0A0u + i;
  const std::string good = buildCoff({{".text", 0x200, words}});
  // wrongEchoAt picks the byte at which the simulator echoes something else, -1 for none. With
  // noWarning no warning prompt comes, and the loader then answers N.
  struct Row {
    const char* name;
    std::string image;
    long wrongEchoAt;
    bool noWarning;
    std::string error;  // the line before "Done"
  } rows[] = {
      {"first word", good, 8 + 1, false, "Error sending data address 0\r\n"},
      {"later word", good, 8 + 4 * 9 + 2, false, "Error sending data address 38\r\n"},
      {"size echo", good, 1, false, "Error sending section size\r\n"},
      {"no warning", good, -1, true, "Error sending LOAD_SYSTEM command\r\n"},
      {"too many sections", buildCoff(std::vector<CoffSectionPlan>(51, {"s", 0, {1}})), -1, false,
       "Error loading COFF file "},
      {"truncated", good.substr(0, good.size() - 3), -1, false, "Error loading COFF file "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ControllerSimOptions options;
    options.wrongEchoAt = r.wrongEchoAt;
    options.noWarning = r.noWarning;
    connect(options);
    const std::string path = writeFile("bad.out", r.image);
    SystemSoftwareLoader loader(*controller, path, nullptr);
    // Even a failed load returns 1; the failure shows only as the log line right before Done.
    EXPECT_EQ(loader.run(), 1);
    const std::string& log = loader.log();
    const size_t done = log.rfind("Done [duration = ");
    ASSERT_NE(done, std::string::npos) << log;
    const size_t line = log.rfind(r.error, done);
    ASSERT_NE(line, std::string::npos) << log;
    // The error line ends with CRLF and Done follows it at once.
    EXPECT_EQ(log.find("\r\n", line) + 2, done) << log;
    if (r.noWarning) {
      EXPECT_TRUE(eventually([&] { return sim->channelBytes(0).find("LOADSYSTEM\rN\r") != std::string::npos; }))
          << sim->channelBytes(0);
    }
    // Every failure path still returns the controller to normal mode.
    EXPECT_EQ(controller->channelMode(), kNormalMode);
    controller.reset();
    sim->stop();
  }
}

// 4000 words make the section long enough that the cancel lands while words are still being sent.
// The cancel is set on the first progress text of a section line that ends in '|'.
TEST_F(LoaderTest, CancelDuringTheWordsEndsWithoutDone) {
  connect();
  std::vector<uint32_t> words(4000, 0x11111111);
  const std::string path = writeFile("big.out", buildCoff({{".text", 0x100, words}}));
  Controller* c = controller.get();
  hooks.onProgress = [c](const std::string& text) {
    if (text.find("load section") != std::string::npos && text.back() == '|') c->setCancel(1);
  };
  SystemSoftwareLoader loader(*controller, path, nullptr);
  EXPECT_EQ(loader.run(), 1);
  // A cancelled load still returns 1 but writes no Done line, and the simulator never sees the
  // system load end.
  EXPECT_EQ(loader.log().find("Done"), std::string::npos) << loader.log();
  EXPECT_EQ(controller->channelMode(), kNormalMode);
  EXPECT_FALSE(sim->store().systemLoadEnded);
}

// Reads the lines a COFF check writes to its error stream.
std::string coffErrors(const std::string& bytes, bool* accepted) {
  // open_memstream gives a FILE whose output lands in a malloc'd buffer; text and size are valid
  // only after a flush or close, hence fclose before building out and free afterwards.
  char* text = nullptr;
  size_t size = 0;
  std::FILE* errors = open_memstream(&text, &size);
  *accepted = CoffImage::parse(bytes, "image", errors) != nullptr;
  std::fclose(errors);
  std::string out(text, size);
  std::free(text);
  return out;
}

// buildCoff lays out a 20-byte file header, 40 bytes per section table entry, then the data. So
// "one" is 20 + 40 + 12 = 72 bytes with its data at 0x3c; "data past end" cuts it to 71, and
// "table past end" stops at 40, inside the table.
TEST(CoffImage, ValidAndBrokenImages) {
  const std::string one = buildCoff({{".text", 0x100, {1, 2, 3}}});
  CoffSectionPlan outside{".data", 0x200, {1}};
  outside.offsetOverride = 0xFFFFFFF0u;  // 64-bit sums keep this outside
  CoffSectionPlan huge{".data", 0x200, {1}};
  huge.sizeOverride = 0x40000001u;  // 32-bit byte counts would wrap to 4
  CoffSectionPlan bss{".bss", 0x300, {}, 0x20, 0xFFFFFFF0u, 100};
  bss.flags = 0x80;  // not loadable: its data is never read
  // "optional past end" overwrites bytes 16 and 17, the little-endian optional header size, giving
  // 255, which runs past the file; "short header" stops at 19 bytes, one short of the file header.
  struct Row {
    const char* name;
    std::string bytes;
    bool accepted;
    std::string error;
  } rows[] = {
      {"one section", one, true, ""},
      {"optional header", buildCoff({{".text", 0x100, {1}}}, 0x0166, 28, 0x010B), true, ""},
      {"not loaded out of range", buildCoff({bss}), true, ""},
      {"empty file", "", false, "FILE HEADER truncated [FILE image, 0 bytes]\n\r"},
      {"short header", one.substr(0, 19), false, "FILE HEADER truncated [FILE image, 19 bytes]\n\r"},
      {"magic", buildCoff({}, 0x1234), false, "FILE HEADER magic number error [FILE 1234]\n\r"},
      {"51 sections", buildCoff(std::vector<CoffSectionPlan>(51, {"s", 0, {1}})), false,
       "Too many sections [FILE 51, LIMIT 50]\n\r"},
      {"optional magic", buildCoff({}, 0x0093, 28, 0x010B), false,
       "OPTIONAL FILE HEADER magic number error [FILE 010b]\n\r"},
      {"optional past end", buildCoff({}, 0x0093, 0).replace(16, 2, "\xFF\x00", 2), false,
       "OPTIONAL FILE HEADER truncated [SIZE 255]\n\r"},
      {"table past end", one.substr(0, 40), false, "SECTION TABLE truncated [SECTIONS 1, FILE 40 bytes]\n\r"},
      {"data past end", one.substr(0, one.size() - 1), false,
       "SECTION .text data outside the file [OFFSET 0x0000003c, WORDS 0x00000003, FILE 71 bytes]\n\r"},
      {"offset past end", buildCoff({outside}), false,
       "SECTION .data data outside the file [OFFSET 0xfffffff0, WORDS 0x00000001, FILE 64 bytes]\n\r"},
      {"size wraps", buildCoff({huge}), false,
       "SECTION .data data outside the file [OFFSET 0x0000003c, WORDS 0x40000001, FILE 64 bytes]\n\r"},
  };
  // Each row checks both the exact error text, which ends in "\n\r", and whether parse returned an
  // image.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    bool accepted = false;
    EXPECT_EQ(coffErrors(r.bytes, &accepted), r.error);
    EXPECT_EQ(accepted, r.accepted);
  }
  // A valid image may be parsed with stderr as the error stream, since the "one section" row shows
  // that nothing is written for it.
  std::unique_ptr<CoffImage> image = CoffImage::parse(one, "image", stderr);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->sections().size(), 1u);
  const CoffSection& s = image->sections()[0];
  EXPECT_EQ(s.name, ".text");
  // Word index 2 is the third word as stored, 3.
  EXPECT_EQ(image->word(s, 2), 3u);
  EXPECT_EQ(image->sentByte(s, 3), 1);  // word 0 goes out most significant byte first
  // Byte 0 of the same word is its most significant byte, 0.
  EXPECT_EQ(image->sentByte(s, 0), 0);
}

}  // namespace
}  // namespace plotdesk::controller::test
