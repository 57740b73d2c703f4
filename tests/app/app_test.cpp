/*
 * Tests startup planning, console window choice and command-line parsing as pure functions, then
 * runs plotdeskMain end to end through runMain, which captures the exit code, stdout and stderr.
 * Each AppMain test gets fresh temporary folders for home and for XDG_RUNTIME_DIR. AppHooks
 * replace the chooser and the window, so headless and chooser paths can be followed without a
 * display. Exit codes checked here: 0 for success, 1 for a refused instance or an unreadable
 * settings file, 2 for a usage or value error, and 3 when a window cannot be run with empty hooks.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <sstream>

#include "app/app_main.h"
#include "app/commands.h"
#include "app/command_line.h"
#include "app/startup.h"
#include "config/settings_store.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/single_instance.h"
#include "tests/support/temp_dir.h"

namespace plotdesk {
namespace {

// Argument order is language, mutex flag, lock flag, locked program id, console type, mode
// override and headless. The defaults give console type 0, no override and a windowed start.
StartupInputs inputs(int lang, int mutex, int locked, int lockedId, int macType = 0,
                     std::optional<int> mode = std::nullopt, bool headless = false) {
  StartupInputs in;
  in.languageId = lang;
  in.softwareMutex = mutex;
  in.lockedSelPrg = locked;
  in.lockedSelPrgId = lockedId;
  in.controlMacType = macType;
  in.modeOverride = mode;
  in.headless = headless;
  return in;
}

TEST(Startup, DecisionTable) {
  struct Case {
    const char* name;
    StartupInputs in;
    bool chooser;
    std::optional<WindowChoice> window;
    int language;
    bool mutex;
    bool error;
  };
  const WindowChoice server{WindowKind::MainWindow, 102, true, OperatingMode::Server};
  const WindowChoice demo{WindowKind::MainWindow, 102, false, OperatingMode::Demo};
  const WindowChoice client{WindowKind::ClientWindow, 173, true, OperatingMode::Client};
  const WindowChoice console175{WindowKind::Console, 175, true, OperatingMode::Control};
  // Worked rows: lock flag 1 with id 2 opens the server window without the chooser, but flag 2 or
  // id 0 still shows the chooser. Languages 7 and -1 fall back to 0 while 6 is kept, and only a
  // mutex flag of exactly 1 turns on the single-instance check.
  const Case cases[] = {
      {"defaults show the chooser", inputs(0, 1, 0, 2), true, std::nullopt, 0, true, false},
      {"locked demo still shows it", inputs(0, 1, 1, 0), true, std::nullopt, 0, true, false},
      {"locked server", inputs(0, 1, 1, 2), false, server, 0, true, false},
      {"locked 4 is demo", inputs(0, 1, 1, 4), false, demo, 0, true, false},
      {"locked client", inputs(0, 1, 1, 1), false, client, 0, true, false},
      {"lock flag 2 is not 1", inputs(0, 1, 2, 2), true, std::nullopt, 0, true, false},
      {"language 7 is English", inputs(7, 1, 0, 2), true, std::nullopt, 0, true, false},
      {"language -1 is English", inputs(-1, 1, 0, 2), true, std::nullopt, 0, true, false},
      {"language 6", inputs(6, 1, 0, 2), true, std::nullopt, 6, true, false},
      {"mutex 0 off", inputs(0, 0, 0, 2), true, std::nullopt, 0, false, false},
      {"mutex 2 off", inputs(0, 2, 0, 2), true, std::nullopt, 0, false, false},
      {"--mode skips", inputs(0, 1, 0, 2, 2, 3, true), false, console175, 0, true, false},
      {"headless needs a mode", inputs(0, 1, 0, 2, 0, std::nullopt, true), false, std::nullopt, 0, true, true},
      {"headless locked", inputs(0, 1, 1, 2, 0, std::nullopt, true), false, server, 0, true, false},
  };
  // Each field is checked on its own and tagged with the row name, so a failure names both the row
  // and the field.
  for (const auto& c : cases) {
    StartupPlan p = planStartup(c.in);
    EXPECT_EQ(p.showChooser, c.chooser) << c.name;
    EXPECT_EQ(p.window, c.window) << c.name;
    EXPECT_EQ(p.languageId, c.language) << c.name;
    EXPECT_EQ(p.singleInstance, c.mutex) << c.name;
    EXPECT_EQ(!p.error.empty(), c.error) << c.name;
  }
}

TEST(Startup, ConsoleVariants) {
  // In mode 3, console types 0, 1 and 2 pick their own resources, and unknown type 9 falls back to
  // the resource of type 0.
  const std::pair<int, int> cases[] = {{0, 164}, {1, 174}, {2, 175}, {9, 164}};
  for (auto [type, resource] : cases) EXPECT_EQ(windowFor(3, type).resource, resource) << type;
}

TEST(CommandLine, Parsing) {
  // Mode names are turned into numbers here: "server" becomes 2.
  auto cl = parseCommandLine({"--home", "/h", "--mode", "server", "--headless"});
  EXPECT_EQ(cl.home, "/h");
  EXPECT_EQ(cl.mode, 2);
  EXPECT_TRUE(cl.headless);
  EXPECT_TRUE(cl.error.empty());
  // The "--home=/h" form also works. The first non-option word starts the command, and every word
  // after it, options included, is kept as given.
  cl = parseCommandLine({"--home=/h", "dispose", "a.plt", "--out", "/o"});
  EXPECT_EQ(cl.command, (std::vector<std::string>{"dispose", "a.plt", "--out", "/o"}));
  // Refused inputs: an unknown mode name, --home with no value, an unknown option and a leading
  // word that is not taken as a command.
  const std::vector<std::vector<std::string>> bad = {
      {"--mode", "fast"}, {"--home"}, {"--frobnicate"}, {"launch"}};
  for (const auto& args : bad) EXPECT_FALSE(parseCommandLine(args).error.empty()) << args[0];
}

struct RunResult {
  int code;
  std::string out, err;
};

// With default hooks, plotdeskMain runs with empty AppHooks.
RunResult runMain(const std::vector<std::string>& args, const AppHooks& hooks = {}) {
  std::ostringstream out, err;
  int code = plotdeskMain(args, hooks, out, err);
  return {code, out.str(), err.str()};
}

class AppMain : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1); }
  test::TempDir runtime;
  test::TempDir home;
};

// The home folder does not exist yet, so --init must create it and its subfolders. It then prints
// the home path with a trailing slash.
TEST_F(AppMain, InitAndConfigCommands) {
  std::string h = home.file("station");
  RunResult r = runMain({"--home", h, "--init"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, h + "/\n");
  EXPECT_TRUE(folderExists(h + "/Watcher_Folder"));
  EXPECT_TRUE(folderExists(h + "/BackupFile_Folder"));

  EXPECT_EQ(runMain({"--home", h, "config", "get", "QR_Split_Page", "Page_Width"}).out, "1200.000000\n");
  ASSERT_TRUE(iniRemoveKey(h + "/QR_DataConfig.ini", "QR_Split_Page", "Page_Width"));
  // Once the key is removed, "get" reports 1500 instead of the 1200 that --init wrote.
  EXPECT_EQ(runMain({"--home", h, "config", "get", "QR_Split_Page", "Page_Width"}).out, "1500.000000\n");
  // Refused values change nothing (the value table is in ConfigSetTakesOnlyAllowedValues).
  EXPECT_EQ(runMain({"--home", h, "config", "set", "QR_OptionSet", "Locked_SelPrgID", "abc"}).code, 2);
  EXPECT_EQ(runMain({"--home", h, "config", "get", "QR_OptionSet", "Locked_SelPrgID"}).out, "2\n");
  // A value written straight into the file bypasses the checks that "set" applies.
  ASSERT_TRUE(iniWrite(h + "/QR_DataConfig.ini", "QR_OptionSet", "Locked_SelPrgID", "abc"));
  // Section and key are matched without regard to case, and the stored text that is not a number
  // reads back as 0.
  EXPECT_EQ(runMain({"--home", h, "config", "get", "qr_optionset", "locked_selprgid"}).out, "0\n");
  EXPECT_EQ(runMain({"--home", h, "config", "set", "QR_OptionSet", "Watcher_Filter", std::string(300, 'f')}).code, 2);
  EXPECT_EQ(runMain({"--home", h, "config", "get", "QR_OptionSet", "Watcher_Filter"}).out, "*.plt;*.HPG;\n");
  // A trailing unit makes the number invalid, while the bare number is accepted and SettingsStore
  // reads it back.
  EXPECT_EQ(runMain({"--home", h, "config", "set", "QR_Split_Page", "Page_Length", "1750.5mm"}).code, 2);
  EXPECT_EQ(runMain({"--home", h, "config", "set", "QR_Split_Page", "Page_Length", "1750.5"}).code, 0);
  EXPECT_EQ(SettingsStore(h).Page_Length(), 1750.5);

  RunResult unknown = runMain({"--home", h, "config", "get", "QR_Main", "Nope"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("Nope"), std::string::npos);
  EXPECT_EQ(runMain({"--home", h, "config", "get", "QR_Split_Page", "Need_ExtraPage"}).code, 2);
  EXPECT_EQ(runMain({"--home", h, "config", "frob"}).code, 2);
  // "list" prints one "[section] key=value" line per setting. Folder paths are expanded under
  // home, and doubles are shown with six decimals.
  RunResult list = runMain({"--home", h, "config", "list"});
  EXPECT_NE(list.out.find("[QR_Main] Watcher_Dir=" + h + "/Watcher_Folder\n"), std::string::npos);
  EXPECT_NE(list.out.find("[QR_ReceiptSet] AxisXAvoidance=2000.000000\n"), std::string::npos);
}

// "config set" refuses anything its key does not allow, with exit code 2, a
// message naming key and value, and the settings file byte for byte as before.
TEST_F(AppMain, ConfigSetTakesOnlyAllowedValues) {
  std::string h = home.path();
  const std::string data = h + "/QR_DataConfig.ini";
  ASSERT_EQ(runMain({"--home", h, "--init"}).code, 0);
  struct Case {
    const char* section;
    const char* key;
    std::string value;
    const char* stored;  // nullptr: refused
  };
  // Ports must be whole numbers from 0 to 65535 with no trailing text. Doubles refuse nan, inf and
  // a comma decimal. Transfer_Type refuses 99 but takes 7, and an over-long folder path is
  // refused.
  const Case cases[] = {
      {"QR_Modbus", "Ethernet_Port", "abc", nullptr},
      {"QR_Modbus", "Ethernet_Port", "70000", nullptr},
      {"QR_Modbus", "Ethernet_Port", "-5", nullptr},
      {"QR_Modbus", "Ethernet_Port", "12abc", nullptr},
      {"QR_Split_Page", "Page_Width", "nan", nullptr},
      {"QR_Split_Page", "Page_Width", "inf", nullptr},
      {"QR_Split_Page", "Page_Width", "1,5", nullptr},
      {"QR_TransferType", "Transfer_Type", "99", nullptr},
      {"QR_Modbus", "Ethernet_IP", "not an ip", nullptr},
      {"QR_Main", "Watcher_Dir", std::string(300, 'w'), nullptr},
      {"QR_Modbus", "Ethernet_Port", "23", "23"},
      {"QR_Split_Page", "Page_Width", "1500.5", "1500.500000"},
      {"QR_Modbus", "Ethernet_IP", "127.0.0.1", "127.0.0.1"},
      {"QR_TransferType", "Transfer_Type", "7", "7"},
  };
  for (const auto& c : cases) {
    // The snapshot is taken on every pass, because accepted rows change the file.
    const std::string before = *readFile(data);
    RunResult r = runMain({"--home", h, "config", "set", c.section, c.key, c.value});
    if (c.stored) {
      EXPECT_EQ(r.code, 0) << c.key << " " << c.value << ": " << r.err;
      EXPECT_EQ(runMain({"--home", h, "config", "get", c.section, c.key}).out, std::string(c.stored) + "\n");
      continue;
    }
    EXPECT_EQ(r.code, 2) << c.key << " " << c.value;
    // An rfind at position 0 returning 0 means the message starts with the prefix.
    EXPECT_EQ(r.err.rfind("plotdesk: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.key), std::string::npos) << r.err;
    // The refused value must appear in the message inside double quotes.
    EXPECT_NE(r.err.find("\"" + c.value + "\""), std::string::npos) << r.err;
    EXPECT_EQ(*readFile(data), before) << c.key << " " << c.value;
  }
  RunResult port = runMain({"--home", h, "config", "set", "QR_Modbus", "Ethernet_Port", "70000"});
  EXPECT_EQ(port.err, "plotdesk: QR_Modbus Ethernet_Port: \"70000\" is not allowed (a whole number from 0 to 65535)\n");
  EXPECT_TRUE(port.out.empty());

  // A settings file that is no INI file is reported and never overwritten.
  const std::string garbage("\0\x01\x02junk", 7);
  ASSERT_TRUE(writeFileAtomic(data, garbage));
  RunResult bad = runMain({"--home", h, "config", "set", "QR_Modbus", "Ethernet_Port", "24"});
  // Code 1, not 2: the file cannot be read at all, which differs from a value being refused.
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find(data), std::string::npos) << bad.err;
  EXPECT_EQ(*readFile(data), garbage);
}

TEST_F(AppMain, HeadlessStartUpPaths) {
  std::string h = home.path();
  // Headless with no lock and no --mode ends with code 2 and a message that points to --mode.
  RunResult noMode = runMain({"--home", h, "--headless"});
  EXPECT_EQ(noMode.code, 2);
  EXPECT_NE(noMode.err.find("--mode"), std::string::npos);
  // With empty hooks no window can be run, so the client start ends with code 3 and names the
  // client window.
  RunResult unavailable = runMain({"--home", h, "--headless", "--mode", "client"});
  EXPECT_EQ(unavailable.code, 3);
  EXPECT_NE(unavailable.err.find("Client window"), std::string::npos);

  AppHooks hooks;
  WindowChoice seen;
  // By the time the window runs, liveMode() already matches the live flag of the chosen window.
  hooks.runWindow = [&](const WindowChoice& c, bool headless, const std::string&) {
    seen = c;
    EXPECT_TRUE(headless);
    EXPECT_EQ(liveMode(), c.live);
    return 0;
  };
  EXPECT_EQ(runMain({"--home", h, "--headless", "--mode", "demo"}, hooks).code, 0);
  EXPECT_EQ(seen.mode, OperatingMode::Demo);
  // The settings still hold 2, the value written at first start.
  EXPECT_EQ(SettingsStore(h).Locked_SelPrgID(), 2);  // --mode stores nothing
}

// Commands come from one table: unknown words are a usage error, a command
// this build lacks says so, and a present one gets the words after its name.
TEST_F(AppMain, CommandTable) {
  std::vector<std::string> seen;
  CommandRunner echo = [&](const std::vector<std::string>& a, const std::string&, std::ostream& out, std::ostream&) {
    seen = a;
    out << "ran\n";
    return kExitOk;
  };
  // Giving nullptr for the second runner makes "send" a command this build lacks.
  const auto table = commandTable(echo, nullptr);
  std::ostringstream out, err;
  // The runner gets only the words after the command name.
  EXPECT_EQ(runCommand(table, {"dispose", "a.plt", "--out", "o"}, home.slash(), out, err), kExitOk);
  EXPECT_EQ(seen, (std::vector<std::string>{"a.plt", "--out", "o"}));
  EXPECT_EQ(runCommand(table, {"send", "a.plt"}, home.slash(), out, err), kExitUnavailable);
  EXPECT_EQ(runCommand(table, {"frob"}, home.slash(), out, err), kExitUsage);
  // Both refusals go to the same stream, one line each, in call order.
  EXPECT_EQ(err.str(), "plotdesk: the 'send' command is not available in this build\nplotdesk: unknown command 'frob'\n");
  for (const Command& c : table) EXPECT_FALSE(c.usage.empty()) << c.name;
}

// A settings file that is no settings file is said once, on stderr, whatever runs.
TEST_F(AppMain, DamagedSettingsFileIsReported) {
  std::string h = home.file("station");
  ASSERT_EQ(runMain({"--home", h, "--init"}).code, 0);
  ASSERT_TRUE(writeFileAtomic(h + "/QR_DataConfig.ini", std::string("\0\x01\x02garbage", 10)));
  RunResult r = runMain({"--home", h, "config", "get", "QR_TransferType", "Transfer_Type"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "4\n");  // the factory value stands in
  EXPECT_EQ(r.err.rfind("plotdesk: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("QR_DataConfig.ini"), std::string::npos) << r.err;
  // A single newline on stderr means the damage is reported exactly once, not once per key read.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  // A different command reports the same single line.
  EXPECT_EQ(runMain({"--home", h, "config", "get", "QR_Main", "Watcher_Dir"}).err, r.err);
}

TEST_F(AppMain, ChooserDecidesTheWindow) {
  std::string h = home.path();
  AppHooks hooks;
  int windows = 0;
  hooks.runWindow = [&](const WindowChoice& c, bool, const std::string&) {
    ++windows;
    EXPECT_EQ(c.mode, OperatingMode::Server);
    return 0;
  };
  // A chooser that returns no choice stands for closing the chooser: the run ends with code 0 and
  // no window.
  hooks.runChooser = [](const std::string&) -> std::optional<int> { return std::nullopt; };
  EXPECT_EQ(runMain({"--home", h}, hooks).code, 0);
  EXPECT_EQ(windows, 0);  // "Close" ends the program
  // Choice 2 opens the server window, the same mode that locked id 2 opens in the decision table.
  hooks.runChooser = [](const std::string&) -> std::optional<int> { return 2; };
  EXPECT_EQ(runMain({"--home", h}, hooks).code, 0);
  EXPECT_EQ(windows, 1);
}

TEST_F(AppMain, SecondInstanceIsRefusedLoudly) {
  std::string h = home.path();
  // This instance holds the "plotdesk" name for the rest of the test, so the next run finds it
  // taken.
  SingleInstance first;
  ASSERT_TRUE(*first.acquire("plotdesk"));
  RunResult second = runMain({"--home", h, "--headless", "--mode", "server"});
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("another instance"), std::string::npos);
  ASSERT_TRUE(SettingsStore(h).set_SoftwareMutex(0));
  // With SoftwareMutex at 0 the check is skipped, and the run reaches the window step, which ends
  // with code 3 under empty hooks.
  EXPECT_EQ(runMain({"--home", h, "--headless", "--mode", "server"}).code, 3);  // passes the check
}

TEST_F(AppMain, MissingTranslationFallsBackWithOneWarning) {
  std::string h = home.path();
  ASSERT_TRUE(SettingsStore(h).set_Program_LanguageID(5));
  // Points the data folder at a path that does not exist, so the translation file for language 5
  // cannot be found.
  setenv("PLOTDESK_DATA_DIR", home.file("nodata").c_str(), 1);
  RunResult r = runMain({"--home", h, "--headless", "--mode", "server"});
  // Unset right after the run, so that later tests do not see it.
  unsetenv("PLOTDESK_DATA_DIR");
  // Code 3 shows the run went on to the window step despite the missing translation, and the
  // warning names the file it looked for.
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("QKPlotmover_Slovenia.ini"), std::string::npos);
}

}  // namespace
}  // namespace plotdesk
