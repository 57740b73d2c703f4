#pragma once
// Which file a host's "PF" names. Hosts name files inside the shared folder
// only; a name that would leave it is refused.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plotdesk::console {

// `name` relative to `folder`: '\' reads as '/', absolute names and ".."
// components are refused. When the exact name is missing, the one file whose
// name matches it without regard to case is taken (hosts on case-blind
// systems). A missing file gives the exact path, for the print to report.
Result<std::string> resolveHostFile(const std::string& folder, std::string_view name);

}  // namespace plotdesk::console
