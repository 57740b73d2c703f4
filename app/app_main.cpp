/*
 * Runs the program's start-up in a fixed order. Command-line errors, help and version are answered
 * before any files are touched. Then the program folder is prepared, and --init or a sub-command
 * ends the run there. Otherwise the settings feed planStartup(), the single-instance lock and the
 * language are taken, and the window comes from the plan or from the chooser hook before the
 * window hook runs it.
 */
#include "app/app_main.h"

#include "app/command_line.h"
#include "app/commands.h"
#include "config/settings_store.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "platform/single_instance.h"
#include "ui/mode_chooser.h"
#include "ui/strings.h"

namespace plotdesk {

namespace {
// The main window is named by whether it runs live.
const char* windowName(const WindowChoice& c) {
  switch (c.kind) {
    case WindowKind::ClientWindow: return "Client window";
    case WindowKind::Console: return "machine control console";
    case WindowKind::MainWindow: break;
  }
  return c.live ? "Server window" : "Demo window";
}
}  // namespace

int runWindowUnavailable(const WindowChoice& choice, std::ostream& err) {
  err << "plotdesk: the " << windowName(choice) << " (mode " << modeName(choice.mode)
      << ") is not available in this build\n";
  return kExitUnavailable;
}

int plotdeskMain(const std::vector<std::string>& args, const AppHooks& hooks, std::ostream& out,
                 std::ostream& err) {
  CommandLine cl = parseCommandLine(args);
  if (!cl.error.empty()) {
    err << "plotdesk: " << cl.error << "\n" << usageText();
    return kExitUsage;
  }
  if (cl.help) {
    out << usageText();
    return kExitOk;
  }
  if (cl.version) {
    out << "plotdesk " << programVersion() << " (built " << programBuildDate() << ")\n";
    return kExitOk;
  }

  auto folder = prepareProgramFolder(cl.home);
  if (!folder) {
    err << "plotdesk: cannot prepare the program folder: " << folder.error() << "\n";
    return kExitFailed;
  }
  const std::string home = *folder;
  SettingsStore::setDefaultProgramFolder(home);
  // A settings file that is not one is said once; factory values stand in for it.
  for (const std::string& problem : settingsFileProblems(home)) err << "plotdesk: " << problem << "\n";

  if (cl.init) {
    SettingsStore store(home);
    // Init succeeds only when both settings files exist once the store for this folder has been
    // built.
    if (!fileExists(store.path(SettingsFile::PRG)) || !fileExists(store.path(SettingsFile::DATA))) {
      err << "plotdesk: cannot create the settings files in " << home << "\n";
      return kExitFailed;
    }
    for (const char* sub : {"Watcher_Folder", "BackupFile_Folder"}) (void)createFolder(home + sub);
    out << home << "\n";
    return kExitOk;
  }

  if (!cl.command.empty()) return runCommand(commandTable(hooks.dispose, hooks.send, hooks.icPreview), cl.command, home, out, err);

  // Start-up proper.
  setLiveMode(false);
  StartupInputs in;
  {
    SettingsStore store(home);
    in.languageId = store.Program_LanguageID();
    in.softwareMutex = store.SoftwareMutex();
    in.lockedSelPrg = store.Locked_SelPrg();
    in.lockedSelPrgId = store.Locked_SelPrgID();
    in.controlMacType = store.ControlMacType();
  }
  in.modeOverride = cl.mode;
  in.headless = cl.headless;
  StartupPlan plan = planStartup(in);

  // Declared outside the if, so the lock is held until plotdeskMain returns.
  SingleInstance instance;  // held while the window runs, i.e. for the life of the process
  if (plan.singleInstance) {
    auto got = instance.acquire("plotdesk");
    if (!got) {
      err << "plotdesk: " << got.error() << "\n";
      return kExitFailed;
    }
    if (!*got) {
      err << "plotdesk: another instance is already running (set SoftwareMutex to 0 to allow several)\n";
      return kExitFailed;
    }
  }

  if (plan.languageId != 0) {
    std::string file = findDataFile(home, "lang/" + languageFileName(plan.languageId));
    strings().load(plan.languageId, std::string(folderPart(file)), err);
  }

  // A plan error is reported only after the language has been loaded.
  if (!plan.error.empty()) {
    err << "plotdesk: " << plan.error << "\n";
    return kExitUsage;
  }
  WindowChoice choice;
  if (plan.showChooser) {
    // Without a chooser hook no mode can be picked, so the message suggests a headless start with
    // an explicit mode.
    if (!hooks.runChooser) {
      err << "plotdesk: no display found (DISPLAY and WAYLAND_DISPLAY are not set); start it with\n"
             "  plotdesk --headless --mode server|client|control|demo\n";
      return kExitUsage;
    }
    auto mode = hooks.runChooser(home);
    if (!mode) return kExitOk;  // "Close"
    SettingsStore store(home);
    // The chosen mode is paired with the machine type read again from the settings.
    choice = windowFor(*mode, store.ControlMacType());
  } else {
    choice = *plan.window;
  }
  setLiveMode(choice.live);
  // A build without a window runner reports the chosen window as unavailable.
  if (!hooks.runWindow) return runWindowUnavailable(choice, err);
  return hooks.runWindow(choice, cl.headless, home);
}

}  // namespace plotdesk
