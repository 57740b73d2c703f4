/*
 * Builds a PipelineSettings value from one snapshot of the settings store for a program folder,
 * turning stored integers into flags and an enum and tidying the folder and filter strings. The
 * dispose and continue folders are formed by plain concatenation onto the store's program folder,
 * so that folder is expected to end with '/'.
 */
#include "pipeline/pipeline_settings.h"

#include <cctype>

#include "config/settings_store.h"

namespace plotdesk {
namespace {

std::string upper(std::string text) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string withoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

PipelineSettings PipelineSettings::fromStore(const std::string& programFolder, bool live) {
  // Each settings file is read once for all the keys.
  const SettingsSnapshot store = SettingsStore(programFolder).snapshot();
  PipelineSettings s;
  s.live = live;
  s.watchFolder = withoutTrailingSlash(store.Watcher_Dir());
  s.programFolder = store.programFolder();
  s.disposeFolder = store.programFolder() + "DisposeFile_Folder";
  s.continueFolder = store.programFolder() + "ContinueFile_Folder";
  s.backupFolder = withoutTrailingSlash(store.Save_PrintedFile_Dir());
  s.fileType = store.File_Type();
  s.transferType = store.Transfer_Type();
  s.splitAlignType = store.Split_AlignType();
  // Flags are on only when the stored value is exactly 1; a stored 2 or -1 counts as off.
  s.savePrintedFile = store.Save_PrintedFile_Enabled() == 1;
  s.saveDisposedFile = store.Save_DisposedFile_Enabled() == 1;
  s.disposeDelaySeconds = store.Dispose_DelayTime();
  s.transferDelaySeconds = store.Transfer_DelayTime();
  s.printUnfinished = store.Print_Unfinished() == 1;
  s.fileCodeConversion = store.FileCode_Conv() == 1;
  s.dropMissingPrintFile = store.FNExist_DelItem() == 1;
  s.continuePrinting = store.Continue_PrintFile() == 1;
  s.printPreview = store.Print_PreView() == 1;
  s.watcherEnabled = store.Watcher_Enabled() == 1;
  s.watchSubFolders = store.Watcher_SubDir() == 1;
  s.watcherFilter = upper(store.Watcher_Filter());
  s.icCutState = store.IC_CutState() == 1;
  s.oldProgramMode = store.OldProram_Mode() == 1;
  // Any value other than 1 or 2, including 0, falls back to automatic.
  switch (store.Watcher_Mode()) {
    case 1: s.watchMode = WatchMode::Notify; break;
    case 2: s.watchMode = WatchMode::Poll; break;
    default: s.watchMode = WatchMode::Automatic; break;
  }
  return s;
}

}  // namespace plotdesk
