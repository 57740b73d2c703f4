#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace plotdesk {

// "config get SECTION KEY", "config set SECTION KEY VALUE", "config list".
// "set" takes only values the key allows (see validateValue) and writes
// nothing otherwise. Messages start with "plotdesk: " and go to `err`.
// Returns the exit code: 0 done, 1 the settings file could not be written,
// 2 usage error, unknown key or refused value.
int runConfigCommand(const std::vector<std::string>& args, const std::string& programFolder,
                     std::ostream& out, std::ostream& err);

}  // namespace plotdesk
