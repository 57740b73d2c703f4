#pragma once
// The one accessor of persistent settings. Every user makes a fresh store,
// reads or writes what it needs and drops it; nothing is cached, so the INI
// files are always the single source of truth. Constructing a store creates
// missing settings files with factory values.
//
// A SettingsSnapshot reads each file once and answers every getter from that
// copy: one consistent view for a job, a dialog or a link. SettingsChanges
// collects any number of new values that SettingsStore::commit writes all at
// once (one atomic replacement per file) or not at all.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings_keys.h"
#include "platform/result.h"

namespace plotdesk {

// Path of one settings file in a program folder.
std::string settingsFilePath(const std::string& programFolder, SettingsFile file);

// Settings files that exist but are no INI files at all (NUL bytes, or no
// section, key or comment line), one message per file naming its path. Keys
// not found in them read as factory values (a file cut short by a crash keeps
// what it still holds); writes to them fail and leave them as they are until
// the operator repairs or removes them. Unreadable files are reported too.
std::vector<std::string> settingsFileProblems(const std::string& programFolder);

#define PD_TYPE_INT int
#define PD_TYPE_REAL double
#define PD_TYPE_REAL2 double
#define PD_TYPE_TEXT std::string

// How stored text becomes typed values; shared by the store and its snapshot.
class SettingsReader {
 public:
  virtual ~SettingsReader() = default;

  const std::string& programFolder() const { return folder_; }
  std::string path(SettingsFile file) const { return settingsFilePath(folder_, file); }

  // Raw text, read default applied, cut to 259.
  virtual std::string readText(const KeyInfo& key) const = 0;
  int readInt(const KeyInfo& key) const;
  double readReal(const KeyInfo& key) const;
  // The value as the typed getter returns it, as text (int decimal, real "%f", text verbatim).
  std::string readFormatted(const KeyInfo& key) const;
  std::string readDefaultText(const KeyInfo& key) const;

  // Typed getters, one per key that is read.
#define PD_READ_INT readInt
#define PD_READ_REAL readReal
#define PD_READ_REAL2 readReal
#define PD_READ_TEXT readText
#define PD_GETTER_1(Id, Type) PD_TYPE_##Type Id() const { return PD_READ_##Type(keyInfo(KeyId::Id)); }
#define PD_GETTER_0(Id, Type)
#define PD_KEY(Id, File, Section, Key, Type, Read, Created, G, S, Allowed) PD_GETTER_##G(Id, Type)
#include "config/settings_keys.def"
#undef PD_KEY
#undef PD_GETTER_0
#undef PD_GETTER_1
#undef PD_READ_INT
#undef PD_READ_REAL
#undef PD_READ_REAL2
#undef PD_READ_TEXT

 protected:
  explicit SettingsReader(std::string programFolder);
  SettingsReader(const SettingsReader&) = default;
  SettingsReader& operator=(const SettingsReader&) = default;

 private:
  std::string folder_;
};

// The content of both settings files as read at one moment.
class SettingsSnapshot : public SettingsReader {
 public:
  // Content as read from the files; "" stands for a missing file.
  SettingsSnapshot(std::string programFolder, std::string prgContent, std::string dataContent);

  std::string readText(const KeyInfo& key) const override;

 private:
  std::array<std::string, 2> content_;
};

// New values for any number of keys, written by SettingsStore::commit.
// A later value for the same key replaces the earlier one. A value that cannot
// be stored makes the whole set fail at commit (the first error is kept).
class SettingsChanges {
 public:
  // Checks `text` with validateValue and stores it as the key's typed setter
  // would (e.g. "1500.5" as 1500.500000). Refused values are also remembered.
  Status setParsed(const KeyInfo& key, std::string_view text);

  // Typed setters, one per key that is written. They take values from our own
  // code as they are (the settings dialog writes a loaded out-of-range value
  // back unchanged); only values that could not be read back whole are refused.
#define PD_SETTER_1(Id, Type) \
  SettingsChanges& set_##Id(const PD_TYPE_##Type& v) { return putTyped(keyInfo(KeyId::Id), v); }
#define PD_SETTER_0(Id, Type)
#define PD_KEY(Id, File, Section, Key, Type, Read, Created, G, S, Allowed) PD_SETTER_##S(Id, Type)
#include "config/settings_keys.def"
#undef PD_KEY
#undef PD_SETTER_0
#undef PD_SETTER_1

  bool empty() const { return values_.empty(); }
  size_t size() const { return values_.size(); }
  const std::string& firstError() const { return error_; }
  // The stored text of each key, in the order first set.
  const std::vector<std::pair<const KeyInfo*, std::string>>& values() const { return values_; }

 private:
  SettingsChanges& putTyped(const KeyInfo& key, int v);
  SettingsChanges& putTyped(const KeyInfo& key, double v);
  SettingsChanges& putTyped(const KeyInfo& key, const std::string& v);
  SettingsChanges& put(const KeyInfo& key, std::string stored);
  void refuse(const KeyInfo& key, const std::string& why);

  std::vector<std::pair<const KeyInfo*, std::string>> values_;
  std::string error_;
};

class SettingsStore : public SettingsReader {
 public:
  // The program folder used by stores built without one (set once at start-up).
  static void setDefaultProgramFolder(std::string folder);
  static const std::string& defaultProgramFolder();

  SettingsStore();
  explicit SettingsStore(std::string programFolder);

  std::string qmDataConfigPath() const { return programFolder() + "QM_DataConfig.ini"; }

  // Generic, table-driven access (used by the typed accessors and the command line).
  std::string readText(const KeyInfo& key) const override;
  Status writeText(const KeyInfo& key, std::string_view value);
  Status writeInt(const KeyInfo& key, long long value);
  Status writeReal(const KeyInfo& key, double value);
  // Parses `value` by the key's type and writes it through the typed setter
  // (leading number rules, no range check; see validateValue for that).
  Status writeParsed(const KeyInfo& key, std::string_view value);

  // Both files read once.
  SettingsSnapshot snapshot() const;
  // Writes every change, one atomic replacement per file, or nothing: a refused
  // value or a failure before the files are replaced leaves both files as they
  // were. When both files change, both new files are written in full first and
  // then renamed into place; only a crash between those two renames can leave
  // the first file new and the second old.
  Status commit(const SettingsChanges& changes);

  // Text from QR_Lang_*.ini (section "Language") for language ids 1-4; other ids give `fallback`.
  std::string localisedText(int languageId, std::string_view key, std::string_view fallback) const;

  // Typed setters, one per key that is written; each writes at once.
#define PD_SETTER_1(Id, Type) Status set_##Id(const PD_TYPE_##Type& v) { return writeTyped(KeyId::Id, v); }
#define PD_SETTER_0(Id, Type)
#define PD_KEY(Id, File, Section, Key, Type, Read, Created, G, S, Allowed) PD_SETTER_##S(Id, Type)
#include "config/settings_keys.def"
#undef PD_KEY
#undef PD_SETTER_0
#undef PD_SETTER_1

 private:
  Status writeTyped(KeyId id, int v) { return writeInt(keyInfo(id), v); }
  Status writeTyped(KeyId id, double v) { return writeReal(keyInfo(id), v); }
  Status writeTyped(KeyId id, const std::string& v) { return writeText(keyInfo(id), v); }
  void createMissingFiles() const;
};

#undef PD_TYPE_INT
#undef PD_TYPE_REAL
#undef PD_TYPE_REAL2
#undef PD_TYPE_TEXT

}  // namespace plotdesk
