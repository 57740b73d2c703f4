#pragma once
// Transfer type 7: the plot file is uploaded to the machine's FTP server by
// the FTP link library, framed by the TCP machine link: the machine must be
// idle before the upload, and is told "file over" after it.
#include <string>

#include "links/machine_link.h"

namespace plotdesk {

class FtpLink final : public MachineLink {
 public:
  FtpLink(LinkOwner& owner, std::string path, const LinkContext& context = {});

 private:
  bool send() override;
  LinkOwner& owner_;
  std::string path_;
  LinkContext context_;
};

}  // namespace plotdesk
