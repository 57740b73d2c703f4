#pragma once
// Transfer type 6: the plot file goes to a Delta controller through the
// Delta link library, which copies it into the controller's folder.
#include <string>

#include "links/machine_link.h"

namespace plotdesk {

class DeltaLink final : public MachineLink {
 public:
  DeltaLink(LinkOwner& owner, std::string path, const LinkContext& context = {});

 private:
  bool send() override;
  std::string path_;
  std::string folder_;
};

}  // namespace plotdesk
