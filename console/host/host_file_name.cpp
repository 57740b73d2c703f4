/*
 * Turns a file name sent by a host into a path under the shared folder. resolveHostFile turns
 * backslashes into slashes, refuses absolute names and ".." components, and drops empty and "."
 * components. It then walks the remaining components one at a time. For each component it first
 * tries the name as sent, then uses uniqueCaseBlindMatch to find the single directory entry equal
 * to it when ASCII letters are compared without case.
 */
#include "console/host/host_file_name.h"

#include <dirent.h>
#include <unistd.h>

#include <vector>

#include "platform/files.h"

namespace plotdesk::console {
namespace {

// Folds only ASCII A to Z; every other byte, including each byte of a UTF-8 sequence, must match
// exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The one entry of `folder` named `name` without regard to case, or "".
std::string uniqueCaseBlindMatch(const std::string& folder, std::string_view name) {
  // An empty folder means the current directory, so a bare name is still listed.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  int matches = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (sameIgnoringCase(e->d_name, name)) {
      found = e->d_name;
      ++matches;
    }
  }
  ::closedir(dir);
  // Zero matches or two or more (Job.plt and JOB.PLT both present) give "", so an ambiguous name
  // is never picked.
  return matches == 1 ? found : std::string{};
}

}  // namespace

Result<std::string> resolveHostFile(const std::string& folder, std::string_view name) {
  std::string relative(name);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  // "/x" and a drive name such as "C:/x" are absolute.
  if (relative.empty() || relative.front() == '/' ||
      (relative.size() >= 2 && relative[1] == ':')) {
    return fail("not a name inside the shared folder: " + std::string(name));
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= lets an empty part after a final '/' be seen and skipped: "a//b/" yields parts "a" and
  // "b".
  while (start <= relative.size()) {
    const size_t slash = relative.find('/', start);
    const size_t end = slash == std::string::npos ? relative.size() : slash;
    std::string part = relative.substr(start, end - start);
    if (part == "..") return fail("not a name inside the shared folder: " + std::string(name));
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.empty()) return fail("no file name: " + std::string(name));

  // Each component is taken as given when it exists, else by its unique
  // case-blind match, so "SUB\\JOB1.PLT" finds sub/job1.plt.
  std::string path = folder;
  // Once one component is missing, every later component is appended as sent without listing
  // directories.
  bool exact = true;
  for (const std::string& part : parts) {
    const std::string direct = joinPath(path, part);
    if (exact && ::access(direct.c_str(), F_OK) == 0) {
      path = direct;
      continue;
    }
    const std::string match = exact ? uniqueCaseBlindMatch(path, part) : std::string{};
    // With no exact or unique match, the spelling as sent is kept, so the print reports the name
    // the host used.
    if (match.empty()) {
      exact = false;
      path = direct;
    } else {
      path = joinPath(path, match);
    }
  }
  return path;
}

}  // namespace plotdesk::console
