#include "links/delta_link.h"

#include "links/delta_print.h"

namespace plotdesk {

DeltaLink::DeltaLink(LinkOwner& owner, std::string path, const LinkContext& context)
    : MachineLink(&owner), path_(std::move(path)), folder_(context.settings.delta.folder) {}

bool DeltaLink::send() {
  // Unset, the key reads "0": a folder of that name is never meant.
  if (folder_.empty() || folder_ == "0") {
    message_ = "Error: no Delta folder is set (DeltaDir in [QR_Delta]).";
    return false;
  }
  QKDelta_Print print;
  return print.CopyFileToPath(path_, folder_) == 1;
}

}  // namespace plotdesk
