/*
 * Maps each transfer type to its link family through one constant table. The table gives each
 * family's name, its preview and cut-end rules, the function that builds its link and, for TCP and
 * IC, the function that waits for the cut to end. makeMachineLink looks the type up and calls its
 * maker, falling back to a link whose send only reports why it cannot run. usesPreview and
 * waitsForCutEnd turn a family's capabilities into yes or no for the current settings.
 */
#include "links/link_registry.h"

#include <array>

#include "links/controller_link.h"
#include "links/cut_end_wait.h"
#include "links/delta_link.h"
#include "links/ftp_link.h"
#include "links/ic_machine_link.h"
#include "links/parallel_link.h"
#include "links/serial_link.h"
#include "links/tcp_machine_link.h"

namespace plotdesk {

namespace {

std::unique_ptr<MachineLink> makeParallel(LinkOwner& owner, const std::string& path, long long size,
                                          const LinkContext& context) {
  return std::make_unique<ParallelLink>(owner, path, size, context);
}

std::unique_ptr<MachineLink> makeSerial(LinkOwner& owner, const std::string& path, long long size,
                                        const LinkContext& context) {
  return std::make_unique<SerialLink>(owner, path, size, context);
}

std::unique_ptr<MachineLink> makeController(LinkOwner& owner, const std::string& path, long long size,
                                            const LinkContext& context) {
  return std::make_unique<ControllerLink>(owner, path, size, context);
}

// These makers ignore the file size; the shared signature lets every entry fill the same LinkMaker
// slot.
std::unique_ptr<MachineLink> makeTcp(LinkOwner& owner, const std::string& path, long long,
                                     const LinkContext& context) {
  return std::make_unique<TcpMachineLink>(owner, path, context);
}

std::unique_ptr<MachineLink> makeDelta(LinkOwner& owner, const std::string& path, long long,
                                       const LinkContext& context) {
  return std::make_unique<DeltaLink>(owner, path, context);
}

std::unique_ptr<MachineLink> makeFtp(LinkOwner& owner, const std::string& path, long long,
                                     const LinkContext& context) {
  return std::make_unique<FtpLink>(owner, path, context);
}

SendResult tcpCutEnd(LinkOwner& owner, const LinkContext& context,
                     const std::function<void(const std::string&)>& status) {
  CutEndResult r = waitForTcpCutEnd(owner, context, status);
  if (r.ok) return {SendOutcome::Ok, r.message};
  // A failed wait counts as cancelled when a stop was requested, otherwise as failed; the wait's
  // message is passed on in both cases.
  return {owner.stopToken().stop_requested() ? SendOutcome::Cancelled : SendOutcome::Failed, r.message};
}

// The machine's program decides the variant: the old one takes the job as a
// file, the new one as a stream of packets.
std::unique_ptr<MachineLink> makeIc(LinkOwner& owner, const std::string& path, long long size,
                                    const LinkContext& context) {
  // With OldProram_Mode set this builds the packet-stream link, otherwise the job-file link.
  if (context.settings.tcp.oldProgramMode) return std::make_unique<IcStreamLink>(owner, path, size, context);
  return std::make_unique<IcMachineLink>(owner, path, context);
}

SendResult icCutEnd(LinkOwner& owner, const LinkContext& context,
                    const std::function<void(const std::string&)>& status) {
  auto query = [&] {
    // Each poll builds a fresh link with an empty path, used only for its state query; its message
    // travels back with the state.
    IcMachineLink link(owner, "", context);
    StateAnswer a;
    a.state = link.queryState();
    a.message = link.message();
    return a;
  };
  CutEndResult r = waitForCutEnd(query, context.clockRef(), status, std::string(),
                                 owner.stopToken());
  if (r.ok) return {SendOutcome::Ok, r.message};
  return {owner.stopToken().stop_requested() ? SendOutcome::Cancelled : SendOutcome::Failed, r.message};
}

using P = PreviewUse;

// transfer type, name, {show before, clear after, cut-end wait, also in old program mode, readiness}, maker, wait
const std::array<LinkFamily, 7> kFamilies{{
    {kTransferParallel, "parallel link", {P::WhenPrintPreview, P::WhenPrintPreview, false, false, false},
     makeParallel, nullptr},
    {kTransferSerial, "serial link", {P::WhenPrintPreview, P::WhenPrintPreview, false, false, false},
     makeSerial, nullptr},
    {kTransferController, "controller link", {P::WhenPrintPreview, P::WhenPrintPreview, false, false, false},
     makeController, nullptr},
    {kTransferTcp, "TCP machine link", {P::WhenPrintPreview, P::WhenPrintPreview, true, true, false}, makeTcp,
     tcpCutEnd},
    // The IC link draws the file through the preview, so it is always shown.
    {kTransferIc, "IC machine link", {P::Always, P::UnlessOldProgram, true, false, false}, makeIc, icCutEnd},
    {kTransferDelta, "Delta link library", {P::Never, P::Always, false, false, false}, makeDelta, nullptr},
    {kTransferFtp, "FTP link library", {P::WhenPrintPreview, P::Never, false, false, true}, makeFtp, nullptr},
}};

// Stands in for a link this build does not have; every transfer fails with
// `reason`, which names what is missing (empty for unknown types).
class UnavailableLink final : public MachineLink {
 public:
  explicit UnavailableLink(std::string reason) : reason_(std::move(reason)) {}

 private:
  bool send() override {
    // Every attempt fails the same way, reporting the stored reason as the link's message.
    message_ = reason_;
    return false;
  }
  std::string reason_;
};

}  // namespace

const LinkFamily* findLinkFamily(int transferType) {
  // Linear search over the seven entries; the first one with a matching type wins.
  for (const LinkFamily& f : kFamilies) {
    if (f.transferType == transferType) return &f;
  }
  return nullptr;
}

bool usesPreview(PreviewUse use, bool printPreview, bool oldProgramMode) {
  switch (use) {
    case PreviewUse::Never: return false;
    case PreviewUse::WhenPrintPreview: return printPreview;
    case PreviewUse::Always: return true;
    case PreviewUse::UnlessOldProgram: return !oldProgramMode;
  }
  // Reached only for a value outside the four enumerators.
  return false;
}

bool waitsForCutEnd(const LinkFamily& family, bool icCutState, bool oldProgramMode) {
  // Both the family and the IC_CutState setting must ask for the wait; old program mode then still
  // blocks it unless the family allows the wait there. With IC_CutState on and OldProram_Mode set,
  // the IC family gives false and TCP gives true.
  if (!family.caps.cutEndWait || !icCutState) return false;
  return family.caps.cutEndWaitInOldProgramMode || !oldProgramMode;
}

std::unique_ptr<MachineLink> makeMachineLink(int transferType, LinkOwner& owner, const std::string& path,
                                             long long fileSize, const LinkContext& context) {
  const LinkFamily* family = findLinkFamily(transferType);
  // A known family without a maker falls through to UnavailableLink, as does an unknown type.
  if (family && family->make) return family->make(owner, path, fileSize, context);
  std::string reason;
  // Only a known family gets a reason naming it and its type; an unknown type leaves the message
  // empty.
  if (family) {
    reason = std::string("Error: the ") + family->name + " (transfer type " + std::to_string(transferType) +
             ") is not available in this build.";
  }
  return std::make_unique<UnavailableLink>(std::move(reason));
}

}  // namespace plotdesk
