#pragma once
// Profile (INI) files: "[Section]" headers and "key=value" lines.
//  - section and key names match case-insensitively; the first match wins;
//  - key = text before the first '=', trimmed; value trimmed, one pair of
//    surrounding quotes removed; ';' inside a value is data;
//  - CRLF, LF and a UTF-8 byte-order mark are accepted;
//  - reads are cut to kIniValueMax bytes;
//  - a write replaces the key's line in place, or inserts it at the end of its
//    section (appending the section when missing), keeping every other byte.
// Writes are atomic (temporary file, then rename) and serialised across
// threads and processes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace plotdesk {

inline constexpr size_t kIniValueMax = 259;

// Reads from a file; a missing file, section or key gives `fallback` (also cut).
std::string iniRead(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view fallback);
// The same lookup on file content already in memory.
std::string iniLookup(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view fallback);
// The key/value pairs of the first matching section, in file order (values cut).
std::vector<std::pair<std::string, std::string>> iniSection(std::string_view content,
                                                            std::string_view section);

Status iniWrite(const std::string& path, std::string_view section, std::string_view key,
                std::string_view value);
Status iniRemoveKey(const std::string& path, std::string_view section, std::string_view key);

// Pure edit used by iniWrite: returns the new content.
std::string iniApplyWrite(std::string_view content, std::string_view section, std::string_view key,
                          std::string_view value);

struct IniEdit {
  std::string section;
  std::string key;
  std::string value;
};
// The edits applied in order, exactly as the same iniApplyWrite calls would.
std::string iniApplyWrites(std::string_view content, const std::vector<IniEdit>& edits);

// Why `content` cannot be a profile file, or nothing when it can: NUL bytes
// ("binary data"), or non-blank lines of which none is a section header, a
// key line or a comment. Such a file is never edited: every write to it fails
// and leaves it as it is, so nothing the operator may still want is lost.
std::optional<std::string> iniContentProblem(std::string_view content);

// Several keys of one file in one atomic replacement.
Status iniWriteMany(const std::string& path, const std::vector<IniEdit>& edits);

struct IniFileEdits {
  std::string path;
  std::vector<IniEdit> edits;
};
// All or nothing across files: every file is read and edited in memory and its
// new content written to a temporary file beside it; only when all of those
// are written are they renamed into place, one after the other. A failure
// before the renames changes nothing. What remains is the short window between
// two renames: a crash or a failed rename there leaves the earlier files new
// and the later ones old (each file itself is always whole); the error then
// names the files already replaced.
Status iniWriteFiles(const std::vector<IniFileEdits>& files);

}  // namespace plotdesk
