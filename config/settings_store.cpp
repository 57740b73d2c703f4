/*
 * Maps the key table onto the two INI files of a program folder. SettingsReader turns a key's
 * stored text into typed values; SettingsStore reads and writes the files on every call, while
 * SettingsSnapshot answers from file content captured once. SettingsChanges gathers one stored
 * text per key and keeps the first refusal, and SettingsStore::commit groups those texts by file
 * and hands them to iniWriteFiles together. Constructing a store writes each missing settings file
 * from the keys' created-as defaults, formatted as the setters format them. The default program
 * folder is process-wide state guarded by a mutex.
 */
#include "config/settings_store.h"

#include <cmath>
#include <mutex>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/numbers.h"
#include "platform/program_folder.h"

namespace plotdesk {
namespace {

// No text gives ""; a home spec is appended to the folder, which callers pass with its trailing
// slash, so folder "C:/pd/" and text "log" give "C:/pd/log".
std::string specText(const DefaultSpec& spec, const std::string& folder) {
  if (!spec.text) return {};
  return spec.home ? folder + spec.text : std::string(spec.text);
}

// The text a typed setter stores.
std::string storedInt(long long v) { return formatInt(v); }
// REAL2 keys keep 2 decimals and other reals 6, so 1500.5 is stored as "1500.50" or "1500.500000".
std::string storedReal(const KeyInfo& key, double v) {
  return formatFixed(v, key.type == KeyType::REAL2 ? 2 : 6);
}

// Brings text to the form the typed setter would store: INT and real keys are parsed and formatted
// again, TEXT keys pass through unchanged.
std::string formatTyped(const KeyInfo& key, std::string_view text) {
  switch (key.type) {
    case KeyType::INT: return storedInt(parseInt64(text));
    case KeyType::REAL:
    case KeyType::REAL2: return storedReal(key, parseReal(text));
    case KeyType::TEXT: break;
  }
  return std::string(text);
}

// Function-local statics are built on first use, so the shared folder needs no start-up order.
std::mutex& folderMutex() {
  static std::mutex m;
  return m;
}
std::string& defaultFolder() {
  static std::string folder;
  return folder;
}

// The "Section Key" prefix of every refusal and error message.
std::string keyName(const KeyInfo& key) { return std::string(key.section) + " " + key.key; }

}  // namespace

// withTrailingSlash makes a folder with or without its final slash give the same path.
std::string settingsFilePath(const std::string& programFolder, SettingsFile file) {
  return withTrailingSlash(programFolder) +
         (file == SettingsFile::PRG ? "QK_PrgVersion.ini" : "QR_DataConfig.ini");
}

// Only files that exist are checked; at most one message per file, PRG first.
std::vector<std::string> settingsFileProblems(const std::string& programFolder) {
  std::vector<std::string> problems;
  for (SettingsFile file : {SettingsFile::PRG, SettingsFile::DATA}) {
    std::string path = settingsFilePath(programFolder, file);
    if (!fileExists(path)) continue;  // created with factory values
    auto content = readFile(path);
    if (!content) {
      problems.push_back(content.error() + "; factory values are used");
    } else if (auto problem = iniContentProblem(*content)) {
      problems.push_back(path + " is not a settings file (" + *problem +
                         "); keys not found in it read as factory values and changes are not saved");
    }
  }
  return problems;
}

// ---- SettingsReader ----

SettingsReader::SettingsReader(std::string programFolder) : folder_(withTrailingSlash(programFolder)) {}

std::string SettingsReader::readDefaultText(const KeyInfo& key) const { return specText(key.readDefault, folder_); }

// The value read goes through parseInt, so it arrives as an int even though writes format a long
// long.
int SettingsReader::readInt(const KeyInfo& key) const { return parseInt(readText(key)); }
double SettingsReader::readReal(const KeyInfo& key) const { return parseReal(readText(key)); }

// REAL2 keys are also shown with 6 decimals, as the double getter returns them: stored "1.50"
// reads as "1.500000".
std::string SettingsReader::readFormatted(const KeyInfo& key) const {
  switch (key.type) {
    case KeyType::INT: return formatInt(readInt(key));
    case KeyType::REAL:
    case KeyType::REAL2: return formatFixed(readReal(key), 6);
    case KeyType::TEXT: break;
  }
  return readText(key);
}

// ---- SettingsSnapshot ----

SettingsSnapshot::SettingsSnapshot(std::string programFolder, std::string prgContent, std::string dataContent)
    : SettingsReader(std::move(programFolder)), content_{std::move(prgContent), std::move(dataContent)} {}

// content_ is indexed by the file's enum value (PRG 0, DATA 1); a key absent from that copy,
// including every key of an empty copy, reads as its read default.
std::string SettingsSnapshot::readText(const KeyInfo& key) const {
  return iniLookup(content_[static_cast<size_t>(key.file)], key.section, key.key, readDefaultText(key));
}

// ---- SettingsChanges ----

Status SettingsChanges::setParsed(const KeyInfo& key, std::string_view text) {
  // A key without a setter is refused before any validation. The refusal is both remembered, so a
  // later commit fails, and returned now with the key name.
  Status ok = key.hasSetter ? validateValue(key, text) : Status(fail("cannot be written"));
  if (!ok) {
    refuse(key, ok.error());
    return fail(keyName(key) + ": " + ok.error());
  }
  // Only validated text gets here, stored in the key's typed form.
  put(key, formatTyped(key, text));
  return {};
}

SettingsChanges& SettingsChanges::putTyped(const KeyInfo& key, int v) { return put(key, storedInt(v)); }

SettingsChanges& SettingsChanges::putTyped(const KeyInfo& key, double v) {
  // Non-finite values are refused; an earlier value already put for this key stays.
  if (!std::isfinite(v)) {
    refuse(key, "a value that is not a finite number cannot be stored");
    return *this;
  }
  return put(key, storedReal(key, v));
}

SettingsChanges& SettingsChanges::putTyped(const KeyInfo& key, const std::string& v) { return put(key, v); }

// Texts longer than kIniValueMax are refused. Otherwise an earlier put for the same key is
// replaced in place, keeping its first position; keys are matched by address, so they must come
// from the one table.
SettingsChanges& SettingsChanges::put(const KeyInfo& key, std::string stored) {
  if (stored.size() > kIniValueMax) {
    refuse(key, "a value of " + std::to_string(stored.size()) + " bytes would not read back whole (at most " +
                    std::to_string(kIniValueMax) + ")");
    return *this;
  }
  for (auto& [k, v] : values_) {
    if (k == &key) {
      v = std::move(stored);
      return *this;
    }
  }
  values_.emplace_back(&key, std::move(stored));
  return *this;
}

// Only the first refusal is kept; commit reports that one.
void SettingsChanges::refuse(const KeyInfo& key, const std::string& why) {
  if (error_.empty()) error_ = keyName(key) + ": " + why;
}

// ---- SettingsStore ----

void SettingsStore::setDefaultProgramFolder(std::string folder) {
  // The lock keeps a concurrent defaultProgramFolder from seeing a half-written string.
  std::lock_guard g(folderMutex());
  defaultFolder() = withTrailingSlash(folder);
}

const std::string& SettingsStore::defaultProgramFolder() {
  std::lock_guard g(folderMutex());
  // An unset folder is resolved once, on first use.
  if (defaultFolder().empty()) defaultFolder() = resolveProgramFolder(std::nullopt);
  return defaultFolder();
}

SettingsStore::SettingsStore() : SettingsStore(defaultProgramFolder()) {}

SettingsStore::SettingsStore(std::string programFolder) : SettingsReader(std::move(programFolder)) {
  createMissingFiles();
}

// For each missing file, content is built in memory from every key of that file with a created-as
// text and written in one step.
void SettingsStore::createMissingFiles() const {
  const std::string& folder = programFolder();
  for (SettingsFile file : {SettingsFile::PRG, SettingsFile::DATA}) {
    std::string target = path(file);
    if (fileExists(target)) continue;
    // A failure to create the folder is ignored here.
    if (!folderExists(folder)) (void)createFolder(folder);
    // Same formatting and placement as the setters, written in one step.
    std::string content;
    for (const auto& k : settingsKeys()) {
      if (k.file != file || !k.createdAs.text) continue;
      // Each key's text goes through formatTyped, so the file holds exactly what the typed setters
      // would write.
      content = iniApplyWrite(content, k.section, k.key, formatTyped(k, specText(k.createdAs, folder)));
    }
    if (fileExists(target)) continue;  // another process was quicker
    (void)writeFileAtomic(target, content);  // a failed write leaves the read defaults in force
  }
}

// Reads the file anew on every call; nothing is cached.
std::string SettingsStore::readText(const KeyInfo& key) const {
  return iniRead(path(key.file), key.section, key.key, readDefaultText(key));
}

// Writes at once, with no validation of the value.
Status SettingsStore::writeText(const KeyInfo& key, std::string_view value) {
  return iniWrite(path(key.file), key.section, key.key, value);
}

Status SettingsStore::writeInt(const KeyInfo& key, long long value) { return writeText(key, storedInt(value)); }

Status SettingsStore::writeReal(const KeyInfo& key, double value) { return writeText(key, storedReal(key, value)); }

// Parses and formats but does not call validateValue.
Status SettingsStore::writeParsed(const KeyInfo& key, std::string_view value) {
  return writeText(key, formatTyped(key, value));
}

SettingsSnapshot SettingsStore::snapshot() const {
  // A missing or unreadable file reads as factory values, as the store's getters do.
  auto read = [&](SettingsFile file) {
    auto content = readFile(path(file));
    return content ? std::move(*content) : std::string();
  };
  return SettingsSnapshot(programFolder(), read(SettingsFile::PRG), read(SettingsFile::DATA));
}

// A remembered refusal fails before any file is touched. Edits are grouped per file in the order
// of values(); files without edits are left out, and no changes at all succeed without writing.
Status SettingsStore::commit(const SettingsChanges& changes) {
  if (!changes.firstError().empty()) return fail(changes.firstError());
  std::vector<IniFileEdits> files;
  for (SettingsFile file : {SettingsFile::PRG, SettingsFile::DATA}) {
    IniFileEdits edits{path(file), {}};
    for (const auto& [key, value] : changes.values()) {
      if (key->file == file) edits.edits.push_back({key->section, key->key, value});
    }
    if (!edits.edits.empty()) files.push_back(std::move(edits));
  }
  if (files.empty()) return {};
  return iniWriteFiles(files);
}

// Ids 1-4 name fixed files in the program folder; any other id returns fallback without reading a
// file.
std::string SettingsStore::localisedText(int languageId, std::string_view key, std::string_view fallback) const {
  const char* file = nullptr;
  switch (languageId) {
    case 1: file = "QR_Lang_Chs.ini"; break;
    case 2: file = "QR_Lang_Tw.ini"; break;
    case 3: file = "QR_Lang_Korea.ini"; break;
    case 4: file = "QR_Lang_Tur.ini"; break;
    default: return std::string(fallback);
  }
  return iniRead(programFolder() + file, "Language", key, fallback);
}

}  // namespace plotdesk
