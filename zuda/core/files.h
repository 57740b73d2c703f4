// File access of the library: whole reads, replacing writes, its scratch folder.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zuda {

std::optional<std::string> readWholeFile(const std::string& path);

// Writes a temporary file beside path and renames it over path, so a failed
// write never leaves a cut file behind. False on any failure.
bool replaceFile(const std::string& path, std::string_view content);

// A new private folder (mode 0700) under $TMPDIR or /tmp; empty on failure.
std::string makePrivateFolder();

// Removes the named files in folder, then the folder if it is empty.
void removeFolder(const std::string& folder, std::initializer_list<const char*> names);

}  // namespace zuda
