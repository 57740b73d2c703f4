/*
 * Implements the dispose sub-command. It parses sources and the --out and --timestamp options and
 * creates the output folder. Each source then goes through optional code conversion and the
 * dispose engine, and the engine's output items are printed. The overload taking a Clock fixes the
 * time used for conversion and the default stamp. A failing source is reported and skipped, and
 * the exit code is 1 if any source failed.
 */
#include "app/dispose_command.h"

#include "app/commands.h"

#include "config/settings_store.h"
#include "engine/dispose_engine.h"
#include "engine/file_code_converter.h"
#include "platform/files.h"

namespace plotdesk {

int runDisposeCommand(const std::vector<std::string>& args, const std::string& programFolder, std::ostream& out,
                      std::ostream& err) {
  return runDisposeCommand(args, programFolder, out, err, realClock());
}

int runDisposeCommand(const std::vector<std::string>& args, const std::string& programFolder, std::ostream& out,
                      std::ostream& err, Clock& clock) {
  std::vector<std::string> sources;
  std::string outFolder;
  std::string timestamp;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option needs a non-empty next word; "--out" at the end or followed by "" falls to the
    // else branch and becomes a usage error.
    if ((a == "--out" || a == "--timestamp") && i + 1 < args.size() && !args[i + 1].empty()) {
      (a == "--out" ? outFolder : timestamp) = args[++i];
    } else if (!a.empty() && a.rfind("--", 0) != 0) {
      sources.push_back(a);
    } else {
      // Any other "--" word or an empty word clears the sources, so the whole line is a usage
      // error rather than a partial run.
      sources.clear();
      break;
    }
  }
  if (sources.empty()) {
    err << "plotdesk: usage: plotdesk [--home DIR] dispose SRC... [--out DIR] [--timestamp NAME]\n";
    return kExitUsage;
  }
  // The name is joined without a separator, so it lands inside the program folder only when
  // programFolder ends with one.
  if (outFolder.empty()) outFolder = programFolder + "DisposeFile_Folder";
  if (Status st = createFolder(outFolder); !st) {
    err << "plotdesk: cannot create the output folder: " << st.error() << "\n";
    return kExitFailed;
  }

  int result = kExitOk;
  for (const std::string& source : sources) {
    // Every source gets a fresh settings snapshot, as every pipeline job does.
    SettingsStore store(programFolder);
    if (!fileExists(source)) {
      err << "plotdesk: " << source << ": File don't exist.\n";
      result = kExitFailed;
      continue;
    }
    if (store.FileCode_Conv() == 1) {
      // The converted text is written back over the source itself, since the input and output
      // paths are the same.
      engine::FileCodeConverter converter(source, source, store.System_CodePage(), clock);
      if (Status st = converter.convert(); !st) {
        err << "plotdesk: " << source << ": File Conversion Fail. (" << st.error() << ")\n";
        result = kExitFailed;
        continue;
      }
    }
    // Without --timestamp, each source gets its own stamp from the clock at that moment.
    const std::string stamp = timestamp.empty() ? timestampName(clock.localNow()) : timestamp;
    auto engine = engine::makeDisposeEngine(engine::readDisposeSettings(store.snapshot()));
    engine::CollectingOwner owner;
    // An engine that cannot be built from the settings becomes a failed Status and is reported
    // like a dispose failure.
    Status st = engine ? (*engine)->dispose({source, outFolder, stamp}, owner) : Status(fail(engine.error()));
    if (!st) {
      err << "plotdesk: " << source << ": File Dispose fail. (" << st.error() << ")\n";
      result = kExitFailed;
      continue;
    }
    for (const std::string& item : owner.outputs) out << item << "\n";
  }
  return result;
}

}  // namespace plotdesk
