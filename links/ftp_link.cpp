/*
 * Uploads a plot by FTP only when a TCP state query first answers idle, then reports the end of
 * the transfer through another fresh TCP link. The upload object lives in its own scope, so it is
 * gone before that notice.
 */
#include "links/ftp_link.h"

#include "links/ftp_print.h"
#include "links/tcp_machine_link.h"

namespace plotdesk {

FtpLink::FtpLink(LinkOwner& owner, std::string path, const LinkContext& context)
    : MachineLink(&owner), owner_(owner), path_(std::move(path)), context_(context) {}

bool FtpLink::send() {
  if (TcpMachineLink(owner_, path_, context_).queryMachineState() != kStateIdle) return false;
  bool uploaded = false;
  {
    QKFtp_Print ftp;
    const FtpLinkSettings& f = context_.settings.ftp;
    ftp.SetAccount(f.port, f.user, f.password, f.remoteDir);
    uploaded = ftp.FTP_TransFile(path_, context_.settings.tcp.address);
  }
  if (!uploaded) return false;
  return TcpMachineLink(owner_, path_, context_).fileOverNotice();
}

}  // namespace plotdesk
